/*
 * Turns a workspace record into open connections, or into a pool on one of its database files.
 * Each static opener resolves the folder through workspace_paths before it touches that
 * workspace's file, so a vanished folder fails early. The record, the resolved path and the main
 * connection then move together into the object, while the vector connection is filled in on
 * demand. Failures travel up as Result values, and a half-built object is never returned.
 */
#include "workspace/workspace_databases.hpp"

#include <chrono>
#include <system_error>

#include "db/sqlite_vec.hpp"
#include "i18n/messages.hpp"
#include "support/text.hpp"
#include "workspace/highlights.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::workspace {

db::PoolOptions index_pool_options() {
  db::PoolOptions options;
  // A thread that asks for a second connection while it still holds the only one waits on itself
  // until the 30 s run out.
  options.max_connections = 1;
  options.acquire_timeout = std::chrono::milliseconds(30'000);
  options.idle_timeout = std::chrono::milliseconds(600'000);
  options.max_lifetime = std::chrono::milliseconds(1'800'000);
  options.connection.create_if_missing = false;
  return options;
}

std::string open_database_error(std::string_view error, std::optional<std::filesystem::path> database_path) {
  // A native path may hold bytes that are not valid UTF-8, so it is converted before it enters the
  // message; an unknown path shows as "-".
  const std::string path = database_path ? text::to_valid_utf8(database_path->native()) : std::string("-");
  return i18n::tr("rust.index.error.open_sqlite_database_failed", {{"path", path}, {"error", std::string(error)}});
}

Result<db::Pool> open_index_pool(const std::filesystem::path& file) {
  auto pool = db::Pool::open(file, index_pool_options());
  if (!pool) return failure(open_database_error(pool.error(), file));
  return pool;
}

Result<db::Pool> WorkspaceDatabases::open_pool(const WorkspaceRecord& workspace, db::DatabaseKind kind) {
  auto file = kind == db::DatabaseKind::Vector ? resolve_workspace_vector_database_path(workspace.local_path)
                                               : resolve_workspace_database_path(workspace.local_path);
  if (!file) return failure(std::move(file.error()));
  // Registration comes before initialize_database so that the vector schema script runs with the
  // extension available.
  if (kind == db::DatabaseKind::Vector)
    if (auto reg = db::ensure_sqlite_vec_registered(); !reg) return failure(std::move(reg.error()));
  if (auto url = db::initialize_database(*file, db::schema_script(kind)); !url) return failure(std::move(url.error()));
  return open_index_pool(*file);
}

Result<WorkspaceDatabases> WorkspaceDatabases::open(std::int64_t workspace_id) {
  // The lookup skips archived rows, so an archived workspace fails here just as an unknown id
  // does.
  auto workspace = load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  return open(std::move(*workspace), db::database_open_options());
}

Result<WorkspaceDatabases> WorkspaceDatabases::open(WorkspaceRecord workspace, const db::OpenOptions& options) {
  auto database_path = resolve_workspace_database_path(workspace.local_path);
  if (!database_path) return failure(std::move(database_path.error()));
  auto main = db::connect_database(*database_path, db::DatabaseKind::Workspace, options);
  if (!main) return failure(std::move(main.error()));
  return WorkspaceDatabases(std::move(workspace), std::move(*database_path), std::move(*main));
}

Result<WorkspaceDatabases> WorkspaceDatabases::open_naming_file(WorkspaceRecord workspace) {
  auto database_path = resolve_workspace_database_path(workspace.local_path);
  if (!database_path) return failure(std::move(database_path.error()));
  auto main = open_highlights_database(*database_path);
  if (!main) return failure(std::move(main.error()));
  return WorkspaceDatabases(std::move(workspace), std::move(*database_path), std::move(*main));
}

Result<std::optional<WorkspaceDatabases>> WorkspaceDatabases::open_existing(WorkspaceRecord workspace) {
  auto database_path = resolve_workspace_database_path(workspace.local_path);
  if (!database_path) return failure(std::move(database_path.error()));
  std::error_code ec;
  // Presence is settled before open() prepares anything. A check that fails also yields the empty
  // optional, not an error.
  if (!std::filesystem::exists(*database_path, ec)) return std::optional<WorkspaceDatabases>{};
  auto opened = open(std::move(workspace), db::database_open_options());
  if (!opened) return failure(std::move(opened.error()));
  return std::optional<WorkspaceDatabases>(std::move(*opened));
}

Result<db::Connection*> WorkspaceDatabases::vector() {
  // A failed open leaves vector_ empty, so the next call tries again. The returned pointer refers
  // to storage inside this object and must not outlive it.
  if (!vector_) {
    auto conn = db::connect_database(db::vector_database_path(root()), db::DatabaseKind::Vector);
    if (!conn) return failure(std::move(conn.error()));
    vector_.emplace(std::move(*conn));
  }
  return &*vector_;
}

Result<db::Connection*> WorkspaceDatabases::existing_vector() {
  if (!vector_) {
    const auto file = db::vector_database_path(root());
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // A missing file can also be reported through ec, so that one code passes on to the nullptr
    // answer below; a code such as permission denied ends as a failure.
    if (ec && ec != std::errc::no_such_file_or_directory)
      return failure("Failed to read vector database metadata " + file.string() + ": " + ec.message());
    if (!std::filesystem::exists(status)) return nullptr;
  }
  return vector();
}

}  // namespace tamrix::workspace
