// Lightweight indexing of a real workspace: probe, WAV, peaks and rows for the files that qualify,
// the refusals of those that do not, the four steps per file, and a second run over the same files.
#include "indexing/lightweight_index.hpp"

#include <gtest/gtest.h>

#include "i18n/messages.hpp"
#include "index_fixtures.hpp"
#include "indexing/index_queries.hpp"
#include "workspace/media_files.hpp"

namespace tamrix::indexing {
namespace {

using testing::IndexEvents;
namespace stdfs = std::filesystem;

class LightweightIndex : public testing::RegisteredWorkspace {};

TEST_F(LightweightIndex, PreparesMediaFilesAndRecordsEveryRefusal) {
  IndexEvents events;
  const std::vector<std::string> paths{"clip.mp4",
                                       "sub",
                                       "notes.txt",
                                       "missing.mp4",
                                       "../outside/away.mp4",
                                       outside_.string() + "/away.mp4",
                                       "talk.wav",
                                       "sub/../sub/CLIP.MP4",
                                       "link.mp4"};
  auto r = create_workspace_lightweight_indexes(events, record_.id, paths);
  ASSERT_TRUE(r) << r.error();

  const std::string root = ws_.string();
  const std::vector<std::pair<std::string, std::string>> expected_failures{
      {root + "/sub", i18n::tr("rust.index.error.media_file_missing", {{"path", root + "/sub"}})},
      {root + "/notes.txt", i18n::tr("rust.index.error.unsupported_media_file", {{"path", root + "/notes.txt"}})},
      {root + "/missing.mp4", i18n::tr("rust.index.error.resolve_media_file_failed",
                                       {{"path", root + "/missing.mp4"}, {"error", "No such file or directory"}})},
      {root + "/../outside/away.mp4",
       i18n::tr("rust.index.error.media_file_outside_workspace", {{"path", (outside_ / "away.mp4").string()}})},
      {outside_.string() + "/away.mp4",
       i18n::tr("rust.index.error.media_file_outside_workspace", {{"path", (outside_ / "away.mp4").string()}})},
  };
  ASSERT_EQ(r->failures.size(), expected_failures.size());
  for (std::size_t i = 0; i < expected_failures.size(); ++i) {
    EXPECT_EQ(r->failures[i].file_path, expected_failures[i].first);
    EXPECT_EQ(r->failures[i].message, expected_failures[i].second);
  }
  EXPECT_EQ(r->discovered_count, 9);
  EXPECT_EQ(r->failed_count, 5);
  EXPECT_EQ(r->indexed_count, 4);
  // The link is its target: the same row as clip.mp4, so it counts as an update.
  EXPECT_EQ(r->created_count, 3);
  EXPECT_EQ(r->updated_count, 1);
  ASSERT_EQ(r->items.size(), 4u);
  EXPECT_EQ(r->items[0].relative_path, "clip.mp4");
  EXPECT_EQ(r->items[0].status, "created");
  ASSERT_TRUE(r->items[0].derived_audio_path);
  EXPECT_TRUE(stdfs::is_regular_file(*r->items[0].derived_audio_path));
  EXPECT_EQ(r->items[1].relative_path, "talk.wav");
  EXPECT_EQ(r->items[1].media_type, "audio");
  EXPECT_FALSE(r->items[1].derived_audio_path);
  EXPECT_EQ(r->items[2].relative_path, "sub/CLIP.MP4");
  EXPECT_EQ(r->items[3].relative_path, "clip.mp4");
  EXPECT_EQ(r->items[3].status, "updated");
  EXPECT_EQ(r->items[3].media_file_id, r->items[0].media_file_id);

  // Rows: canonical path as key, import source, MIME type from the lower-cased extension in the row
  // and in the metadata alike.
  auto c = conn();
  const auto clip = r->items[0].media_file_id;
  const auto upper = r->items[2].media_file_id;
  const auto talk = r->items[1].media_file_id;
  EXPECT_EQ(workspace::testing::text_of(c, "SELECT file_path FROM media_files WHERE id = " + std::to_string(clip)),
            root + "/clip.mp4");
  EXPECT_EQ(workspace::testing::text_of(c, "SELECT import_source FROM media_files WHERE id = " + std::to_string(upper)),
            "workspace_lightweight_index");
  EXPECT_EQ(workspace::testing::text_of(c, "SELECT mime_type FROM media_files WHERE id = " + std::to_string(upper)),
            "video/mp4");
  EXPECT_EQ(
      workspace::testing::text_of(c, "SELECT file_extension FROM media_files WHERE id = " + std::to_string(upper)),
      "mp4");
  EXPECT_EQ(meta(upper, "mime_type"), "video/mp4");
  EXPECT_EQ(meta(clip, "index_status"), "lightweight_completed");
  EXPECT_EQ(meta(clip, "index_mode"), "lightweight");
  EXPECT_EQ(meta(clip, "relative_path"), "clip.mp4");
  EXPECT_NE(meta(clip, "derived_audio_path"), "<none>");
  EXPECT_EQ(meta(talk, "derived_audio_path"), "<none>");
  EXPECT_TRUE(stdfs::is_regular_file(meta(talk, "peaks_json_path")));
  EXPECT_EQ(workspace::testing::count(c,
                                      "SELECT COUNT(*) FROM media_file_metadata WHERE value_type = 'number' AND "
                                      "metadata_key = 'duration_ms'"),
            3);

  // Four steps per file that gets through, none for a refusal; the counts as they stood.
  const auto progress = events.progress();
  std::vector<int> steps;
  for (const auto& p : progress) {
    EXPECT_EQ(p["phase"], "lightweight_indexing");
    EXPECT_EQ(p["totalSteps"], 36);
    EXPECT_TRUE(p["currentMediaType"].is_null());
    steps.push_back(p["completedSteps"].get<int>());
  }
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}));
  EXPECT_EQ(progress[0]["currentStepLabel"], "probe_media");
  EXPECT_EQ(progress[3]["currentStepLabel"], "persist_media_index");
  EXPECT_EQ(progress[3]["currentFilePath"], root + "/clip.mp4");
  EXPECT_EQ(progress[4]["indexedCount"], 1);
  EXPECT_EQ(progress[4]["failedCount"], 5);
  EXPECT_EQ(progress.back()["progressPercent"], 100);

  // The files now count as indexed for the queries.
  auto listed = list_indexed_workspace_media_paths(record_.id);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, (std::vector<std::string>{"clip.mp4", "sub/CLIP.MP4", "talk.wav"}));
}

// A video without a sound track (the watcher queues every new video) has no waveform to prepare:
// it is prepared all the same, with its sound recorded as not applicable.
TEST_F(LightweightIndex, AVideoWithoutSoundIsPreparedWithoutAWaveform) {
  stdfs::copy_file(media::testing::silent_video(), ws_ / "broll.mp4");
  IndexEvents events;
  auto r = create_workspace_lightweight_indexes(events, record_.id, {"broll.mp4"});
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->failures.empty()) << r->failures.front().message;
  ASSERT_EQ(r->items.size(), 1u);
  EXPECT_FALSE(r->items[0].derived_audio_path);
  const auto id = r->items[0].media_file_id;
  EXPECT_EQ(meta(id, "index_status"), "lightweight_completed");
  EXPECT_EQ(meta(id, "audio_index_status"), "not_applicable");
  EXPECT_EQ(meta(id, "derived_audio_path"), "<none>");
  EXPECT_EQ(meta(id, "peaks_json_path"), "<none>");
  EXPECT_EQ(events.progress().back()["progressPercent"], 100);
}

TEST_F(LightweightIndex, ASecondRunUpdatesTheSameRowsAndKeepsCurrentPeaks) {
  IndexEvents events;
  auto first = create_workspace_lightweight_indexes(events, record_.id, {"clip.mp4", "broken.mp4"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->items.size(), 1u);
  ASSERT_EQ(first->failures.size(), 1u);  // the truncated video does not probe
  EXPECT_EQ(first->failures[0].file_path, ws_.string() + "/broken.mp4");
  auto talk = create_workspace_lightweight_indexes(events, record_.id, {"talk.wav"});
  ASSERT_TRUE(talk && talk->items.size() == 1u);
  // An audio file is its own sound: unchanged, its peaks stay as they are. A video's WAV is
  // extracted anew, so its peaks follow the new WAV.
  const std::string peaks = meta(talk->items[0].media_file_id, "peaks_json_path");
  const auto written = stdfs::last_write_time(peaks);

  auto second = create_workspace_lightweight_indexes(events, record_.id, {"clip.mp4", "talk.wav"});
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->items.size(), 2u);
  EXPECT_EQ(second->items[0].status, "updated");
  EXPECT_EQ(second->updated_count, 2);
  EXPECT_EQ(second->created_count, 0);
  EXPECT_EQ(second->items[0].media_file_id, first->items[0].media_file_id);
  EXPECT_EQ(stdfs::last_write_time(peaks), written);
  auto c = conn();
  EXPECT_EQ(workspace::testing::count(c, "SELECT COUNT(*) FROM media_files"), 2);
}

// Runs `act` at the third step's report of a file: it has been read through, and nothing of it is
// written yet.
class SinkActingAtTheThirdStep final : public tamrix::testing::RecordingSink {
 public:
  explicit SinkActingAtTheThirdStep(std::function<void()> act) : act_(std::move(act)) {}
  Status emit_json_text(std::string_view event, std::string_view payload) override {
    if (++reports_ == 3) act_();
    return RecordingSink::emit_json_text(event, payload);
  }

 private:
  std::function<void()> act_;
  int reports_ = 0;
};

TEST_F(LightweightIndex, AFileMovedWhileItIsReadLeavesNoRowAtItsOldPath) {
  IndexEvents events;
  ASSERT_TRUE(create_workspace_lightweight_indexes(events, record_.id, {"clip.mp4"}));
  const std::string from = (ws_ / "clip.mp4").string();
  const std::string to = (ws_ / "sub" / "moved.mp4").string();
  // As the tree's move does it: the rows go to the new path, then the file follows.
  const auto move = [&](const std::string& a, const std::string& ra, const std::string& b, const std::string& rb) {
    auto c = conn();
    auto moved = workspace::move_media_file_paths(c, record_.id, a, b, ra, rb, 1);
    ASSERT_TRUE(moved) << moved.error();
    stdfs::rename(a, b);
  };
  SinkActingAtTheThirdStep sink([&] { move(from, "clip.mp4", to, "sub/moved.mp4"); });
  auto r = create_workspace_lightweight_indexes(sink, record_.id, {"clip.mp4"});
  ASSERT_TRUE(r) << r.error();
  {
    auto c = conn();
    EXPECT_EQ(workspace::testing::count(c, "SELECT COUNT(*) FROM media_files WHERE file_path = '" + from + "'"), 0);
  }
  // Nothing stands in the way of moving it back.
  move(to, "sub/moved.mp4", from, "clip.mp4");
  auto listed = list_indexed_workspace_media_paths(record_.id);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, std::vector<std::string>{"clip.mp4"});
  ASSERT_EQ(r->failures.size(), 1u);
  EXPECT_EQ(r->failures[0].message, i18n::tr("rust.index.error.media_file_missing", {{"path", from}}));
}

TEST_F(LightweightIndex, SetUpFailuresEndTheRunAndAnEmptyListStillChecksTheWorkspace) {
  IndexEvents events;
  auto empty = create_workspace_lightweight_indexes(events, record_.id, {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, (media::BatchIndexResult{record_.id, 0, 0, 0, 0, 0, {}, {}}));
  EXPECT_TRUE(events.progress().empty());

  EXPECT_FALSE(create_workspace_lightweight_indexes(events, record_.id + 1000, {"clip.mp4"}));

  // A workspace folder that has become a file is refused before anything is written.
  stdfs::remove_all(ws_);
  std::ofstream(ws_) << "x";
  EXPECT_FALSE(create_workspace_lightweight_indexes(events, record_.id, {"clip.mp4"}));
  EXPECT_TRUE(stdfs::is_regular_file(ws_));
}

}  // namespace
}  // namespace tamrix::indexing
