// Tests workspace/vads.hpp, speakers/registered_profiles.hpp and media/waveform.hpp (records read from stored JSON).
// The four small records read from other programs' and older versions' JSON: voice-activity ranges
// of the emotion sidecar, voice-print profiles, stored voice-profile summaries and peaks files.
#include <gtest/gtest.h>

#include "media/waveform.hpp"
#include "records/record.hpp"
#include "speakers/registered_profiles.hpp"
#include "workspace/vads.hpp"

namespace tamrix::media {
namespace {

// Passes when reading T fails with a message that contains the fragment. ASSERT_FALSE returns from
// this helper alone, so error() is never asked of a successful result, and the calling test goes
// on with its next case.
template <class T>
void expect_refused(const char* text, const char* fragment) {
  auto r = records::read_text<T>(text);
  ASSERT_FALSE(r) << text;
  EXPECT_NE(r.error().find(fragment), std::string::npos) << text << " -> " << r.error();
}

TEST(StoredRecords, VoiceActivityRanges) {
  // The start time is written as the integer 1 and still fills a floating-point field; the
  // optional fields are left out and must stay empty.
  auto plain = records::read_text<workspace::VadWire>(
      R"({"id": 7, "videoId": 3, "segmentIndex": 0, "startTime": 1, "endTime": 2.5})");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->start_time, 1.0);
  EXPECT_EQ(plain->end_time, 2.5);
  EXPECT_FALSE(plain->speaker_id || plain->confidence || plain->channel_index || plain->emotion || plain->valence);

  // An explicit null in an optional field reads the same as a missing one, and it does not disturb
  // the value that follows.
  auto partial = records::read_text<workspace::VadWire>(
      R"({"id": 7, "videoId": 3, "segmentIndex": 0, "startTime": 1, "endTime": 2.5, "emotion": null, "valence": 0.3})");
  ASSERT_TRUE(partial);
  EXPECT_FALSE(partial->emotion);
  EXPECT_EQ(partial->valence, 0.3);

  // 2147483648 is one more than a signed 32-bit integer can hold. The JSON type is right and only
  // the range is wrong, hence "invalid value" and not "invalid type".
  expect_refused<workspace::VadWire>(
      R"({"id": 7, "videoId": 3, "segmentIndex": 2147483648, "startTime": 1, "endTime": 2})", "invalid value");
  // Conversion goes one way: an integer may fill a floating-point field, but 7.0 is refused for an
  // integer id even though it has no fraction.
  expect_refused<workspace::VadWire>(R"({"id": 7.0, "videoId": 3, "segmentIndex": 0, "startTime": 1, "endTime": 2})",
                                     "invalid type");
  expect_refused<workspace::VadWire>(
      R"({"id": 7, "videoId": 3, "segmentIndex": 0, "startTime": 1, "endTime": 2, "speakerId": "4"})", "invalid type");
  expect_refused<workspace::VadWire>(R"({"id": 7, "videoId": 3, "segmentIndex": 0, "startTime": 1})",
                                     "missing field `endTime`");
  // Snake-case names are not accepted as other spellings. The id is present, so videoId is the
  // first field reported missing.
  expect_refused<workspace::VadWire>(R"({"id": 7, "video_id": 3, "segment_index": 0, "start_time": 1, "end_time": 2})",
                                     "missing field `videoId`");
}

TEST(StoredRecords, SpeakerProfiles) {
  auto profile = records::read_text<speakers::GenericSpeakerVoiceprintProfile>(
      R"({"name": "A", "samplePath": "x.wav", "speakerModel": "m", "embedding": [0.5, 1, -2e-3]})");
  ASSERT_TRUE(profile) << profile.error();
  // The comparison is exact, so integer, decimal and exponent notation must all arrive at the same
  // float as the literals.
  EXPECT_EQ(profile->embedding, (std::vector<float>{0.5f, 1.0f, -0.002f}));
  // The text also lacks samplePath and speakerModel, yet the error names the embedding.
  expect_refused<speakers::GenericSpeakerVoiceprintProfile>(R"({"name": "A"})", "missing field `embedding`");
  expect_refused<speakers::GenericSpeakerVoiceprintProfile>(R"({"name": "A", "embedding": [0.1, "x"]})",
                                                            "invalid type");
  // Null stands for "absent" only in optional fields; for the required embedding it is a type
  // error.
  expect_refused<speakers::GenericSpeakerVoiceprintProfile>(R"({"name": "A", "embedding": null})", "invalid type");

  auto summary = records::read_text<speakers::WorkspaceSpeakerVoiceProfileMetadata>(
      R"({"speakerCode": "s1", "speakerModel": "m", "sampleAudioPath": "a.wav", "startMs": 0})");
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->sample_audio_path, "a.wav");
  expect_refused<speakers::WorkspaceSpeakerVoiceProfileMetadata>(R"({"speakerModel": "m"})",
                                                                 "missing field `sampleAudioPath`");
}

TEST(StoredRecords, PeaksFiles) {
  auto full = records::read_text<StoredWaveformPeaksPayload>(
      R"({"version": 1, "channels": 1, "sample_rate": 8000, "duration": 12.5, "data": [0.1, 0.2]})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->duration, 12.5);
  // The data field keeps whatever JSON it was given, so nested arrays and even a string pass at
  // this level. Sorting out usable peaks is left to read_waveform_peaks_file.
  EXPECT_EQ(*full->data, nlohmann::json::parse("[0.1, 0.2]"));
  auto empty = records::read_text<StoredWaveformPeaksPayload>("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->data || empty->duration);
  auto nested = records::read_text<StoredWaveformPeaksPayload>(R"({"data": [[0.1, "x", 0.3], [0.9]], "duration": 0})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested->data, nlohmann::json::parse(R"([[0.1, "x", 0.3], [0.9]])"));
  // A zero duration is kept here as 0.0, distinct from a missing one; read_waveform_peaks_file
  // later turns it into no duration.
  EXPECT_EQ(nested->duration, 0.0);
  auto text = records::read_text<StoredWaveformPeaksPayload>(R"({"data": "none"})");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text->data, "none");
  // Unlike data, the duration is typed, so a number inside a string is refused.
  expect_refused<StoredWaveformPeaksPayload>(R"({"duration": "12"})", "invalid type");
}

}  // namespace
}  // namespace tamrix::media
