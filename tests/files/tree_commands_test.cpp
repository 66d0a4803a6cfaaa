// The tree commands by workspace id, against a registered workspace whose database holds indexed
// and transcribed files: a rename or move carries the rows along; a failure changes nothing.
#include "files/tree_commands.hpp"

#include <gtest/gtest.h>

#include "db/row_values.hpp"
#include "files/workspace_selection.hpp"
#include "support/time.hpp"
#include "testing/files_fixtures.hpp"
#include "workspace/workspace_commands.hpp"

namespace tamrix::files {
namespace {

namespace stdfs = std::filesystem;
using testing::put_clip;
using workspace::testing::count;
using workspace::testing::exec_or_fail;
using workspace::testing::open_or_die;
using workspace::testing::registered_workspace;
using workspace::testing::text_of;

// Builds three clips with a media row, a relative_path row and a transcript each. They are
// inserted in a fixed order into a new database, so a.mp4, b.mp4 and c.mp4 have the ids 1, 2 and 3
// that the tests use.
class TreeCommands : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ws_ = make_folder("work");
    put_clip(ws_ / "day1" / "a.mp4");
    put_clip(ws_ / "day1" / "b.mp4");
    put_clip(ws_ / "c.mp4");
    id_ = registered_workspace(ws_).id;
    auto conn = db();
    // Rows name their file by its absolute path or, as the indexer writes them, by its relative one.
    for (const std::string rel : {"day1/a.mp4", "day1/b.mp4", "c.mp4"}) {
      // Just b.mp4 is stored by its relative path. With a.mp4 in the same folder, one folder
      // rename has to rewrite both spellings.
      const std::string stored = rel == "day1/b.mp4" ? rel : (ws_ / rel).string();
      // updated_at starts at 5, far in the past, so a row that a command failed to touch is easy
      // to tell from an updated one.
      exec_or_fail(conn,
                   "INSERT INTO media_files (project_space_id, file_path, file_name, file_extension, media_type, "
                   "updated_at) VALUES (" +
                       std::to_string(id_) + ", '" + stored + "', '" + stdfs::path(rel).filename().string() +
                       "', 'mp4', 'video', 5)");
      // last_insert_rowid() means the media row inserted just above, so this must come next and on
      // the same connection.
      exec_or_fail(conn,
                   "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES "
                   "(last_insert_rowid(), 'relative_path', '" +
                       rel + "')");
    }
    // The text takes in the file name as it is now. It is not meant to change later, so "hello
    // c.mp4" still identifies the transcript after its file is renamed.
    exec_or_fail(conn, "INSERT INTO transcripts (project_space_id, media_file_id, plain_text) SELECT " +
                           std::to_string(id_) + ", id, 'hello ' || file_name FROM media_files");
  }
  db::Connection db() { return open_or_die(db::workspace_database_path(ws_)); }
  // "<relative_path> <file_path below the root> <transcript>" for every row, ordered by id.
  std::vector<std::string> rows() {
    auto conn = db();
    std::vector<std::string> out;
    // Covers the three rows from SetUp. Rows that a test adds itself get id 4 and do not show up
    // here.
    for (int id = 1; id <= 3; ++id) {
      const std::string where = " WHERE media_file_id = " + std::to_string(id);
      const stdfs::path path = text_of(conn, "SELECT file_path FROM media_files WHERE id = " + std::to_string(id));
      // Brings both spellings to one form: an absolute path loses the workspace root and a
      // relative one stays, so either gives day1/a.mp4.
      out.push_back(text_of(conn, "SELECT metadata_value FROM media_file_metadata" + where) + " " +
                    (path.is_absolute() ? path.lexically_relative(ws_) : path).string() + " " +
                    text_of(conn, "SELECT plain_text FROM transcripts" + where));
    }
    return out;
  }
  stdfs::path ws_;
  std::int32_t id_ = 0;
};

TEST_F(TreeCommands, RenameAndMoveCarryTheRowsAlong) {
  // Renaming the folder has to change the rows of the files below it, although none of those files
  // is named in the call.
  auto renamed = rename_workspace_tree_entry(id_, "day1", "Day One");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(rows(), (std::vector<std::string>{"Day One/a.mp4 Day One/a.mp4 hello a.mp4",
                                              "Day One/b.mp4 Day One/b.mp4 hello b.mp4", "c.mp4 c.mp4 hello c.mp4"}));

  auto moved = move_workspace_tree_entry(id_, "c.mp4", "Day One", std::string("C take.MOV"));
  ASSERT_TRUE(moved) << moved.error();
  // The transcript still reads c.mp4: the row moved along with its file and its text was left
  // alone.
  EXPECT_EQ(rows()[2], "Day One/C take.MOV Day One/C take.MOV hello c.mp4");
  auto conn = db();
  // The name keeps its case while the extension is stored in lower case and without the dot, so "C
  // take.MOV" gives mov.
  EXPECT_EQ(text_of(conn, "SELECT file_name || ' ' || file_extension FROM media_files WHERE id = 3"), "C take.MOV mov");
  // Seconds, as every writer of the table stores them.
  EXPECT_LT(std::llabs(count(conn, "SELECT updated_at FROM media_files WHERE id = 3") - time::unix_seconds_now()), 60);
  // Row 1 changed through its folder's rename and was never named itself. Had it kept its 5, the
  // difference would be all the seconds since 1970; had it been written in milliseconds, it would
  // be larger still.
  EXPECT_LT(std::llabs(count(conn, "SELECT updated_at FROM media_files WHERE id = 1") - time::unix_seconds_now()), 60);

  // A file whose name only starts like the folder's is not below it.
  put_clip(ws_ / "Day One2.mp4");
  exec_or_fail(conn, "INSERT INTO media_files (project_space_id, file_path, file_name, media_type) VALUES (" +
                         std::to_string(id_) + ", '" + (ws_ / "Day One2.mp4").string() + "', 'Day One2.mp4', 'video')");
  // "Day One2.mp4" begins with "Day One", so matching the bare prefix would rewrite row 4 too. The
  // match has to include the separator after the folder name.
  ASSERT_TRUE(rename_workspace_tree_entry(id_, "Day One", "d"));
  EXPECT_EQ(text_of(conn, "SELECT file_path FROM media_files WHERE id = 4"), (ws_ / "Day One2.mp4").string());

  // Deleting leaves the rows as they are.
  ASSERT_TRUE(delete_workspace_tree_entry(id_, "d"));
  EXPECT_EQ(count(conn, "SELECT count(*) FROM media_files"), 4);
}

TEST_F(TreeCommands, AFailedRecordUpdateLeavesTheDiskAlone) {
  // A stale row of a file that is gone already holds the target path.
  auto conn = db();
  // No file z.mp4 exists, so the target is free on disk and the clash appears first in the
  // records. The row gets id 4 and stays out of rows().
  exec_or_fail(conn, "INSERT INTO media_files (project_space_id, file_path, file_name, media_type) VALUES (" +
                         std::to_string(id_) + ", '" + (ws_ / "z.mp4").string() + "', 'z.mp4', 'video')");
  const auto before = rows();
  auto r = rename_workspace_tree_entry(id_, "c.mp4", "z.mp4");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to move media file records (file_path): ")) << r.error();
  // Disk and database must agree after a failure: the file still has the name that its row holds.
  EXPECT_TRUE(stdfs::exists(ws_ / "c.mp4"));
  EXPECT_FALSE(stdfs::exists(ws_ / "z.mp4"));
  EXPECT_EQ(rows(), before);
}

TEST_F(TreeCommands, UnknownWorkspaceAndAWorkspaceWithoutDatabase) {
  auto unknown = search_workspace_tree(9999, "a");
  ASSERT_FALSE(unknown);
  // The workspace is still found by its id afterwards, so its registration does not live in this
  // database.
  stdfs::remove(db::workspace_database_path(ws_));
  ASSERT_TRUE(rename_workspace_tree_entry(id_, "c.mp4", "d.mp4"));
  EXPECT_FALSE(stdfs::exists(db::workspace_database_path(ws_)));  // none is created for the rename
  // The search ignores case and finds the new name on disk, without any index to ask.
  auto found = search_workspace_tree(id_, "D.MP4");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->matched_ids, std::vector<std::string>{"d.mp4"});
}

TEST_F(TreeCommands, FileManagerTargets) {
  using Kind = workspace::ResolvedWorkspaceEntry::Kind;
  // No path at all means the workspace root, unlike the empty string at the end of this test,
  // which is refused.
  auto root = file_manager_target(id_, std::nullopt);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->kind, Kind::Directory);
  EXPECT_EQ(root->path, ws_);
  // A slash at the end is accepted, and a folder is opened itself, whereas a file comes back as an
  // item.
  EXPECT_EQ(file_manager_target(id_, "day1/")->kind, Kind::Directory);
  auto item = file_manager_target(id_, "day1/a.mp4");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->kind, Kind::Item);
  EXPECT_EQ(item->path, ws_ / "day1" / "a.mp4");
  stdfs::create_directory_symlink(ws_ / "day1", ws_ / "shortcut");
  auto link = file_manager_target(id_, "shortcut");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->kind, Kind::Item);  // revealed as the link, not opened as its target
  EXPECT_EQ(link->path, ws_ / "shortcut");
  // An empty string counts as a given path and fails the path check; it does not fall back to the
  // root.
  auto empty = open_workspace_in_file_manager(id_, std::string(""));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Workspace relative path cannot be empty");
}

TEST_F(TreeCommands, DeletingAWorkspaceStopsItsWatcher) {
  DirectoryWatcherState watchers(std::make_shared<tamrix::testing::RecordingSink>());
  ASSERT_TRUE(list_workspace_tree(watchers, id_));
  // Listing the same workspace twice must leave one watcher, not two.
  ASSERT_TRUE(list_workspace_tree(watchers, id_));
  EXPECT_EQ(watchers.watched_workspaces(), std::vector<std::int32_t>{id_});
  ASSERT_TRUE(delete_workspace(watchers, id_));
  EXPECT_TRUE(watchers.watched_workspaces().empty());
  // A listing normally starts a watcher. With an id that no longer resolves it must fail without
  // starting one, as the last check confirms.
  EXPECT_FALSE(list_workspace_tree(watchers, id_));  // archived: no longer found
  EXPECT_TRUE(watchers.watched_workspaces().empty());
}

}  // namespace
}  // namespace tamrix::files
