#include "files/directory_watcher.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "records/record.hpp"
#include "support/file_names.hpp"
#include "testing/files_fixtures.hpp"

namespace tamrix::files {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using tamrix::testing::RecordingSink;
using testing::put_clip;
using testing::put_text;
using testing::TempFolder;

struct Enqueued {
  std::int32_t workspace_id;
  std::string task_type;
  std::string engine_name;
  nlohmann::json parameters;
};

// The automatic-index debounce is shortened so the tests stay quick; the mechanism is the same.
constexpr auto QUIET = 600ms;

class DirectoryWatcher : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ws_ = make_folder("work");
    outside_ = make_folder("outside");
    sink_ = std::make_shared<RecordingSink>();
    state_.emplace(
        sink_,
        [this](std::int32_t id, std::string_view type, std::string_view engine, const std::string& params) -> Status {
          {
            std::lock_guard lock(mutex_);
            enqueued_.push_back({id, std::string(type), std::string(engine), nlohmann::json::parse(params)});
          }
          cv_.notify_all();
          return {};
        },
        QUIET);
  }
  void TearDown() override { state_.reset(); }

  // The changes emitted so far, as "<changeType> <relativePath>" lines.
  std::vector<std::string> changes() {
    std::vector<std::string> out;
    for (const auto& e : sink_->events()) {
      EXPECT_EQ(e.event, "workspace-tree-changed");
      out.push_back(e.payload()["changeType"].get<std::string>() + " " +
                    e.payload()["relativePath"].get<std::string>());
    }
    return out;
  }
  bool wait_changes(std::size_t n) {
    return sink_->wait([n](const auto& events) { return events.size() >= n; });
  }
  bool wait_enqueued(std::size_t n) {
    return testing::wait_for(mutex_, cv_, [&] { return enqueued_.size() >= n; });
  }
  std::vector<std::string> enqueued_paths() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : enqueued_) out.push_back(e.parameters["relativePath"].get<std::string>());
    return out;
  }
  // A marker file whose removal is the last event: once it arrives, everything before it has too.
  void settle(const stdfs::path& root) {
    const auto before = sink_->events().size();
    put_text(root / "zz-marker.txt");
    stdfs::remove(root / "zz-marker.txt");
    ASSERT_TRUE(sink_->wait([&](const auto& events) {
      return events.size() > before && events.back().payload()["relativePath"] == "zz-marker.txt";
    }));
  }

  stdfs::path ws_, outside_;
  std::shared_ptr<RecordingSink> sink_;
  std::optional<DirectoryWatcherState> state_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Enqueued> enqueued_;
};

TEST(WatcherMapping, NotificationKindsAndIgnoredPaths) {
  using fswatch::ChangeKind;
  using fswatch::RenameForm;
  const stdfs::path root = "/nowhere/work";
  struct Case {
    fswatch::Notification n;
    std::vector<std::string> removes;  // upserts need real files; these paths do not exist
  };
  const Case cases[] = {
      {{ChangeKind::Removed, RenameForm::Both, {root / "a" / "b.mp4", root / "notes.txt"}}, {"a/b.mp4", "notes.txt"}},
      {{ChangeKind::Renamed, RenameForm::From, {root / "old.mp4"}}, {"old.mp4"}},
      {{ChangeKind::Renamed, RenameForm::Both, {root / "old.mp4", root / "new.mp4"}}, {"old.mp4"}},
      {{ChangeKind::Removed, RenameForm::Both, {root / ".git" / "x.mp4", root / "sub" / ".tamrix" / "p.mp4"}}, {}},
      {{ChangeKind::Removed, RenameForm::Both, {root / "sub" / ".DS_Store", "/elsewhere/x.mp4"}}, {}},
      // An export's partial file renamed onto its output: only the output is news.
      {{ChangeKind::Renamed, RenameForm::Both, {root / fs::partial_file_name("cut", "-1.mp4"), root / "cut.mp4"}}, {}},
      {{ChangeKind::Removed, RenameForm::Both, {root}}, {""}},  // the folder itself went away
      {{ChangeKind::Access, RenameForm::Both, {root / "a.mp4"}}, {}},
      {{ChangeKind::Renamed, RenameForm::To, {}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& change : tree_changes_for_event(7, root, c.n)) {
      EXPECT_EQ(change.change_type, "remove");
      EXPECT_EQ(change.workspace_id, 7);
      EXPECT_FALSE(change.node);
      got.push_back(change.relative_path);
    }
    EXPECT_EQ(got, c.removes);
  }
  EXPECT_TRUE(is_ignored_watch_path(root, root / "deep" / ".git" / "x.mp4"));
  EXPECT_FALSE(is_ignored_watch_path(root, root / ".GIT" / "x.mp4"));

  WorkspaceTreeNode video{.name = "a.MOV", .is_directory = false};
  WorkspaceTreeNode audio{.name = "a.wav", .is_directory = false};
  WorkspaceTreeNode folder{.name = "clips.mp4", .is_directory = true};
  EXPECT_TRUE(should_schedule_automatic_index(video, true, false));
  EXPECT_FALSE(should_schedule_automatic_index(video, false, false));  // an edit of an indexed file
  EXPECT_TRUE(should_schedule_automatic_index(video, false, true));    // a copy still writing
  EXPECT_FALSE(should_schedule_automatic_index(audio, true, true));
  EXPECT_FALSE(should_schedule_automatic_index(folder, true, true));
}

TEST_F(DirectoryWatcher, CreateRenameAndDeleteReachTheTreeAndTheIndexer) {
  ASSERT_TRUE(state_->start_workspace_watcher(1, ws_));
  ASSERT_TRUE(state_->start_workspace_watcher(1, root() / "work" / "."));  // the same root: kept
  EXPECT_EQ(state_->watched_workspaces(), std::vector<std::int32_t>{1});

  put_text(ws_ / "notes.txt");
  stdfs::remove(ws_ / "notes.txt");
  put_clip(ws_ / ".git" / "x.mp4");
  put_clip(ws_ / "sub" / ".git" / "y.mp4");
  stdfs::create_directories(ws_ / "nested" / ".tamrix");  // a workspace inside the workspace
  settle(ws_);
  put_clip(ws_ / "nested" / ".tamrix" / "previews" / "p.mp4");
  settle(ws_);
  // The text file and the ignored folders give nothing but the note's removal; "sub" appeared
  // without media, so it is not listed either.
  EXPECT_EQ(changes(), (std::vector<std::string>{"remove notes.txt", "remove zz-marker.txt", "remove zz-marker.txt"}));
  sink_->clear();

  put_clip(outside_ / "staging" / "clip.mp4");
  stdfs::rename(outside_ / "staging" / "clip.mp4", ws_ / "clip.mp4");
  ASSERT_TRUE(wait_changes(1));
  ASSERT_TRUE(wait_enqueued(1));
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(enqueued_[0].workspace_id, 1);
    EXPECT_EQ(enqueued_[0].task_type, "workspace_index");
    EXPECT_EQ(enqueued_[0].engine_name, "workspace-indexer");
    EXPECT_EQ(enqueued_[0].parameters.dump(), R"({"lightweight":true,"relativePath":"clip.mp4","workspaceId":1})");
  }
  const auto upsert = sink_->events().at(0).payload();
  EXPECT_EQ(upsert["changeType"], "upsert");
  EXPECT_EQ(upsert["node"]["absolutePath"], (ws_ / "clip.mp4").string());
  EXPECT_GT(upsert["generatedAt"].get<double>(), 0);
  sink_->clear();

  stdfs::rename(ws_ / "clip.mp4", ws_ / "take1.mp4");
  ASSERT_TRUE(wait_changes(2));
  EXPECT_EQ(changes(), (std::vector<std::string>{"remove clip.mp4", "upsert take1.mp4"}));
  ASSERT_TRUE(wait_enqueued(2));
  EXPECT_EQ(enqueued_paths(), (std::vector<std::string>{"clip.mp4", "take1.mp4"}));
  sink_->clear();

  stdfs::remove(ws_ / "take1.mp4");
  ASSERT_TRUE(wait_changes(1));
  EXPECT_EQ(changes(), std::vector<std::string>{"remove take1.mp4"});
  EXPECT_TRUE(sink_->events()[0].payload()["node"].is_null());
}

TEST_F(DirectoryWatcher, AFolderMovedInIsOneUpsertAndIndexesItsVideos) {
  put_clip(outside_ / "day1" / "a.mp4");
  put_clip(outside_ / "day1" / "b.mov");
  put_clip(outside_ / "day1" / "voice.wav", false);
  ASSERT_TRUE(state_->start_workspace_watcher(1, ws_));
  stdfs::rename(outside_ / "day1", ws_ / "day1");
  ASSERT_TRUE(wait_enqueued(2));
  EXPECT_EQ(changes(), std::vector<std::string>{"upsert day1"});
  const auto node = sink_->events()[0].payload()["node"];
  EXPECT_EQ(node["children"].size(), 3u);
  auto paths = enqueued_paths();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"day1/a.mp4", "day1/b.mov"}));

  // A folder created later is watched too, also one level further down.
  stdfs::create_directories(ws_ / "day1" / "new" / "deeper");
  put_clip(ws_ / "day1" / "new" / "deeper" / "c.mkv");
  ASSERT_TRUE(wait_enqueued(3));
  EXPECT_EQ(enqueued_paths().back(), "day1/new/deeper/c.mkv");

  // Moving it out of the workspace is a removal of the folder.
  sink_->clear();
  stdfs::rename(ws_ / "day1", outside_ / "gone");
  ASSERT_TRUE(wait_changes(1));
  EXPECT_EQ(changes(), std::vector<std::string>{"remove day1"});
}

TEST_F(DirectoryWatcher, ACopyStillWritingIsQueuedOnceAfterItGoesQuiet) {
  ASSERT_TRUE(state_->start_workspace_watcher(1, ws_));
  const auto clip = ws_ / "long.mp4";
  {
    std::ofstream out(clip, std::ios::binary);
    for (int i = 0; i < 6; ++i) {
      out << std::string(4096, 'x') << std::flush;
      std::this_thread::sleep_for(QUIET / 10);  // a slow copy: writes closer together than the quiet time
    }
  }
  ASSERT_TRUE(wait_enqueued(1));
  // The writes ended more than a quiet time ago by now; only one execution was queued.
  std::this_thread::sleep_for(QUIET * 2);
  EXPECT_EQ(enqueued_paths(), std::vector<std::string>{"long.mp4"});

  // An edit of a file that waits for nothing schedules nothing.
  std::ofstream(clip, std::ios::app) << "more";
  settle(ws_);
  std::this_thread::sleep_for(QUIET * 2);
  EXPECT_EQ(enqueued_paths().size(), 1u);
}

// What leaves before its quiet time ends is not indexed: an export's partial file (never shown
// either) renamed onto its output, a video removed, one renamed out of the workspace, and a folder
// moved away with its video. Only the finished export is queued, once.
TEST_F(DirectoryWatcher, OnlyFilesStillThereAreIndexedAndPartialFilesNeverShow) {
  ASSERT_TRUE(state_->start_workspace_watcher(1, ws_));
  const auto partial = ws_ / fs::partial_file_name("edit-1", "-1798536091264923638.mp4");
  put_clip(partial);
  std::ofstream(partial, std::ios::app) << "more";
  stdfs::rename(partial, ws_ / "edit-1.mp4");
  put_clip(ws_ / "removed.mp4");
  stdfs::remove(ws_ / "removed.mp4");
  put_clip(ws_ / "leaving.mp4");
  stdfs::rename(ws_ / "leaving.mp4", outside_ / "leaving.mp4");
  put_clip(ws_ / "day2" / "take.mp4");
  stdfs::rename(ws_ / "day2", outside_ / "day2");
  settle(ws_);
  ASSERT_TRUE(wait_enqueued(1));
  std::this_thread::sleep_for(QUIET * 2);
  EXPECT_EQ(enqueued_paths(), std::vector<std::string>{"edit-1.mp4"});
  for (const auto& change : changes()) EXPECT_EQ(change.find("partial"), std::string::npos) << change;
  EXPECT_EQ(changes().front(), "upsert edit-1.mp4");
}

TEST_F(DirectoryWatcher, WorkspacesAreWatchedApartAndStopWhenClosed) {
  const auto other = make_folder("other");
  ASSERT_TRUE(state_->start_workspace_watcher(1, ws_));
  ASSERT_TRUE(state_->start_workspace_watcher(2, other));
  put_clip(ws_ / "a.mp4");
  put_clip(other / "b.mp4");
  ASSERT_TRUE(sink_->wait([](const auto& events) {
    bool one = false, two = false;
    for (const auto& e : events) {
      one |= e.payload()["workspaceId"] == 1 && e.payload()["relativePath"] == "a.mp4";
      two |= e.payload()["workspaceId"] == 2 && e.payload()["relativePath"] == "b.mp4";
    }
    return one && two;
  }));
  for (const auto& e : sink_->events()) {
    EXPECT_EQ(e.payload()["relativePath"], e.payload()["workspaceId"] == 1 ? "a.mp4" : "b.mp4");
  }

  state_->stop_workspace_watcher(1);
  EXPECT_EQ(state_->watched_workspaces(), std::vector<std::int32_t>{2});
  state_->stop_workspace_watcher(2);
  EXPECT_TRUE(state_->watched_workspaces().empty());
  sink_->clear();
  put_clip(ws_ / "late.mp4");
  put_clip(other / "late.mp4");
  std::this_thread::sleep_for(QUIET);
  EXPECT_TRUE(sink_->events().empty());

  auto missing = state_->start_workspace_watcher(3, root() / "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to resolve workspace directory " + (root() / "gone").string() +
                                 " for watcher: No such file or directory");
}

// The workspace folder renamed away and back, then removed and made again: each time it leaves,
// one remove of the root tells the tree; a start once it is back watches it again.
TEST_F(DirectoryWatcher, TheRootLeavingIsOneRemoveAndAStartAfterItsReturnWatchesAgain) {
  const auto away = root() / "work-renamed";
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "renamed");
    put_clip(ws_ / "sub" / "a.mp4");
    ASSERT_TRUE(state_->start_workspace_watcher(1, ws_));
    settle(ws_);
    sink_->clear();
    if (remove) {
      stdfs::remove_all(ws_);
    } else {
      stdfs::rename(ws_, away);
    }
    ASSERT_TRUE(sink_->wait(
        [](const auto& events) { return !events.empty() && events.back().payload()["relativePath"] == ""; }));
    const auto got = changes();
    EXPECT_EQ(std::count(got.begin(), got.end(), "remove "), 1);
    if (!remove) stdfs::rename(away, ws_);
    if (remove) stdfs::create_directories(ws_);
    ASSERT_TRUE(state_->start_workspace_watcher(1, ws_));
    sink_->clear();
    put_clip(ws_ / "back.mp4");
    ASSERT_TRUE(sink_->wait([](const auto& events) {
      return std::any_of(events.begin(), events.end(),
                         [](const auto& e) { return e.payload()["relativePath"] == "back.mp4"; });
    }));
    stdfs::remove(ws_ / "back.mp4");
  }
}

TEST_F(DirectoryWatcher, TheNumberOfWatchedWorkspacesIsBounded) {
  std::vector<stdfs::path> folders;
  for (std::size_t i = 0; i <= MAX_WATCHED_WORKSPACES; ++i) {
    folders.push_back(make_folder("ws" + std::to_string(i)));
    ASSERT_TRUE(state_->start_workspace_watcher(static_cast<std::int32_t>(i + 1), folders.back()));
  }
  const auto watched = state_->watched_workspaces();
  EXPECT_EQ(watched.size(), MAX_WATCHED_WORKSPACES);
  EXPECT_EQ(std::count(watched.begin(), watched.end(), 1), 0);  // the longest-running one made room
}

}  // namespace
}  // namespace tamrix::files
