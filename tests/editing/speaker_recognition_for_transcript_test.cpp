// The transcript side of speaker recognition: the document handed to the pipeline, the model folder
// and options taken from the settings, and the diagnostics lines' speaker groups.
#include <gtest/gtest.h>

#include "editing/speaker_recognition_for_transcript.hpp"
#include "settings/config_store.hpp"
#include "support/fs.hpp"

#include <fstream>

namespace tamrix::editing {
namespace {

using transcript::StoredTranscriptSegment;

// Checks the steps around speaker recognition that need neither a model nor audio. Stored segments
// in milliseconds become a document in seconds, values in the configuration store become a model
// path and options, and neighbouring segments of one speaker become groups in a log line. The
// settings test keeps one store throughout and overwrites its values step by step, so the order of
// its checks matters. The small builder here leaves the words unset, and a test that needs them
// adds them itself.
StoredTranscriptSegment stored(std::int32_t start_ms, std::int32_t end_ms, std::optional<std::string> speaker,
                               std::string text = "x") {
  StoredTranscriptSegment s;
  s.start_ms = start_ms;
  s.end_ms = end_ms;
  s.speaker_name = std::move(speaker);
  s.text = std::move(text);
  return s;
}

TEST(SpeakerRecognitionForTranscript, DocumentFromStoredSegments) {
  auto with_words = stored(1500, 2750, std::nullopt, "Hello there");
  with_words.words =
      std::vector<transcript::StoredTranscriptWord>{{1, "Hello", 1500, 2000, 0.5}, {2, " there", 2000, 2750, {}}};
  // Words that are present but empty differ from words that are absent. The conversion has to keep
  // the two apart, as the checks on segments 1 and 2 show.
  auto empty_words = stored(3000, 4000, "Ann");
  empty_words.words.emplace();
  const auto t = transcript_from_stored_segments({with_words, empty_words, stored(5000, 6000, "Bob")}, {{0.5, 2.0}},
                                                 "2026-01-01T00:00:00Z");
  ASSERT_EQ(t.segments.size(), 3u);
  // Times are divided by 1000, so 1500 and 2750 ms give 1.5 and 2.75 s. These values are exact in
  // binary, which is why plain equality works here.
  EXPECT_EQ((std::tuple{t.segments[0].start, t.segments[0].end}), (std::tuple{1.5, 2.75}));
  EXPECT_EQ(t.segments[0].speaker_id, std::nullopt);
  EXPECT_EQ(*t.segments[0].words,
            (std::vector<transcript::WordTimestamp>{{"Hello", 1.5, 2.0, 0.5F}, {" there", 2.0, 2.75, {}}}));
  EXPECT_TRUE(t.segments[1].words.has_value() && t.segments[1].words->empty());
  EXPECT_FALSE(t.segments[2].words.has_value());
  EXPECT_EQ(t.segments[2].speaker_id, "Bob");
  EXPECT_EQ(t.vad_segments, (std::vector<transcript::VadSegment>{{0.5, 2.0}}));
  // The speaker list stays empty although two segments carry names; the conversion copies the
  // names into the segments only.
  EXPECT_TRUE(t.speakers.empty());
  EXPECT_EQ(t.srt, "");
  EXPECT_EQ(t.last_updated, "2026-01-01T00:00:00Z");
}

TEST(SpeakerRecognitionForTranscript, ModelFolderAndOptionsFromTheSettings) {
  auto dir = *fs::PrivateTempDir::create("tamrix-speaker-settings-");
  const auto app = settings::AppPaths::fixed(dir.path() / "roaming", dir.path() / "local");
  EXPECT_EQ(configured_local_model_dir(app), std::nullopt);
  ASSERT_TRUE(settings::set_config_value(app, settings::KEY_LOCAL_MODEL_DIRECTORY, "   ").has_value());
  EXPECT_EQ(configured_local_model_dir(app), std::nullopt);  // blanks are no folder
  // A stored value of the wrong type counts as no folder and is no error.
  ASSERT_TRUE(settings::set_config_value(app, settings::KEY_LOCAL_MODEL_DIRECTORY, 7).has_value());
  EXPECT_EQ(configured_local_model_dir(app), std::nullopt);
  const auto models = dir.path() / "models";
  // The blanks around the path are trimmed. The folder does not exist yet, so the setting is
  // answered without looking at the disk.
  ASSERT_TRUE(
      settings::set_config_value(app, settings::KEY_LOCAL_MODEL_DIRECTORY, " " + models.string() + " ").has_value());
  EXPECT_EQ(configured_local_model_dir(app), models);
  std::filesystem::create_directories(models);
  { std::ofstream(models / "custom-voice.gguf") << "x"; }
  // The model name is looked up in the configured folder with ".gguf" added. The file above is
  // written in its own block so that it is closed before this lookup.
  EXPECT_EQ(resolve_speaker_model_path(app, "custom-voice"), (models / "custom-voice.gguf").string());
  EXPECT_FALSE(resolve_speaker_model_path(app, "absent-voice").has_value());

  // The value to store under the speaker key, the options expected from it, and the end of the log
  // line they give.
  struct Case {
    nlohmann::json stored;
    std::optional<std::int32_t> count;
    bool automatic, voiceprint;
    std::string line;
  };
  // Nothing stored and an empty object are not the same: the first gives a speaker count of 3, the
  // second gives none, while both flags are true in either case. A value that is no object falls
  // back to the full defaults. The case with nothing stored has to come first, since the cases
  // after it leave their value in the store.
  const std::vector<Case> cases = {
      {nullptr, 3, true, true, "auto_speaker_count=true speaker_count=3 enable_voiceprint=true"},
      {nlohmann::json::object(), std::nullopt, true, true,
       "auto_speaker_count=true speaker_count=none enable_voiceprint=true"},
      {"text", 3, true, true, "auto_speaker_count=true speaker_count=3 enable_voiceprint=true"},
      {{{"speakerCount", 4}, {"autoSpeakerCount", false}, {"enableVoiceprint", false}},
       4,
       false,
       false,
       "auto_speaker_count=false speaker_count=4 enable_voiceprint=false"},
  };
  for (const auto& c : cases) {
    // The first case reads the key before anything is stored under it.
    if (!c.stored.is_null()) {
      ASSERT_TRUE(settings::set_config_value(app, settings::KEY_SPEAKER, c.stored).has_value());
    }
    const auto options = speaker_recognition_options(*settings::load_speaker_recognition_settings(app), "/m/w.gguf",
                                                     "/ws/.tamrix/speakers");
    EXPECT_EQ(options.speaker_count, c.count) << c.stored;
    EXPECT_EQ(options.auto_speaker_count, c.automatic) << c.stored;
    EXPECT_EQ(options.enable_voiceprint, c.voiceprint) << c.stored;
    // None of the cases sets these three, so they have the same values each time.
    EXPECT_EQ((std::tuple{options.min_segment_seconds, options.cluster_threshold, options.match_threshold}),
              (std::tuple{2.0, 0.5F, 0.7F}));
    EXPECT_EQ(speaker_settings_log_line(options), "Speaker recognition settings: model=/m/w.gguf " + c.line);
  }
}

TEST(SpeakerRecognitionForTranscript, SpeakerGroups) {
  transcript::Transcript t;
  // The first two segments touch and share a speaker, so they join into 0.00-4.20. The unnamed one
  // forms a group of its own and splits A, whose last segment opens group 3 instead of returning
  // to group 1. The end at 6.004 is printed with two decimals as 6.00.
  for (const auto& [start, end, name] : std::vector<std::tuple<double, double, std::optional<std::string>>>{
           {0, 1.5, "A"}, {1.5, 4.2, "A"}, {4.2, 5, std::nullopt}, {5, 6.004, "A"}}) {
    transcript::Segment s;
    s.start = start;
    s.end = end;
    s.speaker_id = name;
    t.segments.push_back(s);
  }
  std::size_t count = 0;
  EXPECT_EQ(speaker_groups_of(t, count),
            "#1 0.00-4.20s A segments=2 | #2 4.20-5.00s unassigned segments=1 | #3 5.00-6.00s A segments=1");
  EXPECT_EQ(count, 3u);
  transcript::StoredTranscriptRecord record;
  record.segments = {stored(0, 900, "B"), stored(900, 1200, "B")};
  // A stored record is printed in whole milliseconds, and the count is overwritten, from 3 to 1,
  // not added to.
  EXPECT_EQ(speaker_groups_of(record, count), "#1 0-1200ms B segments=2");
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace tamrix::editing
