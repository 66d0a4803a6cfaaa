// The per-file pipeline on a real workspace: lavfi video with espeak-ng speech, speech-only audio, a
// corrupt file and links, through real ffmpeg, the speech kit's voice activity, the vectorisation's
// stand-in image model and real SQLite files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "../support/scoped_env.hpp"
#include "i18n/messages.hpp"
#include "index_workspace.hpp"
#include "indexing/file_pipeline_steps.hpp"
#include "workspace/media_files.hpp"

namespace tamrix::indexing {
namespace {

using testing::IndexWorkspace;
using testing::RecordedProgress;
namespace stdfs = std::filesystem;

constexpr const char* SENTENCE = "Good morning. This short clip checks the indexing of a workspace.";

class FilePipeline : public IndexWorkspace {
 protected:
  void SetUp() override {
    IndexWorkspace::SetUp();
    vad_.emplace("ZENTIK_VAD_MODEL_PATH", TAMRIX_TEST_VAD_MODEL);
  }

  workspace::MediaMetadata metadata(std::int64_t id) {
    auto c = conn();
    auto m = workspace::load_media_metadata(*c, id);
    EXPECT_TRUE(m) << m.error();
    return m ? *m : workspace::MediaMetadata{};
  }
  std::int64_t count(const std::string& sql, std::int64_t id) {
    auto c = conn();
    auto n = c->query_one<std::int64_t>(sql, id);
    EXPECT_TRUE(n) << n.error();
    return n ? *n : -1;
  }
  std::int64_t vector_count(const std::string& sql, std::int64_t id) {
    auto c = vector_conn();
    auto n = c->query_one<std::int64_t>(sql, id);
    EXPECT_TRUE(n) << n.error();
    return n ? *n : -1;
  }

  std::optional<tamrix::testing::ScopedEnv> vad_;
};

std::string label(std::string_view key) { return i18n::lookup_message(key); }

TEST_F(FilePipeline, IndexesVideoAndAudioWithTheirStepsInOrder) {
  struct Case {
    std::string name;
    std::string media_type;
    std::int32_t weight;
  };
  testing::speaking_video(root_ / "talk.mp4", scratch_, SENTENCE, 4);
  testing::speaking_audio(root_ / "Voice.M4A", scratch_, SENTENCE);
  for (const Case& c : {Case{"talk.mp4", "video", 107}, Case{"Voice.M4A", "audio", 6}}) {
    SCOPED_TRACE(c.name);
    RecordedProgress seen;
    auto timings = std::make_shared<IndexStepTimings>();
    Result<MediaIndexOutcome> outcome = failure(std::string("not run"));
    {
      ScopedIndexStepTimings scope(timings);
      outcome = index(request(root_ / c.name), seen, c.media_type);
    }
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_FALSE(outcome->updated);
    EXPECT_EQ(outcome->file.status, "created");
    EXPECT_EQ(outcome->file.relative_path, c.name);
    EXPECT_EQ(outcome->file.media_type, c.media_type);
    const std::int64_t id = outcome->file.media_file_id;

    // Steps never go back, the first five are the fixed points, the last is the weight at 100 %.
    ASSERT_GE(seen.events.size(), 6U);
    for (std::size_t i = 1; i < seen.events.size(); ++i) {
      EXPECT_LE(seen.events[i - 1].completed_steps, seen.events[i].completed_steps) << i;
    }
    const std::vector<std::pair<std::int32_t, std::string>> fixed = {
        {1, label("rust.index.progress.probed_media_metadata")},
        {2, label("rust.index.progress.stored_base_media_metadata")},
        {3, label("rust.index.progress.prepared_vad_audio")},
        {4, label("rust.index.progress.generated_waveform_peaks")},
        {5, label("rust.index.progress.stored_vad_segments")}};
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      EXPECT_EQ(seen.events[i].completed_steps, fixed[i].first);
      EXPECT_EQ(seen.events[i].current_step_label, fixed[i].second);
      EXPECT_EQ(seen.events[i].phase, "file_progress");
    }
    EXPECT_EQ(seen.events.back().completed_steps, c.weight);
    EXPECT_EQ(seen.events.back().progress_percent, 100);
    EXPECT_EQ(seen.events.back().current_step_label, label("rust.index.progress.finalized_media_search_index"));
    if (c.media_type == "video") {
      const auto& stored = seen.events[seen.events.size() - 2];
      EXPECT_EQ(stored.completed_steps, 106);
      EXPECT_EQ(stored.current_step_label, label("rust.index.progress.storing_video_scene_vectors"));
      const bool vectorising = std::any_of(seen.events.begin(), seen.events.end(), [](const auto& e) {
        return e.completed_steps > 5 && e.completed_steps <= 105 &&
               e.current_step_label == label("rust.index.progress.detecting_video_scene_cuts");
      });
      EXPECT_TRUE(vectorising);
      EXPECT_GT(vector_count("SELECT COUNT(*) FROM shots WHERE video_id = ?", id), 0);
    } else {
      EXPECT_EQ(seen.events.size(), 6U);
    }

    // What the file's index holds.
    const auto meta = metadata(id);
    EXPECT_EQ(meta.at("index_status"), "completed");
    EXPECT_EQ(meta.at("vad_index_status"), "completed");
    EXPECT_EQ(meta.at("relative_path"), c.name);
    const std::int64_t vads = count("SELECT COUNT(*) FROM vads WHERE video_id = ?", id);
    EXPECT_GE(vads, 1) << "espeak-ng speech finds voice activity";
    EXPECT_EQ(meta.at("vad_segment_count"), std::to_string(vads));
    EXPECT_TRUE(stdfs::is_regular_file(meta.at("derived_audio_path")));
    EXPECT_TRUE(stdfs::is_regular_file(meta.at("peaks_json_path")));
    EXPECT_EQ(outcome->file.derived_audio_path, meta.at("derived_audio_path"));
    {
      auto db = conn();
      auto row = db->query_one<std::string>(
          "SELECT file_path || '|' || import_source || '|' || file_extension || '|' || COALESCE(mime_type, '') "
          "FROM media_files WHERE id = ?",
          id);
      ASSERT_TRUE(row) << row.error();
      const std::string mime = c.media_type == "video" ? "video/mp4" : "audio/aac";
      EXPECT_EQ(*row, fs::path_text(root_ / c.name) + "|workspace_batch_index|" +
                          (c.media_type == "video" ? "mp4" : "m4a") + "|" + mime);
    }
    EXPECT_EQ(vector_count("SELECT COUNT(*) FROM media_search_documents WHERE media_file_id = ? AND document_type = 'media_file'", id), 1);

    // Every timed step finished, in the pipeline's order.
    const auto steps = timings->snapshot();
    std::vector<std::string> names;
    for (const auto& s : steps) {
      EXPECT_TRUE(s.completed) << s.step;
      names.push_back(s.step);
    }
    std::vector<std::string> expected = {"resolve_media_file",      "read_media_metadata",       "probe_media_metadata",
                                         "load_existing_media_record", "ensure_workspace_record", "upsert_media_record",
                                         "store_base_media_metadata", "extract_audio_track",     "generate_waveform_peaks",
                                         "detect_voice_activity",   "store_voice_activity_segments"};
    if (c.media_type == "video") expected.push_back("store_video_scene_vectors");
    expected.insert(expected.end(), {"update_media_search_index", "finalize_media_metadata"});
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
}  // namespace tamrix::indexing
