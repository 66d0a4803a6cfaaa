#include "testing/workspace_fixtures.hpp"

#include <cstdlib>

namespace tamrix::workspace::testing {

const std::filesystem::path& storage_folder() {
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

db::Connection open_or_die(const std::filesystem::path& file) {
  auto conn = db::Connection::open(file, db::database_open_options());
  if (!conn) {
    ADD_FAILURE() << conn.error();
    std::abort();
  }
  return std::move(*conn);
}

void exec_or_fail(db::Connection& c, const std::string& sql) {
  auto st = c.exec(sql);
  ASSERT_TRUE(st) << sql << "\n" << st.error();
}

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
  auto st = conn.execute("INSERT INTO project_spaces (id, name, local_path) VALUES (?, ?, ?)", record->id, record->name,
                         record->local_path);
  if (!st) ADD_FAILURE() << st.error();
  return *record;
}

}  // namespace tamrix::workspace::testing
