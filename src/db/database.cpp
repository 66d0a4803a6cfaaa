/*
 * Makes a database file ready for use and, for callers that want just one connection, opens that
 * too. connect_database registers sqlite-vec when the file is a vector database, lets
 * initialize_database run script and migration through a short-lived pool, then opens the caller's
 * connection after that pool is closed. Calls share the set of prepared keys under one mutex, and
 * a key goes in only once script and migration have both succeeded.
 */
#include "db/database.hpp"

#include <mutex>
#include <set>
#include <system_error>

#include "db/migration.hpp"
#include "db/sqlite_vec.hpp"
#include "settings/logging.hpp"

namespace tamrix::db {
namespace {

// The files prepared in this process, each with the script it was prepared with.
std::mutex g_initialized_mutex;
// Touched only under g_initialized_mutex. One path can have several entries, one per script hash.
std::set<DatabaseInitKey> g_initialized;

PoolOptions initialization_pool_options() {
  PoolOptions options;
  options.max_connections = 10;
  options.connection = database_open_options();
  return options;
}

// Rows the upgrade could not carry over are gone from the file; say so where it can be found later.
void log_cleanups(const std::filesystem::path& path, const MigrationReport& report) {
  if (report.vads_rows_dropped > 0 || report.vads_values_cleared > 0) {
    log::warn("tamrix::db::migration", "Dropped or cleared legacy voice-activity rows that break the current layout",
              {{"path", path}, {"dropped", report.vads_rows_dropped}, {"cleared", report.vads_values_cleared}});
  }
  if (report.transcript_words_left_out > 0) {
    log::warn("tamrix::db::migration", "Left unreadable legacy transcript words out of the words fold",
              {{"path", path}, {"words", report.transcript_words_left_out}});
  }
}

}  // namespace

OpenOptions database_open_options() {
  OpenOptions options;
  options.create_if_missing = true;
  options.busy_timeout = std::chrono::seconds(5);
  return options;
}

// Application falls through to the workspace script, and so would a kind added to the enum later.
std::string_view schema_script(DatabaseKind kind) {
  return kind == DatabaseKind::Vector ? SEARCH_SCHEMA_SQL : WORKSPACE_SCHEMA_SQL;
}

Result<std::string> initialize_database(const std::filesystem::path& path, std::string_view script) {
  if (auto st = ensure_database_parent_dir(path); !st) return failure(std::move(st.error()));
  std::string url = sqlite_url(path);
  const DatabaseInitKey key = database_init_key(path, script);

  // Held until the function returns: a second thread opening the same new file waits here, then
  // finds the key instead of running the script alongside the first.
  std::lock_guard lock(g_initialized_mutex);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::is_regular_file(status) && g_initialized.contains(key)) return url;
  // A status that cannot be read counts as a missing file. Entries go by path whatever their hash:
  // a file prepared with two scripts loses both, since a newly created file has neither schema.
  if (ec || !std::filesystem::exists(status)) {
    // The file went away while the program runs: every script runs on it again.
    std::erase_if(g_initialized, [&](const DatabaseInitKey& known) { return known.path == key.path; });
  }

  auto pool = Pool::open(path, initialization_pool_options());
  if (!pool) return failure("Failed to open SQLite database " + url + ": " + pool.error());
  {
    // The inner block lets go of this connection before the pool is handed to migrate_database.
    auto conn = pool->acquire();
    if (!conn) return failure("Failed to open SQLite database " + url + ": " + conn.error());
    // Each new process runs the script again on the existing file, so it must tolerate tables and
    // rows that are already there.
    if (auto st = (*conn)->exec(script); !st) {
      return failure("Failed to initialize SQLite database from SQL script: " + st.error());
    }
  }
  auto migrated = migrate_database(*pool);
  if (!migrated) return failure(std::move(migrated.error()));
  log_cleanups(path, *migrated);
  pool->close();
  g_initialized.insert(key);
  return url;
}

Result<Connection> connect_database(const std::filesystem::path& file, DatabaseKind kind) {
  return connect_database(file, kind, database_open_options());
}

Result<Connection> connect_database(const std::filesystem::path& file, DatabaseKind kind, const OpenOptions& options) {
  if (kind == DatabaseKind::Vector) {
    // Done before the file is prepared, so a failed registration returns without creating the
    // folder or the file.
    if (auto st = ensure_sqlite_vec_registered(); !st) return failure(std::move(st.error()));
  }
  if (auto url = initialize_database(file, schema_script(kind)); !url) return failure(std::move(url.error()));
  // The caller's options reach only this connection. Preparation used database_open_options(), so
  // a missing file has been created even when options.create_if_missing is false.
  auto conn = Connection::open_reusing(file, options);
  if (!conn) {
    const std::string_view what = kind == DatabaseKind::Vector ? "open vector database" : "open workspace database";
    return failure(failed_to(what, conn.error()));
  }
  return conn;
}

}  // namespace tamrix::db
