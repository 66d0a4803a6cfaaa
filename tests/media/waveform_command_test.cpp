// Tests media/waveform.cpp (its command) with workspace/media_files.cpp.
// get_workspace_media_waveform on a registered workspace with a real workspace database.
#include <gtest/gtest.h>

#include "media/index_layout.hpp"
#include "media/waveform.hpp"
#include "testing/media_fixtures.hpp"
#include "testing/workspace_fixtures.hpp"
#include "workspace/media_files.hpp"

namespace tamrix::media {
namespace {

namespace stdfs = std::filesystem;
using workspace::testing::TempFolder;

// Registers a workspace folder and keeps a connection to its database open. The tests insert rows
// through conn_, while the command under test gets only the workspace id and a relative path, so
// it has to find the folder and the database by itself.
class WaveformCommandTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ws_ = make_folder("ws");
    record_ = workspace::testing::registered_workspace(ws_);
    conn_.emplace(workspace::testing::open_or_die(db::workspace_database_path(ws_)));
  }

  // An indexed media row with the given metadata.
  void add_media(const std::string& relative, workspace::MediaMetadata metadata, bool with_entry = true) {
    workspace::MediaFileUpsert v;
    v.project_space_id = record_.id;
    v.file_path = relative;
    v.file_name = stdfs::path(relative).filename().string();
    v.media_type = "audio";
    v.import_source = "scan";
    auto id = workspace::upsert_media_file(*conn_, v);
    ASSERT_TRUE(id) << id.error();
    // Without this entry the metadata does not say which file it belongs to, and only the
    // file_path of the media row can match the request.
    if (with_entry) metadata["relative_path"] = relative;
    ASSERT_TRUE(workspace::replace_media_metadata(*conn_, *id, metadata, 1));
  }

  stdfs::path ws_;
  workspace::WorkspaceRecord record_;
  std::optional<db::Connection> conn_;
};

TEST_F(WaveformCommandTest, ReturnsTheStoredPeaksOfAnIndexedFile) {
  stdfs::copy_file(testing::audio_wav(), ws_ / "talk.wav");
  auto peaks = build_waveform_peaks(testing::ffmpeg_program(), ws_ / "talk.wav", index_peaks_dir(ws_), 3.0);
  ASSERT_TRUE(peaks) << peaks.error();
  add_media("talk.wav", {{"index_status", "completed"}, {"peaks_json_path", peaks->string()}});
  // This row points at a good peaks file, so its unfinished status is the only reason for the
  // command to return nothing.
  add_media("pending.wav", {{"index_status", "in_progress"}, {"peaks_json_path", peaks->string()}});
  add_media("bare.wav", {{"index_status", "lightweight_completed"}});
  add_media("row-only.wav", {{"peaks_json_path", peaks->string()}}, false);  // found by the row's own path

  auto found = get_workspace_media_waveform(record_.id, "talk.wav");
  ASSERT_TRUE(found) << found.error();
  // There are two layers to check: the outer result tells whether the command worked, the inner
  // optional whether the file has peaks.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->duration_seconds, 3.0);
  // Three seconds at 8000 Hz are 24000 samples; split over the minimum of 2000 buckets that is 12
  // samples each and exactly 2000 peaks.
  EXPECT_EQ((*found)->peaks.size(), 2000u);
  auto by_row = get_workspace_media_waveform(record_.id, "row-only.wav");
  ASSERT_TRUE(by_row && *by_row) << (by_row ? "null" : by_row.error());

  // Having no peaks is a normal answer, not an error. The names cover an unfinished index, a row
  // without a peaks path, different letter case, a path that is not in its stored form, and an
  // unknown file.
  for (const char* none : {"pending.wav", "bare.wav", "Talk.wav", "./talk.wav", "missing.wav"}) {
    auto r = get_workspace_media_waveform(record_.id, none);
    ASSERT_TRUE(r) << none << ": " << r.error();
    EXPECT_FALSE(*r) << none;
  }
}

TEST_F(WaveformCommandTest, RefusesAStoredPathOutsideTheWorkspace) {
  const stdfs::path outside = make_folder("elsewhere") / "x.peaks.json";
  // The file really exists and holds valid peaks, so the refusal can only come from its location.
  // The temporary stream closes at the end of the statement, which flushes the text before the
  // command runs.
  std::ofstream(outside) << R"({"data":[0.5]})";
  add_media("a.wav", {{"peaks_json_path", outside.string()}});
  auto r = get_workspace_media_waveform(record_.id, "a.wav");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Waveform peaks file is outside the workspace root: " + outside.string());

  // An unregistered workspace id is an error, whereas an unknown file in a known workspace gives
  // an empty result.
  auto unknown = get_workspace_media_waveform(record_.id + 100, "a.wav");
  EXPECT_FALSE(unknown);
}

}  // namespace
}  // namespace tamrix::media
