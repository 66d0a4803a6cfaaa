// The registry commands on the process's application database.
#include "workspace/workspace_commands.hpp"
#include "records/record.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "support/time.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::workspace::testing {
namespace {

// The text expected when loading a workspace finds no active row. Activation reports this, while
// deletion and renaming report "was not found".
std::string no_rows(std::int32_t id) {
  return "Failed to load workspace " + std::to_string(id) +
         ": no rows returned by a query that expected to return at least one row";
}

class WorkspaceCommands : public TempFolder {
 protected:
  // GoogleTest builds a new fixture object for each test, so each starts with its own app and does
  // not see scopes opened by another.
  std::unique_ptr<shell::App> app_ = headless_app(false);
  // Creates the schema before connecting, so the tables can be queried even in a test where no
  // command has succeeded yet. It is a separate connection to the file the commands use, so it
  // sees what they have committed.
  db::Connection registry() {
    EXPECT_TRUE(db::initialize_database(db::app_database_path(), db::WORKSPACE_SCHEMA_SQL));
    return open_or_die(db::app_database_path());
  }
};

TEST_F(WorkspaceCommands, CreateStoresTheTrimmedNameAndOpensTheScope) {
  const auto folder = make_folder("Shoot");
  // Outer spaces go and the inner one stays: "  Day one  " becomes "Day one".
  auto created = create_workspace(*app_, "  Day one  ", folder.string());
  ASSERT_TRUE(created) << created.error();
  EXPECT_FALSE(created->opened_existing);
  EXPECT_EQ(created->workspace.name, "Day one");
  EXPECT_EQ(created->workspace.local_path, folder.string());
  EXPECT_TRUE(std::filesystem::is_directory(folder / ".tamrix"));
  // The whole list is compared, so a pattern beyond the folder and its data folder would fail as
  // much as a missing one.
  EXPECT_EQ(app_->fs_scope().allowed_patterns(),
            (std::vector<std::string>{folder.string() + "/**", (folder / ".tamrix").string() + "/**"}));
  // Fixes the JSON the interface receives: "workspace" is the first key, beginning with its id,
  // and "openedExisting" is the last.
  EXPECT_EQ(records::write_text(*created).find(R"({"workspace":{"id":)"), 0u);
  EXPECT_NE(records::write_text(*created).find(R"("openedExisting":false})"), std::string::npos);
}

TEST_F(WorkspaceCommands, FolderWithDataFolderIsOpenedAndTheTypedNameIgnored) {
  const auto folder = make_folder("Known");
  std::filesystem::create_directory(folder / ".tamrix");
  // The data folder alone decides: on the first pass the folder is not registered yet, on the
  // later ones it is, and all count as opening an existing workspace. The first two names would be
  // refused for a new one; here the name comes from the folder.
  for (const std::string name : {"", "bad/name", "Other"}) {
    auto opened = create_workspace(*app_, name, folder.string());
    ASSERT_TRUE(opened) << name << ": " << opened.error();
    EXPECT_TRUE(opened->opened_existing);
    EXPECT_EQ(opened->workspace.name, "Known");
  }
}

TEST_F(WorkspaceCommands, RefusedInputChangesNothing) {
  const auto folder = make_folder("w");
  std::string long_name(121, 'x');
  struct Case {
    std::string name;
    std::string path;
    std::string error;
  };
  // Path errors are paired with a valid name and name errors with a valid path, so each message
  // has one possible cause. The long name has 121 characters, one over the limit.
  const std::vector<Case> cases = {
      {"ok", "relative/folder", "Workspace path must be an absolute path"},
      {"ok", "   ", "Workspace path cannot be empty"},
      {"   ", folder.string(), "Workspace name cannot be empty"},
      {long_name, folder.string(), "Workspace name too long (max 120 characters)"},
      {"a\\b", folder.string(), "Workspace name cannot contain path separators"},
  };
  auto conn = registry();
  const auto before = count(conn, "SELECT COUNT(*) FROM project_spaces");
  for (const auto& c : cases) {
    auto r = create_workspace(*app_, c.name, c.path);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error);
  }
  // The data folder must not appear until both name and path have been accepted.
  EXPECT_FALSE(std::filesystem::exists(folder / ".tamrix"));
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM project_spaces"), before);
  // Exactly 120 characters pass. It also shows that the folder itself was usable, so the refusals
  // above came from the input.
  EXPECT_TRUE(create_workspace(*app_, std::string(120, 'x'), folder.string()));
}

TEST_F(WorkspaceCommands, RootAndHomeFolderAreRefused) {
  const auto home = make_folder("home");
  const char* saved = std::getenv("HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv changes
  // the variable.
  const std::string saved_home = saved ? saved : "";
  ::setenv("HOME", home.string().c_str(), 1);
  // The trailing slash makes the text differ from HOME, yet the folder is recognised and named
  // without the slash in the error. Both calls run before any assertion, because a failing ASSERT
  // returns at once and would leave the changed HOME to later tests.
  auto at_home = create_workspace(*app_, "Home", home.string() + "/");
  auto at_root = create_workspace(*app_, "Everything", "/");
  ::setenv("HOME", saved_home.c_str(), 1);

  ASSERT_FALSE(at_home);
  EXPECT_EQ(at_home.error(), home.string() +
                                 " cannot be a workspace: choose a folder other than the file-system root or your "
                                 "home folder");
  EXPECT_FALSE(std::filesystem::exists(home / ".tamrix"));
  ASSERT_FALSE(at_root);
  EXPECT_TRUE(at_root.error().starts_with("/ cannot be a workspace")) << at_root.error();
  // Only the home folder itself is refused; a folder inside it is a valid workspace.
  EXPECT_TRUE(create_workspace(*app_, "Below home", make_folder("home/projects").string()));
}

TEST_F(WorkspaceCommands, ArchivedFolderWithoutDataFolderIsRevivedUnderTheNewName) {
  const auto folder = make_folder("w");
  auto first = create_workspace(*app_, "First", folder.string());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(delete_workspace(first->workspace.id));
  // Without the data folder the creation counts as new, so the typed name is used. With it, the
  // folder would be opened as an existing workspace and the name ignored. This form of remove
  // deletes a directory only when it is empty.
  std::filesystem::remove(folder / ".tamrix");
  auto again = create_workspace(*app_, "Second", folder.string());
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->opened_existing);
  // The archived row is used again, not replaced: id and creation time stay while the name
  // changes.
  EXPECT_EQ(again->workspace.id, first->workspace.id);
  EXPECT_EQ(again->workspace.name, "Second");
  EXPECT_EQ(again->workspace.created_at, first->workspace.created_at);
}

// A downloaded project folder can carry a `.tamrix` link leading out of it; opening it must not
// widen the interface's file access to the link's target.
TEST_F(WorkspaceCommands, ScopeFailureIsReportedAndTheRowStays) {
  const auto folder = make_folder("w");
  const auto elsewhere = make_folder("elsewhere");
  // The link is made before the workspace is, so creation meets a data folder that already exists
  // but points outside.
  std::filesystem::create_directory_symlink(elsewhere, folder / ".tamrix");
  auto r = create_workspace(*app_, "Kept", folder.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            i18n::tr("rust.workspace.error.data_folder_not_a_folder", {{"path", (folder / ".tamrix").string()}}));
  EXPECT_FALSE(app_->fs_scope().is_allowed(elsewhere / "secret.txt"));
  EXPECT_FALSE(app_->asset_scope().is_allowed(elsewhere / "secret.txt"));
  // Not even the workspace folder is opened: the data folder is checked before the first pattern
  // is added.
  EXPECT_TRUE(app_->fs_scope().allowed_patterns().empty());
  auto conn = registry();
  // The registry row is written before the data folder is checked and is not undone by the
  // failure.
  EXPECT_EQ(text_of(conn, "SELECT local_path FROM project_spaces WHERE local_path = '" + folder.string() + "'"),
            folder.string());
}

// A kill between an atomic write and its rename leaves a temp file in the data folder; opening the
// workspace removes those of earlier runs and never one this run may still be writing.
TEST_F(WorkspaceCommands, OpeningRemovesUnfinishedWritesOfEarlierRuns) {
  const auto folder = make_folder("Kept");
  const auto peaks = folder / ".tamrix" / "indexes" / "audio";
  std::filesystem::create_directories(peaks);
  // Both temp files have the same form, a leading dot and ".tmp-" with a suffix, so only their age
  // can tell them apart.
  const auto earlier = peaks / ".1-clip.peaks.json.tmp-a1b2c3";
  const auto current = peaks / ".2-clip.peaks.json.tmp-d4e5f6";
  const auto kept = peaks / "1-clip.peaks.json";
  for (const auto& f : {earlier, current, kept}) std::ofstream(f) << "[]";
  // Writing sets the modification time to now, so the file is dated back afterwards. One hour ago
  // is before this process's run, while the other temp file keeps a current time.
  std::filesystem::last_write_time(earlier, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  auto opened = open_workspace(*app_, folder.string());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_FALSE(std::filesystem::exists(earlier));
  EXPECT_TRUE(std::filesystem::exists(current));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(WorkspaceCommands, ActivationAlwaysMovesUpdatedAtForward) {
  auto created = create_workspace(*app_, "w", make_folder("w").string());
  ASSERT_TRUE(created) << created.error();
  const auto id = created->workspace.id;
  auto conn = registry();
  // A stored time ahead of the clock stands for "same millisecond" and for a clock that went back.
  const std::int64_t ahead = time::unix_millis_now() + 3'600'000;
  exec_or_fail(conn,
               "UPDATE project_spaces SET updated_at = " + std::to_string(ahead) + " WHERE id = " + std::to_string(id));
  auto activated = activate_workspace(*app_, id);
  ASSERT_TRUE(activated) << activated.error();
  // With the stored time ahead of the clock, the new value is the stored one plus 1. Millisecond
  // times are far below 2^53, so the double holds them exactly and can be compared for equality.
  EXPECT_EQ(activated->updated_at, static_cast<double>(ahead + 1));
  // The listing puts the workspace activated last first, which is why its time must move forward.
  EXPECT_EQ(workspace::list_workspace_records(db::app_database_path())->front().id, id);
}

TEST_F(WorkspaceCommands, ArchivedOrUnknownWorkspaces) {
  auto created = create_workspace(*app_, "w", make_folder("w").string());
  ASSERT_TRUE(created) << created.error();
  const auto id = created->workspace.id;
  ASSERT_TRUE(delete_workspace(id));
  // Deletion only archives the registry row; the data folder stays on disk.
  EXPECT_TRUE(std::filesystem::is_directory(root() / "w" / ".tamrix"));

  auto deleted_again = delete_workspace(id);
  ASSERT_FALSE(deleted_again);
  EXPECT_EQ(deleted_again.error(), "Workspace " + std::to_string(id) + " was not found");
  auto activated = activate_workspace(*app_, id);
  ASSERT_FALSE(activated);
  EXPECT_EQ(activated.error(), no_rows(id));
  auto renamed = rename_workspace(id, "New");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), "Workspace " + std::to_string(id) + " was not found");
  // An id that never existed gives the same message as an archived one, so callers cannot tell the
  // two apart.
  auto unknown = rename_workspace(999999, "New");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Workspace 999999 was not found");
}

TEST_F(WorkspaceCommands, ConcurrentDeletionsArchiveOnce) {
  auto created = create_workspace(*app_, "w", make_folder("w").string());
  ASSERT_TRUE(created) << created.error();
  // Both start as failures, so a thread that never stored its result could not pass for a success.
  // Each thread writes its own variable, and both are read only after the joins, so no lock is
  // needed.
  Status a = failure("not run"), b = failure("not run");
  std::thread first([&] { a = delete_workspace(created->workspace.id); });
  std::thread second([&] { b = delete_workspace(created->workspace.id); });
  first.join();
  second.join();
  // One call succeeds and the other fails, whichever comes first.
  EXPECT_NE(a.has_value(), b.has_value());
  // Picks the call that lost: if a holds a value, the error is in b.
  EXPECT_EQ((a ? b : a).error(), "Workspace " + std::to_string(created->workspace.id) + " was not found");
}

TEST_F(WorkspaceCommands, RenameTrimsAndRefusesBadNamesWithoutWriting) {
  auto created = create_workspace(*app_, "Before", make_folder("w").string());
  ASSERT_TRUE(created) << created.error();
  const auto id = created->workspace.id;
  auto bad = rename_workspace(id, "a/b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Workspace name cannot contain path separators");
  auto renamed = rename_workspace(id, "  After ");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->name, "After");
  // Renaming changes the registered name only; the folder on disk keeps its path.
  EXPECT_EQ(renamed->local_path, created->workspace.local_path);
}

TEST_F(WorkspaceCommands, AgentBridgeFolder) {
  const auto ws = make_folder("ws");
  auto bridge = ensure_agent_bridge_dir(ws);
  ASSERT_TRUE(bridge) << bridge.error();
  EXPECT_EQ(*bridge, ws / ".tamrix" / "agent_bridge");
  // A result already in the folder must survive the next call, which returns the existing folder
  // without emptying it.
  std::ofstream(*bridge / "result.json") << "{}";
  EXPECT_EQ(*ensure_agent_bridge_dir(ws), *bridge);
  EXPECT_TRUE(std::filesystem::exists(*bridge / "result.json"));

  const auto linked = make_folder("linked");
  const auto elsewhere = make_folder("elsewhere");
  std::filesystem::create_directory_symlink(elsewhere, linked / ".tamrix");
  auto escaped = ensure_agent_bridge_dir(linked);
  ASSERT_FALSE(escaped);
  // The error names neither the link nor its target.
  EXPECT_EQ(escaped.error(), "AI Agent result processing failed: workspace");
  // The link is refused before anything is created, so nothing appears in the folder it leads to.
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "agent_bridge"));
}

}  // namespace
}  // namespace tamrix::workspace::testing
