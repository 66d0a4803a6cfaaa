// Helpers of the workspace data tests: one private storage folder per test process (the
// application database lives there), a private folder per test, and fixture workspace databases
// built from SQL at test time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "../shell/headless_app.hpp"
#include "db/database.hpp"
#include "platform/shell/app.hpp"
#include "support/fs.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::workspace::testing {

// The storage directory is fixed once per process, so every test of the process shares it; it is
// removed when the process ends (each test runs as its own process, so thousands would pile up).
inline const std::filesystem::path& storage_folder() {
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

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)storage_folder();
    auto dir = fs::PrivateTempDir::create("tamrix-workspace-test-");
    ASSERT_TRUE(dir) << dir.error();
    dir_.emplace(std::move(*dir));
  }
  const std::filesystem::path& root() const { return dir_->path(); }
  std::filesystem::path make_folder(const std::string& name) const {
    std::filesystem::create_directories(root() / name);
    return std::filesystem::canonical(root() / name);
  }

 private:
  std::optional<fs::PrivateTempDir> dir_;
};

using shell::testing::headless_app;

inline db::Connection open_or_die(const std::filesystem::path& file) {
  auto conn = db::Connection::open(file, db::database_open_options());
  if (!conn) {
    ADD_FAILURE() << conn.error();
    std::abort();
  }
  return std::move(*conn);
}

inline void exec_or_fail(db::Connection& c, const std::string& sql) {
  auto st = c.exec(sql);
  ASSERT_TRUE(st) << sql << "\n" << st.error();
}

inline std::int64_t count(db::Connection& c, const std::string& sql) {
  auto n = c.query_one<std::int64_t>(sql);
  EXPECT_TRUE(n) << sql << "\n" << n.error();
  return n ? *n : -1;
}

inline std::string text_of(db::Connection& c, const std::string& sql) {
  auto t = c.query_one<std::string>(sql);
  EXPECT_TRUE(t) << sql << "\n" << t.error();
  return t ? *t : std::string();
}

// A workspace database with its schema at `file`, opened for the test's own statements.
inline db::Connection fixture_database(const std::filesystem::path& file) {
  auto url = db::initialize_database(file, db::WORKSPACE_SCHEMA_SQL);
  if (!url) {
    ADD_FAILURE() << url.error();
    std::abort();
  }
  return open_or_die(file);
}

// Registers `folder` in the process's application database and prepares its workspace database
// with the matching project_spaces row, as indexing leaves it.
inline workspace::WorkspaceRecord registered_workspace(const std::filesystem::path& folder) {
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
