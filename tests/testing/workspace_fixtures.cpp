/*
 * Sets up the storage folder, databases and headless application that workspace tests work on.
 * Helpers that must return a connection or a record abort the process when they cannot, while the
 * small SQL readers record a failure and return a fallback value. registered_workspace writes to
 * the application database, so storage_folder has to be called before it.
 */
#include "testing/workspace_fixtures.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"

namespace tamrix::workspace::testing {

const std::filesystem::path& storage_folder() {
  // Static, so the folder lasts until the process ends; the second static configures the storage
  // directory just once, on the first call.
  static fs::PrivateTempDir dir = [] {
    auto made = fs::PrivateTempDir::create("tamrix-workspace-storage-");
    if (!made) std::abort();
    return std::move(*made);
  }();
  static const std::filesystem::path folder = [] {
    if (!db::configure_storage_directory(dir.path())) std::abort();
    return dir.path();
  }();
  return folder;
}

std::unique_ptr<shell::App> headless_app(bool with_main) {
  auto built = shell::AppBuilder().build(shell::AppContext{}, shell::make_headless_frontend({}));
  EXPECT_TRUE(built) << built.error();
  if (with_main) {
    shell::WindowOptions main;
    main.label = "main";
    main.page = "index.html";
    main.size = {1000, 700};
    main.min_size = shell::LogicalSize{1000, 700};
    EXPECT_TRUE((*built)->create_window(main));
  }
  return std::move(*built);
}

// A gtest ASSERT cannot be used in a function that returns a value, and there is no connection to
// fall back on, so the failure is recorded and the process ends.
db::Connection open_or_die(const std::filesystem::path& file) {
  auto conn = db::Connection::open(file, db::database_open_options());
  if (!conn) {
    ADD_FAILURE() << conn.error();
    std::abort();
  }
  return std::move(*conn);
}

// ASSERT_TRUE leaves only this function; the calling test goes on unless it checks for a fatal
// failure.
void exec_or_fail(db::Connection& c, const std::string& sql) {
  auto st = c.exec(sql);
  ASSERT_TRUE(st) << sql << "\n" << st.error();
}

// The trigger is stored in the database itself, so it also holds for other connections to the
// file. ABORT undoes the failing statement but leaves an open transaction open.
void refuse_subtitle_vectors(db::Connection& vectors) {
  exec_or_fail(
      vectors,
      "CREATE TRIGGER refuse BEFORE INSERT ON subtitle_embeddings_rowids BEGIN SELECT RAISE(ABORT, 'full'); END");
}

// nlohmann::json sorts object keys and dump() adds no spaces, so the text is fixed for given
// arguments and messages.
std::string saved_with_search_note(const std::string& media, std::int32_t workspace_id) {
  return nlohmann::json({{"mediaFilePath", media},
                         {"note", i18n::lookup_message("rust.transcript.saved_search_rebuilding")},
                         {"workspaceId", workspace_id}})
      .dump();
}

// No count can be -1, so a failed read is not mistaken for an empty table.
std::int64_t count(db::Connection& c, const std::string& sql) {
  auto n = c.query_one<std::int64_t>(sql);
  EXPECT_TRUE(n) << sql << "\n" << n.error();
  return n ? *n : -1;
}

std::string text_of(db::Connection& c, const std::string& sql) {
  auto t = c.query_one<std::string>(sql);
  EXPECT_TRUE(t) << sql << "\n" << t.error();
  return t ? *t : std::string();
}

db::Connection fixture_database(const std::filesystem::path& file) {
  auto url = db::initialize_database(file, db::WORKSPACE_SCHEMA_SQL);
  if (!url) {
    ADD_FAILURE() << url.error();
    std::abort();
  }
  return open_or_die(file);
}

workspace::WorkspaceRecord registered_workspace(const std::filesystem::path& folder) {
  auto record = workspace::register_workspace(db::app_database_path(), folder.string());
  if (!record) {
    ADD_FAILURE() << record.error();
    std::abort();
  }
  auto conn = fixture_database(db::workspace_database_path(folder));
  // The row takes its id from the application database's record, so both databases name the
  // workspace by the same id.
  auto st = conn.execute("INSERT INTO project_spaces (id, name, local_path) VALUES (?, ?, ?)", record->id, record->name,
                         record->local_path);
  if (!st) ADD_FAILURE() << st.error();
  return *record;
}

}  // namespace tamrix::workspace::testing
