// The workspace registry and its folder checks, on fixture application databases.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "db/row_values.hpp"
#include "records/record.hpp"
#include "testing/workspace_fixtures.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::workspace::testing {
namespace {

using workspace::WorkspaceRecord;

TEST(WorkspaceName, Cases) {
  struct Case {
    std::string input;
    std::optional<std::string> name;  // nothing: expect `error`
    std::string error;
  };
  std::string chinese_120;
  for (int i = 0; i < 120; ++i) chinese_120 += "界";
  const std::vector<Case> cases = {
      {"  My Work  ", "My Work", ""},
      {"", std::nullopt, "Workspace name cannot be empty"},
      {" \t\u3000 ", std::nullopt, "Workspace name cannot be empty"},
      {chinese_120, chinese_120, ""},
      {" " + chinese_120 + " ", chinese_120, ""},
      {chinese_120 + "界", std::nullopt, "Workspace name too long (max 120 characters)"},
      {chinese_120 + "/", std::nullopt, "Workspace name too long (max 120 characters)"},
      {"a/b", std::nullopt, "Workspace name cannot contain path separators"},
      {"a\\b", std::nullopt, "Workspace name cannot contain path separators"},
  };
  for (const auto& c : cases) {
    auto r = workspace::validate_workspace_name(c.input);
    if (c.name) {
      ASSERT_TRUE(r) << c.input << ": " << r.error();
      EXPECT_EQ(*r, *c.name);
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error(), c.error) << c.input;
    }
  }
}

TEST(TaskId, Cases) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> id;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {" 42 ", 42, ""},
      {"+7", 7, ""},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), ""},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), ""},
      {"", std::nullopt, "cannot parse integer from empty string"},
      {"   ", std::nullopt, "cannot parse integer from empty string"},
      {"4 2", std::nullopt, "invalid digit found in string"},
      {"-", std::nullopt, "invalid digit found in string"},
      {"+-1", std::nullopt, "invalid digit found in string"},
      {"9223372036854775808", std::nullopt, "number too large to fit in target type"},
      {"-9223372036854775809", std::nullopt, "number too small to fit in target type"},
  };
  for (const auto& c : cases) {
    auto r = workspace::parse_task_id(c.text);
    if (c.id) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(*r, *c.id);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), "Invalid task id '" + c.text + "': " + c.reason);
    }
  }
}

TEST(CheckedInt32, BoundsPassAndOneBeyondFails) {
  EXPECT_EQ(*db::checked_int32(2147483647, "transcript_word.start_ms"), 2147483647);
  EXPECT_EQ(*db::checked_int32(-2147483648LL, "transcript_word.start_ms"), -2147483647 - 1);
  auto over = db::checked_int32(2147483648LL, "transcript_word.start_ms");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "transcript_word.start_ms is out of i32 range: 2147483648");
}

class WorkspaceFolders : public TempFolder {};

TEST_F(WorkspaceFolders, ResolveDirectoryPathCases) {
  const auto folder = make_folder("media");
  std::ofstream(root() / "file.txt") << "x";
  std::filesystem::create_directory_symlink(folder, root() / "link");
  struct Case {
    std::string text;
    std::optional<std::filesystem::path> resolved;
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {"   ", std::nullopt, "Workspace path cannot be empty"},
      {"relative/dir", std::nullopt, "Workspace path must be an absolute path"},
      {(root() / "missing").string(), std::nullopt, "Workspace path does not exist: "},
      {(root() / "file.txt").string(), std::nullopt, "Workspace path must point to a directory"},
      {"  " + folder.string() + "  ", folder, ""},
      {(root() / "link").string(), folder, ""},
      {(root() / "media" / ".." / "media" / "").string(), folder, ""},
  };
  for (const auto& c : cases) {
    auto r = workspace::resolve_directory_path(c.text, "Workspace path");
    if (c.resolved) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(*r, *c.resolved);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << r.error();
    }
  }
}

TEST_F(WorkspaceFolders, DeriveWorkspaceName) {
  EXPECT_EQ(*workspace::derive_workspace_name(make_folder("Holiday 2026")), "Holiday 2026");
  auto spaces = workspace::derive_workspace_name(make_folder("   "));
  ASSERT_FALSE(spaces);
  EXPECT_EQ(spaces.error(), "Workspace name cannot be empty");
  auto root_path = workspace::derive_workspace_name("/");
  ASSERT_FALSE(root_path);
  EXPECT_EQ(root_path.error(), "Failed to derive workspace name from path /");
}

TEST_F(WorkspaceFolders, DataDirIsCreatedOnceAndLeavesNoProbe) {
  const auto folder = make_folder("w");
  auto first = workspace::ensure_workspace_data_dir(folder);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(*first);
  auto second = workspace::ensure_workspace_data_dir(folder);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second);
  EXPECT_TRUE(std::filesystem::is_empty(folder / ".tamrix"));
}

TEST_F(WorkspaceFolders, DataDirThatIsAFileFailsAndStays) {
  const auto folder = make_folder("w");
  std::ofstream(folder / ".tamrix") << "keep";
  auto r = workspace::ensure_workspace_data_dir(folder);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Workspace data directory " + (folder / ".tamrix").string() + " is not writable: "))
      << r.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / ".tamrix"));
}

TEST_F(WorkspaceFolders, MediaInWorkspace) {
  const auto ws = make_folder("ws");
  const auto sibling = make_folder("ws2");
  std::ofstream(ws / "a.mp4") << "x";
  std::ofstream(sibling / "b.mp4") << "x";
  std::filesystem::create_symlink(sibling / "b.mp4", ws / "escape.mp4");
  EXPECT_TRUE(workspace::check_media_in_workspace(ws, ws / "a.mp4"));
  EXPECT_TRUE(workspace::check_media_in_workspace(ws.string() + "/", ws / "." / "a.mp4"));
  for (const auto& outside : {sibling / "b.mp4", ws / "escape.mp4"}) {
    auto r = workspace::check_media_in_workspace(ws, outside);
    ASSERT_FALSE(r) << outside;
    EXPECT_EQ(r.error(), "Media file " + (sibling / "b.mp4").string() + " is outside workspace " + ws.string());
  }
  auto missing = workspace::check_media_in_workspace(ws, ws / "gone.mp4");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to resolve media file path: ")) << missing.error();
  auto no_root = workspace::check_media_in_workspace(root() / "nope", ws / "a.mp4");
  ASSERT_FALSE(no_root);
  EXPECT_TRUE(no_root.error().starts_with("Failed to resolve workspace root: ")) << no_root.error();
}

class Registry : public TempFolder {
 protected:
  std::filesystem::path database() const { return root() / "app" / "db.sqlite"; }
};

TEST_F(Registry, ListingBeforeTheFileExistsCreatesNothing) {
  auto list = workspace::list_workspace_records(database());
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(std::filesystem::exists(database()));
}

TEST_F(Registry, RegisterTwiceUnderOtherSpellingsIsOneRow) {
  const auto folder = make_folder("Trip");
  auto first = workspace::register_workspace(database(), folder.string());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->name, "Trip");
  EXPECT_EQ(first->local_path, folder.string());
  EXPECT_EQ(first->created_at, first->updated_at);
  EXPECT_EQ(std::to_string(static_cast<std::int64_t>(first->created_at)).size(), 13u);
  EXPECT_TRUE(std::filesystem::is_directory(folder / ".tamrix"));

  auto again = workspace::register_workspace(database(), " " + folder.string() + "/./ ");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->id, first->id);
  EXPECT_GE(again->updated_at, first->updated_at);
  auto conn = open_or_die(database());
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM project_spaces"), 1);
}

TEST_F(Registry, ArchivedRowIsInvisibleThenRevivedWithItsName) {
  const auto folder = make_folder("Trip");
  auto first = workspace::register_workspace(database(), folder.string());
  ASSERT_TRUE(first) << first.error();
  auto conn = open_or_die(database());
  exec_or_fail(conn,
               "UPDATE project_spaces SET is_archived = 1, name = 'Old name' WHERE id = " + std::to_string(first->id));

  auto archived = workspace::load_workspace_by_id(database(), first->id);
  ASSERT_FALSE(archived);
  EXPECT_EQ(archived.error(), "Failed to load workspace " + std::to_string(first->id) +
                                  ": no rows returned by a query that expected to return at least one row");
  EXPECT_TRUE(workspace::list_workspace_records(database())->empty());
  auto by_path = workspace::fetch_workspace_by_path(conn, folder.string());
  ASSERT_FALSE(by_path);
  EXPECT_EQ(by_path.error(), "Failed to load workspace for path " + folder.string() +
                                 ": no rows returned by a query that expected to return at least one row");

  auto revived = workspace::register_workspace(database(), folder.string());
  ASSERT_TRUE(revived) << revived.error();
  EXPECT_EQ(revived->id, first->id);
  EXPECT_EQ(revived->name, "Old name");
  EXPECT_EQ(revived->created_at, first->created_at);
  EXPECT_EQ(workspace::load_workspace_by_id(database(), first->id)->name, "Old name");
}

TEST_F(Registry, ListIsNewestFirstThenHigherId) {
  ASSERT_TRUE(db::initialize_database(database(), db::WORKSPACE_SCHEMA_SQL));
  auto conn = open_or_die(database());
  exec_or_fail(conn,
               "INSERT INTO project_spaces (id, name, local_path, is_archived, created_at, updated_at) VALUES "
               "(1, 'a', '/a', 0, 1, 5000), (2, 'b', '/b', 0, 1, 9000), (3, 'c', '/c', 0, 1, 5000), "
               "(4, 'd', '/d', 1, 1, 9999)");
  auto list = workspace::list_workspace_records(database());
  ASSERT_TRUE(list) << list.error();
  std::vector<std::int32_t> ids;
  for (const auto& r : *list) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 3, 1}));
}

TEST_F(Registry, RowOutsideTheRecordTypesIsReportedByColumn) {
  ASSERT_TRUE(db::initialize_database(database(), db::WORKSPACE_SCHEMA_SQL));
  auto conn = open_or_die(database());
  exec_or_fail(conn,
               "INSERT INTO project_spaces (id, name, local_path, created_at, updated_at) VALUES "
               "(2147483648, 'big', '/big', 1, 1)");
  auto list = workspace::list_workspace_records(database());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "Failed to list workspaces: project_spaces.id is out of i32 range: 2147483648");
}

TEST_F(Registry, FailedRegistrationRemovesTheDataFolderItMade) {
  const auto folder = make_folder("w");
  // A folder in place of the database file makes every opening fail after the data folder exists.
  std::filesystem::create_directories(database());
  auto r = workspace::register_workspace(database(), folder.string());
  ASSERT_FALSE(r);
  EXPECT_FALSE(std::filesystem::exists(folder / ".tamrix"));

  std::filesystem::create_directory(folder / ".tamrix");
  std::ofstream(folder / ".tamrix" / "keep") << "x";
  ASSERT_FALSE(workspace::register_workspace(database(), folder.string()));
  EXPECT_TRUE(std::filesystem::exists(folder / ".tamrix" / "keep"));
}

TEST_F(Registry, ConcurrentRegistrationsOfOneFolderEndOnOneRow) {
  const auto folder = make_folder("Shared");
  ASSERT_TRUE(db::initialize_database(database(), db::WORKSPACE_SCHEMA_SQL));
  Result<WorkspaceRecord> a = failure("not run"), b = failure("not run");
  std::thread first([&] { a = workspace::register_workspace(database(), folder.string()); });
  std::thread second([&] { b = workspace::register_workspace(database(), folder.string() + "/"); });
  first.join();
  second.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(a->id, b->id);
  auto conn = open_or_die(database());
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM project_spaces"), 1);
}

TEST(WorkspaceRecordJson, FieldsInOrderWithFloatTimesAndNullDescription) {
  const WorkspaceRecord record{7, "Trip", "/m/Trip", std::nullopt, 1765800000123.0, 1765800000456.0};
  EXPECT_EQ(records::write_text(record), R"({"id":7,"name":"Trip","localPath":"/m/Trip","description":null,)"
                                         R"("createdAt":1765800000123.0,"updatedAt":1765800000456.0})");
}

}  // namespace
}  // namespace tamrix::workspace::testing
