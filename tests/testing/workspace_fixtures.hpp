// Helpers of the workspace data tests: one private storage folder per test process (the
// application database lives there), a private folder per test, and fixture workspace databases
// built from SQL at test time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/headless_frontend.hpp"
#include "support/fs.hpp"
#include "testing/temp_folder.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::workspace::testing {

// The storage directory is fixed once per process, so every test of the process shares it; it is
// removed when the process ends (each test runs as its own process, so thousands would pile up).
const std::filesystem::path& storage_folder();

class TempFolder : public tamrix::testing::TempFolderTest {
 protected:
  TempFolder() : TempFolderTest("tamrix-workspace-test-") {}
  void SetUp() override {
    (void)storage_folder();
    TempFolderTest::SetUp();
  }
  std::filesystem::path make_folder(const std::string& name) const {
    std::filesystem::create_directories(root() / name);
    return std::filesystem::canonical(root() / name);
  }
};

// A shell application on the headless front end, not run: window operations act at once.
std::unique_ptr<shell::App> headless_app(bool with_main);

db::Connection open_or_die(const std::filesystem::path& file);
void exec_or_fail(db::Connection& c, const std::string& sql);
std::int64_t count(db::Connection& c, const std::string& sql);
std::string text_of(db::Connection& c, const std::string& sql);

// Makes the vector database `vectors` refuse every new subtitle vector (as a full or broken disk
// would), until the trigger "refuse" is dropped. The vec0 table takes no trigger; its rowid table does.
void refuse_subtitle_vectors(db::Connection& vectors);
// The stored result of a task that saved `media`'s transcript while its search part waits for repair.
std::string saved_with_search_note(const std::string& media, std::int32_t workspace_id);

// A workspace database with its schema at `file`, opened for the test's own statements.
db::Connection fixture_database(const std::filesystem::path& file);

// Registers `folder` in the process's application database and prepares its workspace database
// with the matching project_spaces row, as indexing leaves it.
workspace::WorkspaceRecord registered_workspace(const std::filesystem::path& folder);

}  // namespace tamrix::workspace::testing
