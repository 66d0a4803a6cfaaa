// The per-file pipeline on a real workspace: lavfi video with espeak-ng speech, speech-only audio, a
// corrupt file and links, through real ffmpeg, the speech kit's voice activity, the vectorisation's
// stand-in image model and real SQLite files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "analysis/sound_event_recognition.hpp"
#include "i18n/messages.hpp"
#include "indexing/file_pipeline_steps.hpp"
#include "media/index_layout.hpp"
#include "platform/embedkit/image_vision_language.hpp"
#include "speakers/emotion_sidecar.hpp"
#include "testing/index_workspace.hpp"
#include "testing/scoped_env.hpp"
#include "workspace/media_files.hpp"

namespace tamrix::indexing {
namespace {

using testing::IndexWorkspace;
using testing::RecordedProgress;
namespace stdfs = std::filesystem;

constexpr const char* SENTENCE = "Good morning. This short clip checks the indexing of a workspace.";

// Checks what a run left behind by reading it back from the databases and the disk, not just from
// its outcome. Each helper opens a fresh connection, so it sees only what the run has committed.
class FilePipeline : public IndexWorkspace {
 protected:
  void SetUp() override {
    IndexWorkspace::SetUp();
    vad_.emplace("ZENTIK_VAD_MODEL_PATH", TAMRIX_TEST_VAD_MODEL);
  }

  // A failed load fails the test and gives an empty map; at() on it then throws instead of
  // yielding a value that could pass.
  workspace::MediaMetadata metadata(std::int64_t id) {
    auto c = conn();
    auto m = workspace::load_media_metadata(*c, id);
    EXPECT_TRUE(m) << m.error();
    return m ? *m : workspace::MediaMetadata{};
  }
  // The query must have exactly one parameter; callers that count a whole table write "id >= ?"
  // and pass 0. A failed query gives -1, which no COUNT returns, so it cannot pass for an empty
  // table.
  std::int64_t count(const std::string& sql, std::int64_t id) {
    auto c = conn();
    auto n = c->query_one<std::int64_t>(sql, id);
    EXPECT_TRUE(n) << n.error();
    return n ? *n : -1;
  }
  // The same contract for the vector database, which holds the shots, keyframes and search
  // documents apart from the main tables.
  std::int64_t vector_count(const std::string& sql, std::int64_t id) {
    auto c = vector_conn();
    auto n = c->query_one<std::int64_t>(sql, id);
    EXPECT_TRUE(n) << n.error();
    return n ? *n : -1;
  }

  std::optional<tamrix::testing::ScopedEnv> vad_;
};

std::string label(std::string_view key) { return i18n::lookup_message(key); }

// Sends a video and a sound file through the same checks. Both share steps 1 to 5; the video then
// has its picture work up to 106, and each ends on its own weight.
TEST_F(FilePipeline, IndexesVideoAndAudioWithTheirStepsInOrder) {
  struct Case {
    std::string name;
    std::string media_type;
    // The step count of a finished file. Sound needs the five fixed steps and the final one, 6; a
    // video adds 100 for vectorising and one for storing the vectors, 107.
    std::int32_t weight;
  };
  testing::speaking_video(root_ / "talk.mp4", scratch_, SENTENCE, 4);
  // The capitals must survive in relative_path, while the stored extension and MIME type come out
  // in lower case.
  testing::speaking_audio(root_ / "Voice.M4A", scratch_, SENTENCE);
  for (const Case& c : {Case{"talk.mp4", "video", 107}, Case{"Voice.M4A", "audio", 6}}) {
    SCOPED_TRACE(c.name);
    RecordedProgress seen;
    auto timings = std::make_shared<IndexStepTimings>();
    // Starts as a failure, so an outcome that was never assigned cannot pass.
    Result<MediaIndexOutcome> outcome = failure(std::string("not run"));
    {
      // Steps are recorded while this object lives, and the block ends it before the snapshot is
      // read.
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
      // At least six events were required above, so the last but one exists. It is the storing
      // step, straight before the final one.
      const auto& stored = seen.events[seen.events.size() - 2];
      EXPECT_EQ(stored.completed_steps, 106);
      EXPECT_EQ(stored.current_step_label, label("rust.index.progress.storing_video_scene_vectors"));
      // The number of vectorising events is not fixed, so one with the scene-cut label between
      // steps 6 and 105 is enough.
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
    // An upper-case extension carries the same facts as a lower-case one.
    EXPECT_EQ(meta.at("file_extension"), c.media_type == "video" ? "mp4" : "m4a");
    EXPECT_EQ(meta.at("mime_type"), c.media_type == "video" ? "video/mp4" : "audio/aac");
    const std::int64_t vads = count("SELECT COUNT(*) FROM vads WHERE video_id = ?", id);
    EXPECT_GE(vads, 1) << "espeak-ng speech finds voice activity";
    EXPECT_EQ(meta.at("vad_segment_count"), std::to_string(vads));
    EXPECT_TRUE(stdfs::is_regular_file(meta.at("derived_audio_path")));
    EXPECT_TRUE(stdfs::is_regular_file(meta.at("peaks_json_path")));
    EXPECT_EQ(outcome->file.derived_audio_path, meta.at("derived_audio_path"));
    {
      auto db = conn();
      // Joined into one string, four columns need one comparison. COALESCE is there because
      // joining NULL with || gives NULL for the whole text.
      auto row = db->query_one<std::string>(
          "SELECT file_path || '|' || import_source || '|' || file_extension || '|' || COALESCE(mime_type, '') "
          "FROM media_files WHERE id = ?",
          id);
      ASSERT_TRUE(row) << row.error();
      const std::string mime = c.media_type == "video" ? "video/mp4" : "audio/aac";
      EXPECT_EQ(*row, fs::path_text(root_ / c.name) + "|workspace_batch_index|" +
                          (c.media_type == "video" ? "mp4" : "m4a") + "|" + mime);
    }
    EXPECT_EQ(
        vector_count(
            "SELECT COUNT(*) FROM media_search_documents WHERE media_file_id = ? AND document_type = 'media_file'", id),
        1);

    // Every timed step finished, in the pipeline's order.
    const auto steps = timings->snapshot();
    std::vector<std::string> names;
    for (const auto& s : steps) {
      EXPECT_TRUE(s.completed) << s.step;
      names.push_back(s.step);
    }
    // The whole list is compared, so a step added, dropped or moved fails the test. The video's
    // extra step comes after the voice activity is stored and before the search index is updated.
    std::vector<std::string> expected = {
        "resolve_media_file",         "read_media_metadata",          "probe_media_metadata",
        "load_existing_media_record", "ensure_workspace_record",      "upsert_media_record",
        "store_base_media_metadata",  "extract_audio_track",          "generate_waveform_peaks",
        "detect_voice_activity",      "store_voice_activity_segments"};
    if (c.media_type == "video") expected.push_back("store_video_scene_vectors");
    expected.insert(expected.end(), {"update_media_search_index", "finalize_media_metadata"});
    EXPECT_EQ(names, expected);
  }
}

// Bytes and modification time of a derived file, to see whether a run replaced it.
std::pair<std::string, stdfs::file_time_type> snapshot(const stdfs::path& p) {
  // An unreadable file fails the test and counts as empty. With the time beside the bytes, a
  // rewrite with equal content is noticed as well.
  auto bytes = fs::read_file(p);
  EXPECT_TRUE(bytes) << bytes.error();
  return {bytes ? *bytes : std::string(), stdfs::last_write_time(p)};
}

// Longer speech replaces the source under the same path. The run must reuse the media row and its
// id, yet renew the audio, the peaks, the segments and the facts that describe them.
TEST_F(FilePipeline, ReindexAfterTheSourceChangedRefreshesEveryDerivedFile) {
  const auto file = root_ / "voice.m4a";
  testing::speaking_audio(file, scratch_, "One two three.");
  RecordedProgress first;
  auto created = index(request(file), first, "audio");
  ASSERT_TRUE(created) << created.error();
  const std::int64_t id = created->file.media_file_id;
  const auto before = metadata(id);
  const auto wav = snapshot(before.at("derived_audio_path"));

  testing::speaking_audio(file, scratch_, std::string(SENTENCE) + " " + SENTENCE);
  RecordedProgress second;
  auto updated = index(request(file), second, "audio");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_TRUE(updated->updated);
  EXPECT_EQ(updated->file.status, "updated");
  EXPECT_EQ(updated->file.media_file_id, id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_files WHERE id >= ?", 0), 1);

  const auto after = metadata(id);
  EXPECT_EQ(after.at("index_status"), "completed");
  EXPECT_NE(after.at("file_size_bytes"), before.at("file_size_bytes"));
  EXPECT_GT(std::stoll(after.at("duration_ms")), std::stoll(before.at("duration_ms")));
  EXPECT_NE(snapshot(after.at("derived_audio_path")).first, wav.first);
  EXPECT_EQ(after.at("vad_segment_count"), std::to_string(count("SELECT COUNT(*) FROM vads WHERE video_id = ?", id)));
  auto peaks = fs::read_file(after.at("peaks_json_path"));
  ASSERT_TRUE(peaks);
  // The peaks hold the duration in seconds, the metadata in milliseconds: 5300 / 1000 is 5 in
  // whole numbers, and the search for "duration":5 also matches 5.3.
  EXPECT_NE(peaks->find("\"duration\":" + std::to_string(std::stoll(after.at("duration_ms")) / 1000)),
            std::string::npos)
      << "the peaks follow the new, longer audio";
  // No temporary WAV is left beside the derived one.
  std::size_t wavs = 0;
  for (const auto& e : stdfs::directory_iterator(stdfs::path(after.at("derived_audio_path")).parent_path())) {
    wavs += e.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(wavs, 1U);
}

// Breaks two runs over one good index, first through the ffmpeg program, then through a refused
// report. After each the derived data must be as before, and only a later good run may bring the
// status back to completed.
TEST_F(FilePipeline, AFailedReindexKeepsThePreviousIndexAndIsNotCompleted) {
  const auto file = root_ / "talk.mp4";
  testing::speaking_video(file, scratch_, SENTENCE, 3);
  RecordedProgress first;
  auto created = index(request(file), first, "video");
  ASSERT_TRUE(created) << created.error();
  const std::int64_t id = created->file.media_file_id;
  const auto before = metadata(id);
  const auto wav = snapshot(before.at("derived_audio_path"));
  const std::int64_t vads = count("SELECT COUNT(*) FROM vads WHERE video_id = ?", id);
  const std::int64_t shots = vector_count("SELECT COUNT(*) FROM shots WHERE video_id = ?", id);

  struct Case {
    std::string what;
    stdfs::path ffmpeg;
    std::optional<std::int32_t> fail_at;
    std::string error_starts;
    std::string failed_step;  // the last timing, recorded as not completed; empty for a failed report
  };
  // /bin/false fails whatever it is asked, yet the error appears only at extract_audio_track: the
  // steps before it do not need this program to succeed. In the second case the refusal comes at
  // step 2, after the base metadata is stored.
  const std::vector<Case> cases = {
      {"ffmpeg fails on the sound track, so no audio can be extracted", "/bin/false", std::nullopt,
       i18n::tr("rust.index.error.ffmpeg_audio_extraction_failed", {{"path", fs::path_text(file)}, {"error", ""}}),
       "extract_audio_track"},
      {"the run was aborted after its base metadata", testing::ffmpeg_program(), 2, "__task_execution_aborted__", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedProgress seen;
    seen.fail_at = c.fail_at;
    auto timings = std::make_shared<IndexStepTimings>();
    // Starts as a success, the reverse of the tests that expect one, so a run that never happened
    // cannot pass for the failure.
    Result<MediaIndexOutcome> failed = MediaIndexOutcome{};
    {
      ScopedIndexStepTimings scope(timings);
      MediaIndexRequest r = request(file);
      r.ffmpeg_path = c.ffmpeg;
      failed = index(r, seen, "video");
    }
    ASSERT_FALSE(failed);
    // rfind from position 0 can match only at the start, so this asks whether the text begins with
    // error_starts.
    EXPECT_EQ(failed.error().rfind(c.error_starts, 0), 0U) << failed.error();
    const auto steps = timings->snapshot();
    ASSERT_FALSE(steps.empty());
    if (!c.failed_step.empty()) {
      EXPECT_EQ(steps.back().step, c.failed_step);
      EXPECT_FALSE(steps.back().completed);
    } else {
      // A report is sent between the timed steps, so refusing it leaves the last step recorded as
      // completed.
      EXPECT_TRUE(steps.back().completed);
    }

    // The previous index is whole: derived audio, voice activity, shots and the analysis keys...
    const auto after = metadata(id);
    // The derived WAV has the same bytes and the same time, so the failed run did not write to it.
    EXPECT_EQ(snapshot(before.at("derived_audio_path")), wav);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vads WHERE video_id = ?", id), vads);
    EXPECT_EQ(vector_count("SELECT COUNT(*) FROM shots WHERE video_id = ?", id), shots);
    for (const char* key : {"derived_audio_path", "peaks_json_path", "vad_segment_count", "vad_index_status"}) {
      EXPECT_EQ(after.at(key), before.at(key)) << key;
    }
    // ...but the file no longer counts as indexed, so the next batch takes it again.
    EXPECT_EQ(after.at("index_status"), "in_progress");
    auto db = conn();
    auto listed = workspace::load_indexed_media_asset(*db, WORKSPACE_ID, "talk.mp4");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_FALSE(listed->has_value());
  }

  // No clean-up in between: a plain run over the rows of two failed ones must be enough.
  RecordedProgress again;
  auto repaired = index(request(file), again, "video");
  ASSERT_TRUE(repaired) << repaired.error();
  EXPECT_EQ(metadata(id).at("index_status"), "completed");
}

// A video without a sound track (B-roll, a screen recording) is indexed for its picture: the audio
// steps, the analyses the switches ask for included, are recorded as not applicable, not failed. A
// source that lost its sound since its last index loses the voice activity and derived audio of it.
TEST_F(FilePipeline, AVideoWithoutSoundIsIndexedForItsPictureAlone) {
  const auto file = root_ / "talk.mp4";
  // Indexed with speech first, so that there are rows and files whose removal can be seen.
  testing::speaking_video(file, scratch_, SENTENCE, 3);
  RecordedProgress first;
  auto created = index(request(file), first, "video");
  ASSERT_TRUE(created) << created.error();
  const std::int64_t id = created->file.media_file_id;
  ASSERT_GE(count("SELECT COUNT(*) FROM vads WHERE video_id = ?", id), 1);

  testing::silent_video(file);
  MediaIndexRequest r = request(file);
  // Nothing answers these analyses here: had they run on the silent file, it would have failed.
  r.auto_analyze_sound_events = true;
  r.auto_recognize_speaker_emotions = true;
  RecordedProgress seen;
  auto timings = std::make_shared<IndexStepTimings>();
  Result<MediaIndexOutcome> reindexed = failure(std::string("not run"));
  {
    ScopedIndexStepTimings scope(timings);
    reindexed = index(r, seen, "video");
  }
  ASSERT_TRUE(reindexed) << reindexed.error();
  EXPECT_TRUE(reindexed->updated);
  EXPECT_FALSE(reindexed->file.derived_audio_path.has_value());

  const auto meta = metadata(id);
  EXPECT_EQ(meta.at("index_status"), "completed");
  EXPECT_EQ(meta.at("audio_index_status"), "not_applicable");
  EXPECT_EQ(meta.at("vad_index_status"), "not_applicable");
  // These keys must be gone, not zero. A silent sound track is a different case: it was analysed
  // and stores counts of "0", as the sidecar test shows with quiet.m4a.
  for (const char* key : {"derived_audio_path", "peaks_json_path", "vad_segment_count", "sound_event_count",
                          "emotion_vad_count", "audio_codec"}) {
    EXPECT_FALSE(meta.contains(key)) << key;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM vads WHERE video_id = ?", id), 0);
  EXPECT_GT(vector_count("SELECT COUNT(*) FROM shots WHERE video_id = ?", id), 0);
  EXPECT_GT(vector_count("SELECT COUNT(*) FROM keyframes WHERE video_id = ?", id), 0);
  auto db = conn();
  auto listed = workspace::load_indexed_media_asset(*db, WORKSPACE_ID, "talk.mp4");
  ASSERT_TRUE(listed && listed->has_value());

  // No audio step ran or reported; the steps go 1, 2, the picture's, then the file's weight.
  for (const auto& s : timings->snapshot()) {
    EXPECT_TRUE(s.completed) << s.step;
    EXPECT_NE(s.step, "extract_audio_track");
    EXPECT_NE(s.step, "detect_voice_activity");
  }
  ASSERT_GE(seen.events.size(), 4U);
  EXPECT_EQ(seen.events[0].completed_steps, 1);
  EXPECT_EQ(seen.events[1].completed_steps, 2);
  for (const auto& e : seen.events) {
    EXPECT_NE(e.current_step_label, label("rust.index.progress.prepared_vad_audio"));
    EXPECT_NE(e.current_step_label, label("rust.index.progress.stored_vad_segments"));
  }
  // The weight follows from the switches, not from the sound: the skipped audio steps are still
  // counted, and the last event covers them in one jump.
  EXPECT_EQ(seen.events.back().completed_steps, media::index_step_weight("video", r.switches()));
  EXPECT_EQ(seen.events.back().progress_percent, 100);
}

// A video's audio chain runs while its frames are read: a run stopped during the audio chain ends
// with the stop's own text, reports nothing of the vectorisation (not even in the log: the reading
// did not fail of itself) and saves no picture.
TEST_F(FilePipeline, AVideoStoppedDuringItsAudioChainStopsTheReadingToo) {
  const auto file = root_ / "talk.mp4";
  testing::speaking_video(file, scratch_, SENTENCE, 3);
  // Step 3 is the first report of the audio chain and step 5 its last, so the reading is stopped
  // both early and late.
  for (const std::int32_t step : {3, 5}) {
    SCOPED_TRACE(step);
    RecordedProgress seen;
    seen.fail_at = step;
    auto timings = std::make_shared<IndexStepTimings>();
    Result<MediaIndexOutcome> stopped = MediaIndexOutcome{};
    ::testing::internal::CaptureStdout();
    {
      ScopedIndexStepTimings scope(timings);
      stopped = index(request(file), seen, "video");
    }
    // Output still in the stdio buffer would miss the capture, and the search for the warning
    // below would then pass without reason.
    std::fflush(stdout);
    const std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "__task_execution_aborted__");
    EXPECT_EQ(log.find("Video vectorization stopped before completion"), std::string::npos) << log;
    // The refused event is not recorded: refusing step 3 leaves events 1 and 2, refusing step 5
    // leaves 1 to 4. Nothing of the vectorisation may stand between them.
    ASSERT_EQ(seen.events.size(), static_cast<std::size_t>(step - 1));
    for (std::size_t i = 0; i < seen.events.size(); ++i) {
      EXPECT_EQ(seen.events[i].completed_steps, static_cast<std::int32_t>(i + 1));
    }
    for (const auto& s : timings->snapshot()) EXPECT_NE(s.step, "store_video_scene_vectors");
    // The first file of a fresh workspace gets id 1; a stopped run returns no outcome to read it
    // from.
    const auto frames = media::video_shots_dir(root_, 1, file);
    std::size_t pictures = 0;
    // With an error code, a folder that does not exist gives an empty walk instead of an
    // exception, and counts as no pictures.
    std::error_code ec;
    for (const auto& e : stdfs::recursive_directory_iterator(frames, ec)) pictures += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(pictures, 0U);
    EXPECT_EQ(vector_count("SELECT COUNT(*) FROM shots WHERE video_id = ?", 1), 0);
  }
}

// Each case must leave no event and no row, so a refusal comes before step 1 is reported and
// before anything is stored.
TEST_F(FilePipeline, RefusesWhatItCannotIndexBeforeWritingAnything) {
  testing::speaking_audio(root_ / "voice.m4a", scratch_, "Hello there.");
  // The name passes for a video and the bytes do not, so this one is refused only when its content
  // is read.
  std::ofstream(root_ / "broken.mp4", std::ios::binary) << std::string(4096, '\x5a');
  std::ofstream(root_ / "notes.txt") << "not media";
  std::ofstream(root_ / "README") << "no extension";
  std::ofstream(scratch_ / "outside.m4a") << "elsewhere";
  // The link lies inside the workspace but its target does not; the target decides, and the
  // message names it.
  stdfs::create_symlink(scratch_ / "outside.m4a", root_ / "escape.m4a");
  stdfs::create_symlink(root_ / "voice.m4a", root_ / "alias.m4a");

  struct Case {
    std::string name;
    std::string error;  // the whole text, or its start when `prefix`
    // True where the text ends in an error from elsewhere. broken.mp4 has an empty start, which
    // matches anything, so for it only the check for a non-empty text counts.
    bool prefix;
  };
  const auto path_of = [&](const std::string& n) { return fs::path_text(root_ / n); };
  const std::vector<Case> cases = {
      {"notes.txt", i18n::tr("rust.index.error.unsupported_media_file", {{"path", path_of("notes.txt")}}), false},
      {"README", i18n::tr("rust.index.error.unsupported_media_file", {{"path", path_of("README")}}), false},
      {"missing.mp4",
       i18n::tr("rust.index.error.resolve_media_file_failed", {{"path", path_of("missing.mp4")}, {"error", ""}}), true},
      {"escape.m4a",
       i18n::tr("rust.index.error.derive_relative_path_failed",
                {{"path", fs::path_text(scratch_ / "outside.m4a")}, {"error", "prefix not found"}}),
       false},
      {"broken.mp4", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedProgress seen;
    auto refused = index(request(root_ / c.name), seen, "video");
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
    if (c.prefix) {
      EXPECT_EQ(refused.error().rfind(c.error, 0), 0U) << refused.error();
    } else {
      EXPECT_EQ(refused.error(), c.error);
    }
    EXPECT_TRUE(seen.events.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_files WHERE id >= ?", 0), 0);
  }

  // A link inside the workspace indexes the file it leads to, under that file's own path.
  RecordedProgress seen;
  // Comes after the refusals because it writes the first row, and they expect an empty table.
  auto linked = index(request(root_ / "alias.m4a"), seen, "audio");
  ASSERT_TRUE(linked) << linked.error();
  EXPECT_EQ(linked->file.relative_path, "voice.m4a");
}

// Moved away once it was probed, before any of its rows is written: no row is left at a path
// where nothing is, which would keep the file from being moved back.
TEST_F(FilePipeline, AFileMovedAfterItsProbeLeavesNoRowAtItsOldPath) {
  testing::speaking_audio(root_ / "voice.m4a", scratch_, "Hello there.");
  RecordedProgress seen;
  // Step 1 is reported after the probe and step 2 after the base metadata is stored, so the move
  // falls exactly between probe and rows.
  seen.on_report = [&](std::int32_t step) {
    if (step == 1) stdfs::rename(root_ / "voice.m4a", root_ / "moved.m4a");
  };
  auto refused = index(request(root_ / "voice.m4a"), seen, "audio");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            i18n::tr("rust.index.error.media_file_missing", {{"path", fs::path_text(root_ / "voice.m4a")}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_files WHERE id >= ?", 0), 0);
}

// One fake program stands in for both sidecars and logs what it is asked. Three runs follow:
// speech with both analyses, a silent track, and a report refused inside an analysis.
TEST_F(FilePipeline, RunsTheAudioAnalysesThroughTheSidecars) {
  const stdfs::path fake = stdfs::path(TAMRIX_SOURCE_DIR) / "tests/sidecar/fake_sidecar.py";
  for (const char* name : {"ced-base.onnx", "er.onnx"}) std::ofstream(scratch_ / name) << "model";
  tamrix::testing::ScopedEnv sound_model("TAMRIX_SOUNDEVENTS_MODEL", (scratch_ / "ced-base.onnx").string());
  tamrix::testing::ScopedEnv emotion_model("TAMRIX_WAV2VEC2_SUPERB_ER_MODEL", (scratch_ / "er.onnx").string());
  const auto requests = scratch_ / "requests.log";
  tamrix::testing::ScopedEnv log("FAKE_SIDECAR_LOG", requests.string());
  analysis::SoundEventSidecarClient sound{fake, std::chrono::seconds(20)};
  speakers::EmotionSidecarClient emotion{fake, std::chrono::seconds(20)};

  const auto file = root_ / "voice.m4a";
  testing::speaking_audio(file, scratch_, SENTENCE);
  // The fake answers with the events written beside the WAV it is asked about; speech is left out,
  // and the laughter is kept but falls below its label's threshold in the store.
  const auto wav = media::derived_audio_file_path(root_, 1, file);
  // The answer must be in place before the run, when the WAV does not exist yet. Its path is
  // worked out for id 1, and the ASSERT after the run confirms that id.
  stdfs::create_directories(wav.parent_path());
  std::ofstream(wav.string() + ".events.json")
      << R"([{"startTime":1,"endTime":2,"eventId":"/m/028ght","eventIndex":67,"label":"Applause","confidence":0.9},
            {"startTime":0,"endTime":3,"eventId":"/m/09x0r","eventIndex":0,"label":"Speech","confidence":0.99},
            {"startTime":2,"endTime":3,"eventId":"/m/01j3sz","eventIndex":16,"label":"Laughter","confidence":0.3}])";

  // The request takes the two clients by address, so they must outlive the runs made with it.
  const auto request_with_analyses = [&](const stdfs::path& media) {
    auto with = request(media);
    with.auto_analyze_sound_events = true;
    with.auto_recognize_speaker_emotions = true;
    with.sidecars = {&sound, &emotion};
    return with;
  };
  const auto r = request_with_analyses(file);
  RecordedProgress seen;
  auto indexed = index(r, seen, "audio");
  ASSERT_TRUE(indexed) << indexed.error();
  ASSERT_EQ(indexed->file.media_file_id, 1);
  std::vector<std::int32_t> steps;
  for (const auto& e : seen.events) steps.push_back(e.completed_steps);
  // After the five fixed steps each analysis gets 100: sound events 6 to 105, emotions 106 to 205,
  // then the final step, 6 + 200 = 206. The same inner values show in both blocks: 10 and 110 are
  // 5 into theirs, 100 and 200 are 95.
  EXPECT_EQ(steps, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 10, 20, 100, 103, 105, 110, 120, 200, 205, 206}));
  EXPECT_EQ(seen.events[5].current_step_label, label("rust.soundevents.progress.loading_audio"));
  // Entry 12 is step 200, the report for the last segment, so current and total are the same
  // number.
  EXPECT_EQ(seen.events[12].current_step_label,
            i18n::tr("rust.emotion.progress.analyzing_segment", {{"current", metadata(1).at("vad_segment_count")},
                                                                 {"total", metadata(1).at("vad_segment_count")}}));
  const auto meta = metadata(1);
  EXPECT_EQ(meta.at("sound_event_count"), "2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM soundevents WHERE video_id = ?", 1), 1);
  EXPECT_EQ(meta.at("emotion_vad_count"), meta.at("vad_segment_count"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vads WHERE video_id = ? AND emotion = 'hap'", 1),
            std::stoll(meta.at("vad_segment_count")));

  // Without speech there is nothing to ask about emotions: no request, a zero count, the sound
  // events still run.
  const auto quiet = root_ / "quiet.m4a";
  // The file has a sound track with two seconds of silence, so the audio steps apply but find no
  // speech.
  testing::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "2", "-c:a", "aac", quiet.string()});
  RecordedProgress silent;
  auto hushed = index(request_with_analyses(quiet), silent, "audio");
  ASSERT_TRUE(hushed) << hushed.error();
  steps.clear();
  for (const auto& e : silent.events) steps.push_back(e.completed_steps);
  // The emotion block shrinks to its end, from 105 straight to 205, so the final step is still
  // 206.
  EXPECT_EQ(steps, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 10, 20, 100, 103, 105, 205, 206}));
  EXPECT_EQ(silent.events[10].current_step_label, label("rust.emotion.progress.empty_vads"));
  const auto quiet_meta = metadata(hushed->file.media_file_id);
  EXPECT_EQ(quiet_meta.at("vad_segment_count"), "0");
  EXPECT_EQ(quiet_meta.at("emotion_vad_count"), "0");
  EXPECT_EQ(quiet_meta.at("sound_event_count"), "0");
  auto logged = fs::read_file(requests);
  ASSERT_TRUE(logged) << logged.error();
  const std::string asked_for =
      "request " + fs::path_text(media::derived_audio_file_path(root_, hushed->file.media_file_id, quiet));
  std::size_t asked = 0;
  // Searching on from one past each hit counts every request for this WAV. The one allowed is for
  // the sound events; a second would be for emotions.
  for (auto at = logged->find(asked_for); at != std::string::npos; at = logged->find(asked_for, at + 1)) ++asked;
  EXPECT_EQ(asked, 1U) << *logged;

  // A report that fails inside an analysis lets the analysis finish, then fails the file with its text.
  RecordedProgress refused;
  refused.fail_at = 10;
  auto failed = index(r, refused, "audio");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "__task_execution_aborted__");
  EXPECT_EQ(metadata(1).at("index_status"), "in_progress");
}

// The vision-language back-end of the understanding: one scripted reply, or a failure when none.
class ScriptedDescriber final : public embedkit::VisionLanguageBackend {
 public:
  explicit ScriptedDescriber(std::optional<std::string> reply) : reply_(std::move(reply)) {}
  // Notes the number of frames before it answers, so the count is there for a failed reply too.
  // The error is set only with an empty reply and ends up in the file's message.
  std::optional<std::string> describe(const embedkit::DescribeRequest& request, std::string& error) override {
    frames = request.frames.size();
    if (!reply_) error = "scripted failure";
    return reply_;
  }
  std::size_t frames = 0;

 private:
  std::optional<std::string> reply_;
};

TEST_F(FilePipeline, UnderstandsAVideoWhenSwitchedOn) {
  const auto model = scratch_ / "LFM2.5-VL-3B-Q4_K_M.gguf";
  std::ofstream(model) << "weights";
  std::ofstream(scratch_ / "mmproj-LFM2.5-VL-3B-Q8_0.gguf") << "projector";
  tamrix::testing::ScopedEnv vl_model("LFM25VL_MODEL", model.string());
  const auto file = root_ / "talk.mp4";
  testing::speaking_video(file, scratch_, SENTENCE, 3);
  auto r = request(file);
  r.auto_video_understanding = true;

  auto describer = std::make_shared<ScriptedDescriber>(
      R"({"summary":"A test pattern","content_type":"vlog","categories":["travel"],"scenes":["street"]})");
  // The back-end is shared by the whole process and stays set until replaced, so the test has to
  // reset it at the end.
  embedkit::set_vision_language_backend(describer);
  RecordedProgress seen;
  auto indexed = index(r, seen, "video");
  ASSERT_TRUE(indexed) << indexed.error();
  const std::int64_t id = indexed->file.media_file_id;
  EXPECT_GE(describer->frames, 1U);
  EXPECT_LE(describer->frames, 10U);
  std::vector<std::int32_t> tail;
  for (const auto& e : seen.events) {
    // Steps up to 106 are the same as without the switch. Understanding takes 107 to 130, and the
    // final step moves from 107 to 131.
    if (e.completed_steps > 106) {
      tail.push_back(e.completed_steps);
      EXPECT_TRUE(e.completed_steps == 131 || e.current_step_label == label("rust.index.progress.understanding_video"));
    }
  }
  ASSERT_FALSE(tail.empty());
  EXPECT_GE(tail.front(), 107);
  EXPECT_EQ(tail.back(), 131);
  {
    auto db = conn();
    // The code is found through content_type_id, so the reply's word was turned into a reference
    // to a known type. A failed query becomes "?" and cannot match.
    EXPECT_EQ(db->query_one<std::string>("SELECT summary || '|' || (SELECT code FROM content_types WHERE "
                                         "content_types.id = content_type_id) FROM media_files WHERE id = ?",
                                         id)
                  .value_or("?"),
              "A test pattern|vlog");
  }

  // A failed understanding fails the file and keeps the earlier summary.
  embedkit::set_vision_language_backend(std::make_shared<ScriptedDescriber>(std::nullopt));
  RecordedProgress again;
  auto failed = index(r, again, "video");
  // Reset before the first ASSERT, which would leave the function and keep the scripted back-end
  // for later tests.
  embedkit::set_vision_language_backend(nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), i18n::tr("rust.index.error.video_understanding_failed",
                                     {{"path", fs::path_text(file)},
                                      {"error", "LFM2.5-VL video understanding failed: scripted failure"}}));
  auto db = conn();
  EXPECT_EQ(db->query_one<std::string>("SELECT summary FROM media_files WHERE id = ?", id).value_or("?"),
            "A test pattern");
}

// The estimate is the duration in seconds times the frame rate, with the rate held to the cap. 10
// s at 29.97 capped to 10 gives 100; uncapped it is 299.7 and gives 300. 1 ms at 10 is 0.01 and
// still gives 1.
TEST(SceneSampleEstimate, CapsTheFrameRateAndNeedsBothFacts) {
  struct Case {
    std::optional<std::int64_t> duration_ms;
    std::optional<double> fps;
    // Empty and 0 both mean no cap: each gives 300 in the cases below.
    std::optional<std::uint32_t> cap;
    // Empty where no estimate can be made: a missing, zero or negative duration, or a rate that is
    // missing, zero or not a number.
    std::optional<std::uint64_t> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The last case is far beyond 64 bits; it must stop at the largest value, since converting such
  // a double to an integer is undefined.
  const std::vector<Case> cases = {
      {10'000, 29.97, 10, 100},
      {10'000, 29.97, std::nullopt, 300},
      {10'000, 29.97, 0, 300},
      {10'000, 5.0, 10, 50},
      {1, 25.0, 10, 1},
      {std::nullopt, 25.0, 10, std::nullopt},
      {0, 25.0, 10, std::nullopt},
      {-5, 25.0, 10, std::nullopt},
      {1000, std::nullopt, 10, std::nullopt},
      {1000, 0.0, 10, std::nullopt},
      {1000, nan, 10, std::nullopt},
      {std::numeric_limits<std::int64_t>::max(), 1e300, std::nullopt, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimate_scene_sample_frames(c.duration_ms, c.fps, c.cap), c.expected)
        << (c.duration_ms ? *c.duration_ms : -1) << " ms at " << (c.fps ? *c.fps : -1);
  }
}

}  // namespace
}  // namespace tamrix::indexing
