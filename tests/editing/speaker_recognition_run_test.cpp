// Tests editing/speaker_recognition_for_transcript.cpp (a whole run on a saved transcript).
// Speaker recognition over a saved transcript of a registered workspace: the checks before any audio
// is decoded, and a whole run that stores speakers and keeps the user's marks and language.
#include <gtest/gtest.h>

#include <cstdlib>

#include "editing/speaker_recognition_for_transcript.hpp"
#include "i18n/messages.hpp"
#include "testing/saved_workspace.hpp"
#include "testing/voices.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::editing {
namespace {

// Runs speaker recognition on a media file that is itself generated speech, so the expected
// speakers are known. The fixture names the model through an environment variable; saved_talk()
// then replaces the media file, saves the matching transcript and returns the segments as stored,
// and recognize() hands these to the command together with an audio path. Saving has to come
// before a run, because without a stored transcript the command refuses. One test goes through the
// refusals, the other through a complete run and what it leaves in the database.
class SpeakerRecognitionRun : public transcript::testing::SavedWorkspace {
 protected:
  void SetUp() override {
    SavedWorkspace::SetUp();
    ::setenv("TAMRIX_SPEAKER_MODEL_PATH", speakers_test::wespeaker_model().c_str(), 1);
    app_.emplace(settings::AppPaths::fixed(root() / "roaming", root() / "local"));
  }
  // The environment belongs to the whole process, so a variable left set would reach the tests
  // that run after this one.
  void TearDown() override { ::unsetenv("TAMRIX_SPEAKER_MODEL_PATH"); }

  // The media file becomes two voices taking turns, saved as its transcription.
  std::vector<transcript::StoredTranscriptSegment> saved_talk() {
    const auto talk = speakers_test::converse(root(), {{"en-us+Annie", "Editors cut the interview into short clips."},
                                                       {"en-us+Andy", "The quick brown fox jumps over the lazy dog."}});
    // The fixture's media file may already be there, and without overwrite_existing the copy would
    // fail on it.
    std::filesystem::copy_file(talk.wav, media(), std::filesystem::copy_options::overwrite_existing);
    transcript::Transcript t;
    t.segments = talk.segments;
    save_or_fail(t, "en");
    // The segments are read back from the database instead of taken from the generated talk, so
    // they are the stored ones with their ids.
    return stored()->segments;
  }
  std::optional<transcript::StoredTranscriptRecord> stored() {
    auto record = transcript::load_stored_transcript(conn(), media());
    EXPECT_TRUE(record && *record);
    return record ? *record : std::nullopt;
  }
  // The audio path is separate from the media path, so a test can keep a valid transcript and vary
  // only the audio.
  Result<transcript::StoredTranscriptRecord> recognize(const std::string& audio,
                                                       const std::vector<transcript::StoredTranscriptSegment>& segments,
                                                       std::vector<std::uint32_t>* percents = nullptr) {
    // The callback holds a copy of the pointer, and a null one drops the progress. The vector has
    // to outlive the call.
    const ProgressCallback progress = [percents](std::uint32_t p) {
      if (percents) percents->push_back(p);
    };
    return recognize_speakers_for_transcript(*app_, workspace_id(), media(), audio, segments, progress, {});
  }
  std::optional<settings::AppPaths> app_;
};

TEST_F(SpeakerRecognitionRun, RefusedBeforeAnyAudioIsDecoded) {
  EXPECT_EQ(recognize(media(), {}).error(), std::string(TRANSCRIPTION_REQUIRED));  // never transcribed
  const auto segments = saved_talk();
  EXPECT_EQ(recognize(media(), {}).error(), std::string(TRANSCRIPTION_REQUIRED));  // no segments given
  // The path lies inside the workspace, so it is the missing file that is refused here and not its
  // place.
  const std::string missing = (folder() / "gone.wav").string();
  EXPECT_EQ(recognize(missing, segments).error(), "说话人识别音频不存在: " + missing);
  // A file outside the workspace is never decoded, however it is named.
  const auto outside = root() / "outside.wav";
  // The file exists and is a readable WAV, which leaves its location as the only reason to refuse
  // it.
  speakers_test::write_wav(outside, std::vector<float>(16000, 0.0F));
  // The second spelling begins with the workspace folder and leaves it through "..", so a plain
  // comparison of path beginnings would accept it.
  for (const std::string& audio :
       std::vector<std::string>{outside.string(), (folder() / ".." / "outside.wav").string()}) {
    auto refused = recognize(audio, segments);
    ASSERT_FALSE(refused.has_value()) << audio;
    // The message quotes the path as the caller wrote it, not in resolved form.
    EXPECT_EQ(refused.error(), i18n::tr("rust.speaker.error.audio_outside_workspace",
                                        {{"path", audio}, {"workspace", folder().string()}}));
  }
  // The flag is raised before the call, and everything else about the request is valid, so the
  // stop alone ends it.
  const auto stop = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(recognize_speakers_for_transcript(*app_, workspace_id(), media(), media(), segments, {}, stop).error(),
            std::string(TASK_PAUSED));
}

TEST_F(SpeakerRecognitionRun, StoresSpeakersAndKeepsMarksAndLanguage) {
  const auto segments = saved_talk();
  ASSERT_EQ(segments.size(), 2u);
  // Puts a user's mark on the first segment directly in the database. Offsets start at 0 while
  // substr counts from 1, so 0 to 7 and substr(text, 1, 7) both mean "Editors".
  transcript::testing::exec_or_fail(
      conn(),
      "INSERT INTO transcript_deleted_text_ranges (transcript_id, segment_id, start_offset, end_offset, text) "
      "SELECT transcript_id, id, 0, 7, substr(text, 1, 7) FROM transcript_segments WHERE segment_index = 0");
  std::vector<std::uint32_t> percents;
  auto record = recognize(media(), segments, &percents);
  ASSERT_TRUE(record.has_value()) << record.error();
  ASSERT_EQ(record->segments.size(), 2u);
  EXPECT_EQ(record->segments[0].speaker_name, "speaker-1");
  EXPECT_EQ(record->segments[1].speaker_name, "speaker-2");
  EXPECT_EQ(record->language, "en");
  // group_concat skips NULL, so a segment that lost its language would just vanish from the list;
  // COALESCE makes it show up as "none".
  EXPECT_EQ(
      workspace::testing::text_of(conn(), "SELECT group_concat(COALESCE(language, 'none')) FROM transcript_segments"),
      "en,en");
  // The run stores the segments with new speakers, and the mark made above has to survive that.
  EXPECT_EQ(record->segments[0].deleted_ranges.size(), 1u);
  EXPECT_EQ(record->speakers.size(), 2u);
  // The percentages do not only rise: 8 follows 12, and 100 comes twice. The whole sequence is
  // compared, so a change to when any step reports shows up here.
  EXPECT_EQ(percents, (std::vector<std::uint32_t>{0, 3, 12, 8, 16, 50, 80, 84, 94, 100, 100}));
}

}  // namespace
}  // namespace tamrix::editing
