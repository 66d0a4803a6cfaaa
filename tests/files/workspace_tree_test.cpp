/*
 * Runs the tree functions on real folders, files and links: snapshot, search, rename, move, delete
 * and the node for one path. The functions take the workspace folder itself, so no workspace is
 * registered here. SetUp makes that folder and a second one beside it, which holds the targets of
 * links that must never be followed. Most results are compared through outline(), which flattens a
 * tree into lines. Successful edits return a new snapshot, so the tests can check that result as
 * well as the disk.
 */
#include "files/workspace_tree.hpp"

#include <gtest/gtest.h>

#include "records/record.hpp"
#include "support/file_names.hpp"
#include "testing/files_fixtures.hpp"

namespace tamrix::files {
namespace {

namespace stdfs = std::filesystem;
using testing::put_clip;
using testing::put_text;
using testing::TempFolder;

// A snapshot reduced to what the walk decides (times checked separately): one line per node in
// pre-order, "<relativePath>/" for a folder, "<relativePath> <size>" for a file.
std::vector<std::string> outline(const std::vector<WorkspaceTreeNode>& nodes) {
  std::vector<std::string> lines;
  for (const auto& n : nodes) {
    // Folders carry no size, so the optional is read for files alone. Sizes are floating-point
    // numbers and are rounded to print as whole bytes.
    lines.push_back(n.is_directory ? n.relative_path + "/"
                                   : n.relative_path + " " + std::to_string(std::llround(*n.size)));
    // A child's relative_path already starts at the workspace root, so its lines are added without
    // a prefix: day1/ is followed by day1/a.mp4.
    for (auto& child : outline(n.children)) lines.push_back(std::move(child));
  }
  return lines;
}

class WorkspaceTree : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ws_ = make_folder("work");
    outside_ = make_folder("outside");
    // put_clip writes files of a known size, one for video and one for audio. Kept as text, the
    // sizes can be joined straight into the expected lines.
    video_ = std::to_string(testing::clip_size(true));
    audio_ = std::to_string(testing::clip_size(false));
  }
  // On an error this records a failure and returns an empty list, so a test can go on without
  // reading a missing value.
  std::vector<std::string> listed() {
    auto snapshot = build_tree_snapshot(ws_);
    EXPECT_TRUE(snapshot) << snapshot.error();
    return snapshot ? outline(snapshot->nodes) : std::vector<std::string>{};
  }
  stdfs::path ws_, outside_;
  std::string video_, audio_;
};

// Fills one workspace with files that must and must not appear, then compares the complete list,
// so an extra entry fails as surely as a missing one.
TEST_F(WorkspaceTree, ListsOnlyMediaInTreeOrder) {
  put_clip(ws_ / "b.mp4");
  put_clip(ws_ / "C.mp4");
  // A.mp4 and a.mp4 have to be two files, so this needs a file system that tells upper and lower
  // case apart.
  put_clip(ws_ / "A.mp4");
  put_clip(ws_ / "a.mp4");
  put_clip(ws_ / "Clip.MP4");
  // The last extension decides, so a media name inside a longer one does not count.
  put_clip(ws_ / "clip.mp4.part");
  put_text(ws_ / "notes.txt");
  put_clip(ws_ / "music" / "tone.wav", false);
  put_text(ws_ / "docs" / "readme.md");  // a folder without media is not listed
  stdfs::create_directories(ws_ / "empty");
  put_clip(ws_ / ".git" / "x.mp4");
  put_clip(ws_ / ".tamrix" / "proxy" / "p.mp4");
  // What is put below deep is either hidden or unfinished, so deep itself must be missing from the
  // list too.
  put_clip(ws_ / "deep" / ".git" / "y.mp4");
  put_clip(ws_ / "deep" / ".tamrix" / "proxy" / "v2" / "nested-workspace-proxy.mp4");
  put_clip(ws_ / "deep" / ".DS_Store");
  put_clip(ws_ / fs::partial_file_name("cut", "-1798536091264923638.mp4"));  // an export still writing
  put_clip(ws_ / "deep" / fs::partial_file_name("cut", "-1.mov"));
  put_clip(ws_ / ".GIT" / "z.mp4");  // only the exact names are hidden
  put_clip(outside_ / "far.mp4");
  stdfs::create_symlink(outside_ / "far.mp4", ws_ / "link.mp4");
  // musiclink is absent from the expected list. Following it would show tone.wav a second time.
  stdfs::create_directory_symlink(ws_ / "music", ws_ / "musiclink");

  // Folders come before files, and names are ordered without regard to case, so b.mp4 stands
  // before C.mp4. Where two names differ in case alone, the upper-case one comes first: A.mp4,
  // then a.mp4.
  const std::vector<std::string> expected = {
      ".GIT/",
      ".GIT/z.mp4 " + video_,
      "music/",
      "music/tone.wav " + audio_,
      "A.mp4 " + video_,
      "a.mp4 " + video_,
      "b.mp4 " + video_,
      "C.mp4 " + video_,
      "Clip.MP4 " + video_,
      // A link is listed as the link itself: a file of the link's own size, never followed.
      "link.mp4 " + std::to_string(stdfs::read_symlink(ws_ / "link.mp4").native().size()),
  };
  EXPECT_EQ(listed(), expected);

  auto snapshot = build_tree_snapshot(ws_);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->root_name, "work");
  EXPECT_EQ(snapshot->root_path, ws_.string());
  // Index 1, because .GIT sorts ahead of music.
  const auto& music = snapshot->nodes[1];
  EXPECT_EQ(music.id, "music");
  EXPECT_EQ(music.children[0].absolute_path, (ws_ / "music" / "tone.wav").string());
  EXPECT_FALSE(music.size);
  ASSERT_TRUE(music.children[0].modified_at);
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it is counted in milliseconds. The cast drops the fraction, and the node must hold that
  // same whole number.
  const auto mtime = stdfs::last_write_time(ws_ / "music" / "tone.wav");
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(mtime).time_since_epoch())
          .count();
  EXPECT_EQ(*music.children[0].modified_at, static_cast<double>(ms));

  // The written record: keys in their order, createdAt left out only when the volume keeps none.
  const std::string text = records::write_text(music.children[0]);
  // The two ends are compared and the middle is not, since it holds the temporary folder's path
  // and the file times.
  EXPECT_TRUE(text.starts_with(R"({"id":"music/tone.wav","name":"tone.wav","relativePath":"music/tone.wav",)")) << text;
  EXPECT_TRUE(text.ends_with(R"("children":[]})")) << text;
}

TEST_F(WorkspaceTree, EmptyWorkspaceAndBadRoots) {
  // A folder with nothing but text files gives an empty tree, which is a success and not an error.
  put_text(ws_ / "a" / "b.txt");
  auto empty = build_tree_snapshot(ws_);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->nodes.empty());

  auto missing = build_tree_snapshot(root() / "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Failed to resolve workspace directory " + (root() / "gone").string() + ": No such file or directory");
  // The root is a media file here: it exists, but it is not a folder, so the message differs from
  // that of a missing one.
  put_text(root() / "file.mp4");
  auto file = build_tree_snapshot(root() / "file.mp4");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Workspace path must point to a directory: " + (root() / "file.mp4").string());
}

TEST_F(WorkspaceTree, SearchKeepsMatchesAndTheirFolders) {
  put_clip(ws_ / "foo" / "a.mp4");
  put_clip(ws_ / "b.mp4");
  put_clip(ws_ / "clip.mp4");
  auto found = search_tree(ws_, "  foo ");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->query, "foo");
  // a.mp4 does not contain "foo" in its own name and matches through its path foo/a.mp4. Matches
  // below a folder are listed ahead of the folder itself.
  EXPECT_EQ(found->matched_ids, (std::vector<std::string>{"foo/a.mp4", "foo"}));
  EXPECT_EQ(found->expanded_ids, (std::vector<std::string>{"foo"}));
  EXPECT_EQ(found->match_count, 2);
  // The two clips that do not match are cut from the returned tree, while foo/ stays as the parent
  // of a match.
  EXPECT_EQ(outline(found->snapshot.nodes), (std::vector<std::string>{"foo/", "foo/a.mp4 " + video_}));

  auto upper = search_tree(ws_, "CLIP.MP4");
  ASSERT_TRUE(upper);
  // The query is reported as typed, although the comparison ignores case and finds clip.mp4.
  EXPECT_EQ(upper->query, "CLIP.MP4");
  EXPECT_EQ(upper->matched_ids, (std::vector<std::string>{"clip.mp4"}));

  // The three bytes are the UTF-8 form of the ideographic space U+3000, so trimming must know more
  // than ASCII blanks. What remains is an empty query, which matches nothing and returns the full
  // tree.
  auto blank = search_tree(ws_, " \xE3\x80\x80 ");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->match_count, 0);
  EXPECT_TRUE(blank->matched_ids.empty());
  EXPECT_EQ(blank->snapshot, *build_tree_snapshot(ws_));
}

TEST_F(WorkspaceTree, EditsRefuseBadPathsAndNamesBeforeTouchingTheDisk) {
  put_clip(ws_ / "clip.mp4");
  put_clip(ws_ / "other.mp4");
  put_clip(outside_ / "far.mp4");
  // A path through this link looks as if it were inside the workspace but leads out of it, so the
  // check has to work on the resolved path.
  stdfs::create_directory_symlink(outside_, ws_ / "escape");
  const auto before = listed();
  // The first two are empty once blanks and slashes are trimmed. The next four are refused for
  // their form alone: ../work/clip.mp4 would lead back to an existing file and is still not
  // accepted. The last two are well formed and fail when they are resolved on disk.
  const std::pair<std::string, std::string> paths[] = {
      {"", "Workspace relative path cannot be empty"},
      {" / ", "Workspace relative path cannot be empty"},
      {"../work/clip.mp4", "Workspace relative path contains invalid segments"},
      {"C:clip.mp4", "Workspace relative path contains invalid segments"},
      {"\\clip.mp4", "Workspace relative path contains invalid segments"},
      {"./clip.mp4", "Workspace relative path contains invalid segments"},
      {"escape/far.mp4", "Workspace path escapes the workspace root: " + (outside_ / "far.mp4").string()},
      {"none.mp4", "Failed to resolve workspace entry " + (ws_ / "none.mp4").string() + ": No such file or directory"},
  };
  for (const auto& [relative, text] : paths) {
    // The three edits must refuse a path with the same text. All of them run before the first
    // result is checked, because the list is built before the loop body starts.
    for (auto r : {rename_tree_entry(ws_, relative, "x.mp4"), delete_tree_entry(ws_, relative),
                   move_tree_entry(ws_, relative, "", std::nullopt)}) {
      ASSERT_FALSE(r) << relative;
      EXPECT_EQ(r.error(), text) << relative;
    }
  }
  // Names are trimmed before they are judged, so " . " is refused as a dot. The last one is a
  // valid name that is already taken.
  const std::pair<std::string, std::string> names[] = {
      {" \t", "Workspace entry name cannot be empty"},
      {"..", "Workspace entry name is invalid"},
      {" . ", "Workspace entry name is invalid"},
      {"a/b.mp4", "Workspace entry name cannot contain path separators"},
      {"a\\b.mp4", "Workspace entry name cannot contain path separators"},
      {"other.mp4", "Target path already exists for workspace entry /clip.mp4/"},
  };
  for (const auto& [name, text] : names) {
    // The slashes around the path are accepted, and the error for a taken name repeats the path as
    // it was given.
    auto r = rename_tree_entry(ws_, "/clip.mp4/", name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), text);
  }
  // A refused edit must leave no trace: the workspace lists as before, and the file behind the
  // link is still there.
  EXPECT_EQ(listed(), before);
  EXPECT_TRUE(stdfs::exists(outside_ / "far.mp4"));
}

TEST_F(WorkspaceTree, RenameAndMove) {
  put_clip(ws_ / "clip.mp4");
  put_clip(ws_ / "day1" / "a.mp4");
  put_clip(ws_ / "day1" / "inner" / "b.mp4");
  auto renamed = rename_tree_entry(ws_, "clip.mp4", "  Take 1.mp4 ");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(outline(renamed->nodes), (std::vector<std::string>{"day1/", "day1/inner/", "day1/inner/b.mp4 " + video_,
                                                               "day1/a.mp4 " + video_, "Take 1.mp4 " + video_}));
  EXPECT_TRUE(rename_tree_entry(ws_, "Take 1.mp4", "Take 1.mp4"));  // the same name is no change

  // The target lies below the folder being moved; the next call names the folder itself as its own
  // target. Both get the same refusal.
  auto into_itself = move_tree_entry(ws_, "day1", "day1/inner", std::nullopt);
  ASSERT_FALSE(into_itself);
  EXPECT_EQ(into_itself.error(), "Cannot move a directory into itself");
  auto onto_itself = move_tree_entry(ws_, "day1", "day1", std::nullopt);
  ASSERT_FALSE(onto_itself);
  EXPECT_EQ(onto_itself.error(), "Cannot move a directory into itself");

  // A blank target folder means the workspace root, and without a new name the file keeps its own.
  auto to_top = move_tree_entry(ws_, "day1/inner/b.mp4", "  ", std::nullopt);
  ASSERT_TRUE(to_top) << to_top.error();
  EXPECT_TRUE(stdfs::exists(ws_ / "b.mp4"));
  // The move above left day1/inner without media, so the tree no longer lists it, but it still
  // exists on disk and is a valid target.
  auto renamed_move = move_tree_entry(ws_, "b.mp4", "day1/inner", std::string_view(" c.mp4 "));
  ASSERT_TRUE(renamed_move) << renamed_move.error();
  EXPECT_TRUE(stdfs::exists(ws_ / "day1" / "inner" / "c.mp4"));

  // Moving onto an existing name never replaces it.
  put_clip(ws_ / "day1" / "inner" / "a.mp4");
  auto clash = move_tree_entry(ws_, "day1/a.mp4", "day1/inner", std::nullopt);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "Target path already exists for workspace entry day1/a.mp4");
  EXPECT_TRUE(stdfs::exists(ws_ / "day1" / "a.mp4"));

  // The link leads to a folder inside the workspace and is refused all the same: a target has to
  // be a real folder.
  stdfs::create_directory_symlink(ws_ / "day1", ws_ / "shortcut");
  auto through_link = move_tree_entry(ws_, "Take 1.mp4", "shortcut", std::nullopt);
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error(), "Target workspace path must point to a directory: " + (ws_ / "shortcut").string());
  auto to_file = move_tree_entry(ws_, "Take 1.mp4", "day1/a.mp4", std::nullopt);
  ASSERT_FALSE(to_file);
  EXPECT_EQ(to_file.error(), "Target workspace path must point to a directory: " + (ws_ / "day1" / "a.mp4").string());
}

TEST_F(WorkspaceTree, LinksAreRenamedAndDeletedAsLinks) {
  put_clip(outside_ / "far.mp4");
  put_clip(outside_ / "dir" / "deep.mp4");
  stdfs::create_symlink(outside_ / "far.mp4", ws_ / "link.mp4");
  stdfs::create_directory_symlink(outside_ / "dir", ws_ / "dirlink");

  auto renamed = rename_tree_entry(ws_, "link.mp4", "renamed.mp4");
  ASSERT_TRUE(renamed) << renamed.error();
  // is_symlink looks at the entry itself, so this fails if the rename had replaced the link with a
  // copy of its target.
  EXPECT_TRUE(stdfs::is_symlink(ws_ / "renamed.mp4"));
  EXPECT_TRUE(stdfs::exists(outside_ / "far.mp4"));

  // One link to a file and one to a folder; deleting the second must not empty the folder it
  // points to.
  for (const std::string name : {"renamed.mp4", "dirlink"}) {
    auto deleted = delete_tree_entry(ws_, name);
    ASSERT_TRUE(deleted) << deleted.error();
    // symlink_status does not follow links. A plain exists() would ask about the target and would
    // overlook a link left behind with its target gone.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(ws_ / name))) << name;
  }
  EXPECT_TRUE(stdfs::exists(outside_ / "far.mp4"));
  EXPECT_TRUE(stdfs::exists(outside_ / "dir" / "deep.mp4"));
}

TEST_F(WorkspaceTree, DeletingAFolderRemovesEverythingBelowButNoLinkTarget) {
  put_clip(ws_ / "day1" / "a.mp4");
  put_text(ws_ / "day1" / "notes" / "n.txt");
  put_clip(outside_ / "keep.mp4");
  // The link sits two levels down, so the recursive delete meets it on its way. Following it would
  // remove keep.mp4.
  stdfs::create_directory_symlink(outside_, ws_ / "day1" / "notes" / "out");
  put_clip(ws_ / "b.mp4");
  auto deleted = delete_tree_entry(ws_, "day1");
  ASSERT_TRUE(deleted) << deleted.error();
  // The text file goes too: deleting works on what is on disk and not on what the tree lists.
  EXPECT_FALSE(stdfs::exists(ws_ / "day1"));
  EXPECT_TRUE(stdfs::exists(outside_ / "keep.mp4"));
  EXPECT_EQ(outline(deleted->nodes), (std::vector<std::string>{"b.mp4 " + video_}));
}

TEST_F(WorkspaceTree, NodeForOnePath) {
  put_clip(ws_ / "day1" / "a.mp4");
  put_text(ws_ / "day1" / "n.txt");
  auto folder = build_tree_node_for_path(ws_, ws_ / "day1");
  // Two layers are checked: the call succeeded, and it found something to show. The second is
  // empty for paths that the tree leaves out.
  ASSERT_TRUE(folder && *folder);
  EXPECT_EQ(outline({**folder}), (std::vector<std::string>{"day1/", "day1/a.mp4 " + video_}));
  const auto partial = ws_ / "day1" / fs::partial_file_name("a", "-1.mp4");
  put_clip(partial);
  // These exist but have no node: a file that is not media, a hidden name, an unfinished export
  // and the workspace root itself. The answer is a success without a node, not an error.
  for (const auto& none : {ws_ / "day1" / "n.txt", ws_ / ".DS_Store", partial, ws_}) {
    // .DS_Store has to exist before its turn comes, because a missing path is an error, as the
    // check after the loop shows.
    put_text(ws_ / ".DS_Store");
    auto r = build_tree_node_for_path(ws_, none);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(*r) << none;
  }
  EXPECT_FALSE(build_tree_node_for_path(ws_, ws_ / "gone.mp4"));
  put_clip(outside_ / "far.mp4");
  // The path exists and is a media file, so lying outside the workspace is the one reason to
  // refuse it.
  auto outside = build_tree_node_for_path(ws_, outside_ / "far.mp4");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "Workspace path escapes the workspace root: " + (outside_ / "far.mp4").string());
}

}  // namespace
}  // namespace tamrix::files
