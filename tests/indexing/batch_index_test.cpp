// Full indexing of a real workspace through the commands: a video with espeak-ng speech, a tone
// video, a video named in capitals in a folder, a truncated video, a sound file, a text file, a link
// to a video, a link to a folder and a hidden folder; progress in order to 100 %; a second batch
// that retries only what did not complete or was replaced since; one named file, and the refusals of the single-file
// command.
#include "indexing/batch_index.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "i18n/messages.hpp"
#include "index_fixtures.hpp"
#include "indexing/file_index.hpp"
#include "indexing/index_queries.hpp"
#include "settings/config_store.hpp"
#include "testing/index_workspace.hpp"
#include "testing/scoped_env.hpp"

namespace tamrix::indexing {
namespace {

namespace stdfs = std::filesystem;
using testing::IndexEvents;

// Adds to the base workspace a speaking video, a video in a hidden folder and a link to a folder,
// so that one discovery meets files to list beside files to pass over.
class BatchIndex : public testing::RegisteredWorkspace {
 protected:
  void SetUp() override {
    RegisteredWorkspace::SetUp();
    vad_.emplace("ZENTIK_VAD_MODEL_PATH", TAMRIX_TEST_VAD_MODEL);
    testing::speaking_video(ws_ / "speech.mp4", make_folder("scratch"), "Good morning. This clip is indexed.", 3);
    stdfs::create_directories(ws_ / ".hidden");
    stdfs::copy_file(media::testing::video_with_audio(), ws_ / ".hidden" / "secret.mp4");
    // Were this link followed, sub/CLIP.MP4 would turn up a second time under folder-link and
    // break the exact list of names.
    stdfs::create_directory_symlink(ws_ / "sub", ws_ / "folder-link");
    app_ = settings::AppPaths::fixed(make_folder("roaming"), make_folder("local"));
    // Nothing on this machine answers the understanding or the analysis sidecars.
    ASSERT_TRUE(settings::write_config_value(app_, "settings.indexing",
                                             {{"autoVideoUnderstanding", false},
                                              {"autoAnalyzeSoundEvents", false},
                                              {"autoRecognizeSpeakerEmotions", false}}));
  }
  // Turns the events into "phase:path" strings, leaving out file_progress, whose count depends on
  // the work inside each file. The path stays as dumped JSON: no path reads as started:null, a
  // real one keeps its quotes, as in file_completed:"clip.mp4".
  std::vector<std::string> phases(IndexEvents& events) {
    std::vector<std::string> out;
    for (const auto& p : events.progress())
      if (p["phase"] != "file_progress")
        out.push_back(p["phase"].get<std::string>() + ":" + p["currentFilePath"].dump());
    return out;
  }

  settings::AppPaths app_ = settings::AppPaths::fixed({}, {});
  std::optional<tamrix::testing::ScopedEnv> vad_;
};

// Runs three batches on one workspace, each building on the rows and files the one before left:
// all videos, then the one marked failed, then the one replaced on disk. The broken file comes
// back in every batch, since it never completes.
TEST_F(BatchIndex, IndexesEveryVideoOnceAndRetriesWhatDidNotComplete) {
  auto discovered = discover_workspace_media_files(ws_);
  ASSERT_TRUE(discovered) << discovered.error();
  EXPECT_TRUE(discovered->unreadable.empty());
  std::vector<std::string> names;
  for (const auto& p : discovered->files) names.push_back(p.lexically_relative(ws_).string());
  // Comparing whole vectors fixes the order too. Six names are found but the batch below counts
  // four, as link.mp4 and talk.wav drop out in between.
  EXPECT_EQ(names,
            (std::vector<std::string>{"broken.mp4", "clip.mp4", "link.mp4", "speech.mp4", "sub/CLIP.MP4", "talk.wav"}));

  IndexEvents events;
  auto r = create_workspace_indexes(events, app_, record_.id);
  ASSERT_TRUE(r) << r.error();
  const std::string root = ws_.string();
  // The link is its target, the sound file is left to single-file indexing, the broken file fails.
  EXPECT_EQ(r->discovered_count, 4);
  EXPECT_EQ(r->indexed_count, 3);
  EXPECT_EQ(r->created_count, 3);
  EXPECT_EQ(r->failed_count, 1);
  ASSERT_EQ(r->failures.size(), 1u);
  EXPECT_EQ(r->failures[0].file_path, root + "/broken.mp4");
  EXPECT_FALSE(r->failures[0].message.empty());
  ASSERT_EQ(r->items.size(), 3u);
  // Items keep the discovery order, which lets later checks take clip.mp4 as items[0] and the
  // speech clip as items[1]. Their paths are relative, while a failure names the absolute path.
  EXPECT_EQ(r->items[0].relative_path, "clip.mp4");
  EXPECT_EQ(r->items[1].relative_path, "speech.mp4");
  EXPECT_EQ(r->items[2].relative_path, "sub/CLIP.MP4");
  EXPECT_EQ(meta(r->items[1].media_file_id, "index_status"), "completed");
  EXPECT_NE(meta(r->items[1].media_file_id, "vad_segment_count"), "0");
  EXPECT_EQ(meta(r->items[2].media_file_id, "mime_type"), "video/mp4");

  // file_started and file_failed carry the absolute path, file_completed the relative one. The
  // failure of broken.mp4 does not end the batch: clip.mp4 starts right after it.
  EXPECT_EQ(phases(events),
            (std::vector<std::string>{
                "started:null", "file_started:\"" + root + "/broken.mp4\"", "file_failed:\"" + root + "/broken.mp4\"",
                "file_started:\"" + root + "/clip.mp4\"", "file_completed:\"clip.mp4\"",
                "file_started:\"" + root + "/speech.mp4\"", "file_completed:\"speech.mp4\"",
                "file_started:\"" + root + "/sub/CLIP.MP4\"", "file_completed:\"sub/CLIP.MP4\"", "completed:null"}));
  const auto all = events.progress();
  int last = 0;
  for (const auto& p : all) {
    // Four files at 107 steps each make 428. Every event carries this total, the first one
    // included, so it is settled before any file starts.
    EXPECT_EQ(p["totalSteps"], 4 * 107);
    EXPECT_GE(p["completedSteps"].get<int>(), last) << p.dump();
    last = p["completedSteps"].get<int>();
  }
  EXPECT_EQ(all.back()["progressPercent"], 100);
  // The failed file counts with its full weight. Without it the batch would end at 3 x 107 = 321
  // steps, which is 75 %.
  EXPECT_EQ(all.back()["completedSteps"], 4 * 107);
  EXPECT_GT(all.size(), 20u);  // every file's own steps in between

  auto listed = list_indexed_workspace_media_paths(record_.id);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (std::vector<std::string>{"clip.mp4", "speech.mp4", "sub/CLIP.MP4"}));

  // A file whose index did not complete is pending again; completed files stay untouched.
  {
    auto c = conn();
    // Only the stored status changes and clip.mp4 on disk stays as it is, so its return to the
    // batch is due to the status alone.
    workspace::testing::exec_or_fail(c,
                                     "UPDATE media_file_metadata SET metadata_value = 'failed' WHERE metadata_key = "
                                     "'index_status' AND media_file_id = " +
                                         std::to_string(r->items[0].media_file_id));
  }
  IndexEvents again;
  auto second = create_workspace_indexes(again, app_, record_.id);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->discovered_count, 2);
  ASSERT_EQ(second->items.size(), 1u);
  EXPECT_EQ(second->items[0].relative_path, "clip.mp4");
  EXPECT_EQ(second->items[0].status, "updated");
  EXPECT_EQ(second->updated_count, 1);
  EXPECT_EQ(second->failed_count, 1);

  // Another file copied over an indexed one under its name is indexed anew; the rest stays.
  stdfs::copy_file(ws_ / "speech.mp4", ws_ / "sub" / "CLIP.MP4", stdfs::copy_options::overwrite_existing);
  IndexEvents third_events;
  auto third = create_workspace_indexes(third_events, app_, record_.id);
  ASSERT_TRUE(third) << third.error();
  // The replaced sub/CLIP.MP4 and broken.mp4 again; clip.mp4 completed in the second batch and is
  // no longer pending.
  EXPECT_EQ(third->discovered_count, 2);
  ASSERT_EQ(third->items.size(), 1u);
  EXPECT_EQ(third->items[0].relative_path, "sub/CLIP.MP4");
  EXPECT_EQ(third->items[0].status, "updated");
  EXPECT_EQ(meta(third->items[0].media_file_id, "file_size_bytes"),
            std::to_string(stdfs::file_size(ws_ / "speech.mp4")));
}

// Calls the batch below the command level with a send function of its own, to refuse one event.
// The batch must hand back the sender's text unchanged and send nothing more, neither file_failed
// nor completed.
TEST_F(BatchIndex, AFailedSendEndsTheBatchAtOnce) {
  auto root = stdfs::canonical(ws_);
  const auto main = workspace::resolve_workspace_database_path(root);
  std::vector<std::string> seen;
  int file_starts = 0;
  media::IndexingRunSettings off{{false, false, false}, 10};
  auto r = index_workspace_media_batch(
      {record_, root, root / "sub", *main, off, [&](const events::WorkspaceIndexProgressEvent& e) -> Status {
         // The refusal returns before push_back, so seen holds just the accepted events. The
         // counter refuses only the first start: had the batch gone on to another file, its phases
         // would land in seen and fail the comparison.
         if (e.phase == "file_started" && ++file_starts == 1) return failure(std::string("__task_execution_aborted__"));
         seen.push_back(e.phase);
         return {};
       }});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "__task_execution_aborted__");
  EXPECT_EQ(seen, std::vector<std::string>{"started"});

  // An empty folder: started and completed at 0 %.
  stdfs::create_directories(root / "empty");
  IndexEvents events;
  auto empty =
      index_workspace_media_batch({record_, root, root / "empty", *main, off, media::emit_index_progress(events)});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->discovered_count, 0);
  ASSERT_EQ(events.progress().size(), 2u);
  EXPECT_EQ(events.progress()[1]["phase"], "completed");
  // Without files there are no steps to divide by, and the percentage stays at 0 even when
  // completed.
  EXPECT_EQ(events.progress()[1]["progressPercent"], 0);
}

// Links named like videos are listed even when they lead nowhere, so each shows up as a failure of
// its own. circle and sealed have no media extension: they are neither listed nor counted as
// failures.
TEST_F(BatchIndex, LinksThatLeadNowhereAreCandidatesLikeAnyOtherFile) {
  const auto root = stdfs::canonical(ws_);
  const auto odd = root / "odd";
  stdfs::create_directories(odd);
  stdfs::copy_file(media::testing::video_with_audio(), odd / "real.mp4");
  stdfs::create_symlink(root / "nothing.mp4", odd / "gone.mp4");
  stdfs::create_symlink(odd / "loop.mov", odd / "loop.mov");
  stdfs::create_symlink(odd / "circle", odd / "circle");
  // A target that cannot be reached: the path goes through a file.
  stdfs::create_symlink(root / "notes.txt" / "inside.mp4", odd / "sealed.mp4");
  stdfs::create_symlink(root / "notes.txt" / "inside", odd / "sealed");

  auto discovered = discover_workspace_media_files(odd);
  ASSERT_TRUE(discovered) << discovered.error();
  std::vector<std::string> names;
  for (const auto& p : discovered->files) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"gone.mp4", "loop.mov", "real.mp4", "sealed.mp4"}));

  // Each of them fails alone; the real file is indexed.
  const auto main = workspace::resolve_workspace_database_path(root);
  media::IndexingRunSettings off{{false, false, false}, 10};
  IndexEvents events;
  auto r = index_workspace_media_batch({record_, root, odd, *main, off, media::emit_index_progress(events)});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->items.size(), 1u);
  EXPECT_EQ(r->items[0].relative_path, "odd/real.mp4");
  std::vector<std::string> failed;
  for (const auto& f : r->failures) failed.push_back(stdfs::path(f.file_path).filename().string());
  EXPECT_EQ(failed, (std::vector<std::string>{"gone.mp4", "loop.mov", "sealed.mp4"}));
}

// Folders nested past the system's path limit, made and removed through descriptors since no
// path can name their depths.
class DeepFolders {
 public:
  // Each folder is made relative to its parent's descriptor, which is then closed, so no call is
  // handed the full path and few descriptors are open at once. A failed open leaves fd negative
  // and ends the loop.
  DeepFolders(const stdfs::path& parent, int levels) : parent_(parent) {
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      // 200 letters fit the limit for a single name, so only the whole path grows too long. Level
      // 0 is all a, level 24 all y; the destructor relies on the first.
      const std::string name = std::string(200, static_cast<char>('a' + i % 26));
      ::mkdirat(fd, name.c_str(), 0700);
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      // A video at every level, the deepest ones past the limit.
      ::close(::openat(next, "deep.mp4", O_CREAT | O_WRONLY, 0600));
      ::close(fd);
      fd = next;
    }
    if (fd >= 0) ::close(fd);
  }
  // Begins with the name the constructor gives level 0. As a local of the test, the object goes
  // before the fixture is torn down.
  ~DeepFolders() {
    const int fd = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY);
    remove_within(fd, std::string(200, 'a'));
    ::close(fd);
  }

 private:
  // Works depth first, since AT_REMOVEDIR takes only an empty folder. One descriptor per level
  // stays open during the descent, 25 for this test.
  static void remove_within(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      // closedir closes the descriptor its stream was opened on, so the stream gets a duplicate
      // and fd stays usable for the children.
      DIR* dir = ::fdopendir(::dup(fd));
      // The names are collected and the stream closed before anything is removed, so no entry is
      // deleted under a running readdir.
      std::vector<std::pair<std::string, bool>> entries;
      while (dirent* e = dir ? ::readdir(dir) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          entries.emplace_back(e->d_name, e->d_type == DT_DIR);
      if (dir) ::closedir(dir);
      for (const auto& [child, is_dir] : entries)
        if (is_dir) remove_within(fd, child);
        else ::unlinkat(fd, child.c_str(), 0);
      ::close(fd);
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  }
  stdfs::path parent_;
};

TEST_F(BatchIndex, AnEntryPastThePathLimitIsLeftOutAndTheRestIndexed) {
  const auto root = stdfs::canonical(ws_);
  stdfs::create_directories(root / "nest");
  stdfs::copy_file(media::testing::video_with_audio(), root / "nest" / "real.mp4");
  // 4096 / 201 is a little over 20, so roughly the first twenty levels can still be named, fewer
  // under a long root. The checks therefore ask for at least one unreadable entry, not for a
  // number.
  const DeepFolders deep(root / "nest", 25);  // 25 x 201 bytes: past the 4096-byte limit

  auto discovered = discover_workspace_media_files(root / "nest");
  ASSERT_TRUE(discovered) << discovered.error();
  ASSERT_FALSE(discovered->unreadable.empty());
  for (const auto& entry : discovered->unreadable)
    EXPECT_NE(entry.message.find(std::strerror(ENAMETOOLONG)), std::string::npos) << entry.message;
  const auto& files = discovered->files;
  EXPECT_NE(std::find(files.begin(), files.end(), root / "nest" / std::string(200, 'a') / "deep.mp4"), files.end());
  EXPECT_EQ(files.back(), root / "nest" / "real.mp4");

  const auto main = workspace::resolve_workspace_database_path(root);
  media::IndexingRunSettings off{{false, false, false}, 10};
  IndexEvents events;
  auto r = index_workspace_media_batch({record_, root, root / "nest", *main, off, media::emit_index_progress(events)});
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> indexed;
  for (const auto& item : r->items) indexed.push_back(item.relative_path);
  EXPECT_NE(std::find(indexed.begin(), indexed.end(), "nest/real.mp4"), indexed.end());
  // The entries that could not be read are the batch's failures, named by their paths.
  ASSERT_GE(r->failures.size(), discovered->unreadable.size());
  // Unreadable entries lead the failures. The deep.mp4 files still within the limit are empty and
  // can add failures of their own, hence the lower bound above.
  EXPECT_EQ(r->failures.front(), discovered->unreadable.front());
  EXPECT_EQ(r->failed_count, static_cast<std::int32_t>(r->failures.size()));
}

// A second thread deletes folders during discovery, so a folder can go between being listed and
// being opened. That must not fail the walk in any of the 20 rounds.
TEST_F(BatchIndex, FoldersThatVanishWhileTheWalkRunsAreLeftOut) {
  const auto root = stdfs::canonical(ws_) / "busy";
  for (int i = 0; i < 400; ++i) stdfs::create_directories(root / ("f" + std::to_string(i)) / "inner" / "more");
  stdfs::copy_file(media::testing::video_with_audio(), root / "kept.mp4");
  std::atomic<bool> go{false};
  std::thread remover([&] {
    while (!go) std::this_thread::yield();
    for (int i = 399; i >= 0; --i) stdfs::remove_all(root / ("f" + std::to_string(i)));
  });
  go = true;
  for (int round = 0; round < 20; ++round) {
    auto discovered = discover_workspace_media_files(root);
    ASSERT_TRUE(discovered) << discovered.error();
    ASSERT_EQ(discovered->files, (std::vector<stdfs::path>{root / "kept.mp4"}));
  }
  // The thread uses root and go by reference, so it must end before they do.
  remover.join();
}

// The single-file command takes the sound file that batches leave out. One events object gathers
// the good runs, so back() means the latest of them.
TEST_F(BatchIndex, IndexesOneNamedFileOrRefusesIt) {
  IndexEvents events;
  auto audio = create_workspace_file_index(events, app_, record_.id, "talk.wav");
  ASSERT_TRUE(audio) << audio.error();
  ASSERT_EQ(audio->items.size(), 1u);
  EXPECT_EQ(audio->items[0].media_type, "audio");
  EXPECT_EQ(audio->created_count, 1);
  auto again = create_workspace_file_index(events, app_, record_.id, "sub\\CLIP.MP4");
  ASSERT_TRUE(again) << again.error();
  // Backslashes are accepted and stored as forward slashes, while the progress event keeps the
  // caller's spelling.
  EXPECT_EQ(again->items[0].relative_path, "sub/CLIP.MP4");
  const auto progress = events.progress();
  EXPECT_EQ(progress.back()["phase"], "completed");
  EXPECT_EQ(progress.back()["currentFilePath"], "sub\\CLIP.MP4");
  EXPECT_EQ(progress.back()["totalSteps"], 107);
  // Naming a completed, unchanged file indexes it again; the batch's test for pending files does
  // not apply here.
  auto updated = create_workspace_file_index(events, app_, record_.id, "talk.wav");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->updated_count, 1);

  const std::string root = ws_.string();
  // Path given and exact text expected. Relative and absolute spellings of the outside file give
  // the same message; a folder and the empty path, which means the workspace root, count as
  // missing.
  const std::vector<std::pair<std::string, std::string>> refusals{
      {"../outside/away.mp4",
       i18n::tr("rust.index.error.media_file_outside_workspace", {{"path", (outside_ / "away.mp4").string()}})},
      {outside_.string() + "/away.mp4",
       i18n::tr("rust.index.error.media_file_outside_workspace", {{"path", (outside_ / "away.mp4").string()}})},
      {"sub", i18n::tr("rust.index.error.media_file_missing", {{"path", root + "/sub"}})},
      {"", i18n::tr("rust.index.error.media_file_missing", {{"path", root}})},
      {"notes.txt", i18n::tr("rust.index.error.unsupported_media_file", {{"path", root + "/notes.txt"}})},
      {"nope.mp4", i18n::tr("rust.index.error.resolve_media_file_failed",
                            {{"path", root + "/nope.mp4"}, {"error", "No such file or directory"}})},
  };
  for (const auto& [path, text] : refusals) {
    IndexEvents none;
    auto r = create_workspace_file_index(none, app_, record_.id, path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), text) << path;
    // A refusal comes before started, unlike the failure in the pipeline below, which reports its
    // whole sequence.
    EXPECT_TRUE(none.progress().empty()) << path;
  }

  // A file the pipeline cannot index: reported, then the command fails with the pipeline's text.
  IndexEvents broken;
  auto r = create_workspace_file_index(broken, app_, record_.id, "broken.mp4");
  ASSERT_FALSE(r);
  std::vector<std::string> phases;
  for (const auto& p : broken.progress()) phases.push_back(p["phase"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"started", "file_started", "file_failed", "completed"}));
  EXPECT_EQ(broken.progress()[2]["message"], r.error());
  EXPECT_EQ(broken.progress()[2]["failedCount"], 1);
  EXPECT_EQ(broken.progress()[3]["progressPercent"], 100);
}

}  // namespace
}  // namespace tamrix::indexing
