// Voice-profile enrolment: speaker codes, the embedding and sample windows, and whole enrolments from
// an espeak-ng voice, including the ones that must leave no file behind.
#include <gtest/gtest.h>

#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "speakers/speaker_library.hpp"
#include "speakers/voice_profile_enrolment.hpp"
#include "support/fs.hpp"
#include "support/sip_hash.hpp"
#include "support/wav.hpp"
#include "testing/voices.hpp"

namespace tamrix::speakers {
namespace {

namespace stdfs = std::filesystem;

// Checks enrolment from its pure helpers up to the full call. The first two tests need no audio:
// they compare speaker codes and sample windows with values worked out by hand. The fixture then
// speaks a sentence into a WAV inside a temporary folder and hands it to
// enroll_speaker_voice_profile, whose returned JSON leads to the files that are read back. The
// failure test runs its cases against one shared library folder and counts the entries after each,
// so a file left by one case also shows up in the next.
TEST(VoiceProfileEnrolment, SpeakerCodes) {
  // Reference values of SipHash-1-3 with zero keys, as CPython computes them with PYTHONHASHSEED=0.
  EXPECT_EQ(sip_hash_1_3("abcdefgh12"), 0x91c210f428b8a09dULL);
  // Builds by hand the bytes the code's last part is hashed from: the UTF-8 name, one 0xff byte
  // that ends it, then the time. The same digest must reappear as the hex tail of
  // make_speaker_code below.
  std::string message = "张三\xff";
  const std::uint64_t ms = 0x18f0a1b2c3dULL;
  // The time goes in as 16 bytes, lowest first: 0x18f0a1b2c3d gives 3d 2c 1b 0a 8f 01 and then
  // zeros. The upper eight are written as plain zeros because shifting a 64-bit value by 64 or
  // more is undefined.
  for (int i = 0; i < 16; ++i) message.push_back(i < 8 ? static_cast<char>((ms >> (8 * i)) & 0xFF) : '\0');
  EXPECT_EQ(sip_hash_1_3(std::string_view(message)), 0xc72f0fe111140ef0ULL);
  EXPECT_EQ(make_speaker_code("张三", ms), "speaker-18f0a1b2c3d-c72f0fe111140ef0");
  EXPECT_NE(make_speaker_code("张三", ms), make_speaker_code("李四", ms));
  // The time is printed in hex without padding, so zero is a single digit.
  EXPECT_TRUE(make_speaker_code("x", 0).starts_with("speaker-0-"));
}

TEST(VoiceProfileEnrolment, Windows) {
  // Ten seconds at 16 kHz, where one millisecond is 16 samples.
  constexpr std::size_t LONG = 160000;
  struct Case {
    const char* name;
    std::int32_t start_ms, end_ms;
    std::size_t n;
    SampleRange embedding, sample;
  };
  // The embedding window adds 200 ms (3200 samples) on both sides, grows to at least one second
  // around the middle, and stays inside the file. For 5000-5300 ms the segment is 80000-84800;
  // padding gives only 11200 samples, so 8000 are taken on either side of the middle, 82400,
  // giving 74400-90400. At an edge the window shifts instead of shrinking, unless the file itself
  // is shorter. The sample window is never padded, only cut to 48000 samples around the middle.
  const std::vector<Case> cases = {
      {"0.3 s in the middle", 5000, 5300, LONG, {74400, 90400}, {80000, 84800}},
      {"short at the start", 0, 500, LONG, {0, 16000}, {0, 8000}},
      {"short at the end", 9500, 10000, LONG, {144000, 160000}, {152000, 160000}},
      {"a file of one second at most", 100, 300, 12000, {0, 12000}, {1600, 4800}},
      {"10 s keeps 3 s around the middle", 0, 10000, LONG, {0, 160000}, {56000, 104000}},
      {"exactly 3 s stays whole", 1000, 4000, LONG, {12800, 67200}, {16000, 64000}},
      {"end past the file is cut", 9000, 12000, LONG, {140800, 160000}, {144000, 160000}},
  };
  for (const auto& c : cases) {
    const auto segment = segment_sample_range(c.start_ms, c.end_ms, c.n);
    ASSERT_TRUE(segment.has_value()) << c.name;
    EXPECT_EQ(enrolment_embedding_window(*segment, c.n), c.embedding) << c.name;
    EXPECT_EQ(enrolment_sample_window(*segment), c.sample) << c.name;
  }
  EXPECT_EQ(segment_sample_range(10000, 11000, LONG), std::nullopt);  // starts at the end
  EXPECT_EQ(segment_sample_range(3000, 3000, LONG), std::nullopt);
  EXPECT_EQ(segment_sample_range(0, 1000, 0), std::nullopt);
  // A negative start is moved to the first sample, not refused.
  EXPECT_EQ(segment_sample_range(-500, 1000, LONG), (SampleRange{0, 16000}));
}

struct EnrolmentFixture : ::testing::Test {
  fs::PrivateTempDir dir = *fs::PrivateTempDir::create("tamrix-enrol-");
  stdfs::path workspace = dir.path() / "Footage";
  // These paths are built from dir, and members initialise in declaration order, so dir must stay
  // first.
  stdfs::path audio = dir.path() / "voice.wav";
  stdfs::path folder = speaker_library_dir(workspace);

  void SetUp() override {
    stdfs::create_directories(workspace);
    auto speech = speakers_test::speak(dir.path(), "en-us+Annie", "Editors cut the interview into short clips.");
    // At 16 kHz these zeros are one second of silence, so a segment that starts at 1000 ms begins
    // where the speech does.
    speech.insert(speech.begin(), 16000, 0.0F);
    speakers_test::write_wav(audio, speech);
  }
  std::size_t files() const {
    std::error_code ec;
    // A library folder that does not exist counts as empty; directory_iterator would throw on it.
    if (!stdfs::exists(folder, ec)) return 0;
    return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()));
  }
};

TEST_F(EnrolmentFixture, WeSpeakerWritesAVoiceprintASampleAndTheProfile) {
  auto enrolled =
      enroll_speaker_voice_profile(workspace, " Zoë ", speakers_test::wespeaker_model(), audio, 7, 1000, 2500);
  ASSERT_TRUE(enrolled.has_value()) << enrolled.error();
  const auto profile = *records::read_text<WorkspaceSpeakerVoiceProfile>(enrolled->profile_json);
  EXPECT_EQ(profile.speaker_code, enrolled->speaker_code);
  EXPECT_EQ(profile.speaker_model, speakers_test::wespeaker_model().string());
  EXPECT_EQ(profile.profile_path, (folder / (enrolled->speaker_code + ".spkr")).string());
  EXPECT_EQ(profile.sample_audio_path, (folder / (enrolled->speaker_code + ".wav")).string());
  EXPECT_EQ(profile.source_audio_path, audio.string());
  EXPECT_EQ((std::tuple{profile.source_segment_id, profile.start_ms, profile.end_ms}), (std::tuple{7, 1000, 2500}));
  EXPECT_TRUE(enrolled->profile_json.starts_with("{\"speakerCode\":"));

  // The voiceprint holds the name as given and loads for recognition; the sample is the segment itself.
  const auto text = *fs::read_file(profile.profile_path);
  EXPECT_TRUE(text.starts_with("{\n  \"name\": \" Zoë \",\n  \"embedding\": [")) << text.substr(0, 40);
  const auto prints = *load_registered_voiceprints(folder, 256);
  ASSERT_EQ(prints.size(), 1u);
  // Loading trims the name, although the file keeps its outer spaces.
  EXPECT_EQ(prints[0].name, "Zoë");
  const auto sample = *wav::read_wav(profile.sample_audio_path);
  // 1500 ms at 16 samples each make 24000: the saved sample has none of the padding used for the
  // embedding.
  EXPECT_EQ((std::tuple{sample.channels, sample.sample_rate, sample.samples.size()}),
            (std::tuple{std::uint16_t{1}, 16000u, std::size_t{24000}}));

  // A second enrolment of the name adds files under a new code and keeps the first.
  auto again = enroll_speaker_voice_profile(workspace, " Zoë ", speakers_test::wespeaker_model(), audio, 7, 1000, 2500);
  ASSERT_TRUE(again.has_value()) << again.error();
  // Two files per enrolment, the .spkr and the .wav; the profile JSON is handed back to the caller
  // and not stored here.
  EXPECT_EQ(files(), 4u);
}

TEST_F(EnrolmentFixture, FailuresLeaveNoFiles) {
  struct Case {
    const char* name;
    std::string display;
    stdfs::path model;
    std::int32_t start_ms, end_ms;
    std::string error;
  };
  const auto missing_model = dir.path() / "wespeaker-gone.gguf";
  // The cases stop at different stages: the name, the range, opening the model, and storing the
  // voiceprint. The blank name ends in an ideographic space, so trimming ASCII blanks alone would
  // let it through. The segment id 3 in the range message is the one passed in the loop.
  const std::vector<Case> cases = {
      {"blank name", " \t　", speakers_test::wespeaker_model(), 1000, 2000, "Speaker name cannot be empty"},
      {"range past the audio", "Ann", speakers_test::wespeaker_model(), 60000, 61000,
       i18n::tr("rust.speaker.error.invalid_segment_audio_range", {{"segment_id", "3"}})},
      {"model missing", "Ann", missing_model, 1000, 2000,
       i18n::tr("rust.speaker.error.speaker_embedder_init_failed", {{"error", "speaker embedder init returned null"}})},
      {"the kit cannot enrol TitaNet", "Ann", speakers_test::titanet_model(), 1000, 2000,
       i18n::tr("rust.speaker.error.enroll_failed", {{"error", "crispasr_speaker_db_enroll failed"}})},
  };
  for (const auto& c : cases) {
    auto enrolled = enroll_speaker_voice_profile(workspace, c.display, c.model, audio, 3, c.start_ms, c.end_ms);
    // Must stop the test here, since error() may be read only when there is no value.
    ASSERT_FALSE(enrolled.has_value()) << c.name;
    EXPECT_EQ(enrolled.error(), c.error) << c.name;
    EXPECT_EQ(files(), 0u) << c.name;
  }
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(enroll_speaker_voice_profile(workspace, "Ann", speakers_test::wespeaker_model(), dir.path() / "none.wav", 3,
                                         0, 1000)
                .error()
                .rfind("WAV 打开失败: ", 0),
            0u);
}

}  // namespace
}  // namespace tamrix::speakers
