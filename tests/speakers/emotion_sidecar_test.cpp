// The speech-emotion client: the checks before a request, and requests against the scripted fake
// sidecar (fake_sidecar.py in "serve-emotion" mode).
#include "speakers/emotion_sidecar.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>

#include "support/fs.hpp"
#include "testing/temp_folder.hpp"

namespace tamrix::speakers {
namespace {

const std::filesystem::path FAKE = std::filesystem::path(TAMRIX_SOURCE_DIR) / "tests/sidecar/fake_sidecar.py";
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds a voice segment with only the fields these tests need; the video id is the same for all
// of them.
workspace::VadWire range(std::int64_t id, double start, double end) {
  workspace::VadWire v;
  v.id = id;
  v.video_id = 1;
  v.start_time = start;
  v.end_time = end;
  return v;
}

// Gives each test a temporary folder and, through an environment variable, tells the fake to write
// its log there. Tests count requests from that log.
class EmotionSidecar : public tamrix::testing::TempFolderTest {
 protected:
  EmotionSidecar() : TempFolderTest("tamrix-emotion-test-") {}
  void SetUp() override {
    // The base class must run first because root() is used on the next line. If it fails, this
    // setup stops here.
    ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
    ::setenv("FAKE_SIDECAR_LOG", (root() / "fake.log").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("FAKE_SIDECAR_LOG"); }
  // Writes a real sine tone at 16000 Hz with ffmpeg, which must be on the PATH. The path is
  // wrapped in single quotes for the shell, so a name must not contain one.
  std::filesystem::path wav(const std::string& name, double seconds = 1) {
    const std::filesystem::path path = root() / name;
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=" + std::to_string(seconds) +
                            " -ar 16000 '" + path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return path;
  }
  // Keeps everything up to the data chunk's header, which is a 4-byte name and a 4-byte size, then
  // sets the size to zero. If "data" is found at offset 70, the file is cut to 78 bytes and bytes
  // 74 to 77 become zero.
  std::string wav_bytes_without_data() {
    std::string bytes = *fs::read_file(wav("one.wav"));
    const std::size_t data = bytes.find("data");
    bytes.resize(data + 8);
    bytes.replace(data + 4, 4, std::string(4, '\0'));
    return bytes;
  }
  // How many request lines the fake has read.
  std::size_t requests() {
    std::ifstream in(root() / "fake.log");
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.starts_with("request ");
    return n;
  }
};

TEST(EmotionChecks, RangesNeedAFiniteStartBeforeAFiniteEnd) {
  // An empty text means the range is accepted. A range of zero length is refused, while one of
  // 0.01 seconds passes, so there is no larger minimum length here.
  const std::vector<std::pair<workspace::VadWire, std::string>> cases{
      {range(42, 0, 0), "Voice segment 42 has an invalid time range: 0.0-0.0 seconds"},
      {range(7, -1, 2), "Voice segment 7 has an invalid time range: -1.0-2.0 seconds"},
      {range(8, 0, NaN), "Voice segment 8 has an invalid time range: 0.0-NaN seconds"},
      {range(9, 0, 0.01), ""},
  };
  for (const auto& [r, text] : cases) {
    auto checked = check_vad_range(r);
    EXPECT_EQ(checked ? std::string() : checked.error(), text);
  }
}

TEST_F(EmotionSidecar, AudioMustBeWavWithAFrame) {
  // A header whose data chunk holds no sample.
  const std::filesystem::path empty = root() / "empty.wav";
  const std::string header = wav_bytes_without_data();
  std::ofstream(empty, std::ios::binary) << header;
  auto none = check_emotion_audio(empty);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Audio is empty and emotion recognition cannot run: " + empty.string());
  // Plain text under a media name: the error is about the missing RIFF header, so the content is
  // what gets judged.
  std::ofstream(root() / "clip.mp4") << "not audio";
  auto bad = check_emotion_audio(root() / "clip.mp4");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Failed to load audio for emotion recognition from " + (root() / "clip.mp4").string() +
                             ": not a RIFF WAVE file");
  EXPECT_TRUE(check_emotion_audio(wav("ok.wav")));
}

TEST_F(EmotionSidecar, RangesComeBackWithTheirEmotions) {
  // The same client serves both files, so it must also recover from a process that died under it.
  EmotionSidecarClient client(FAKE, std::chrono::seconds(20));
  // A crash on the first try does not lose the answer.
  for (const std::string name : {"plain.wav", "crash.wav"}) {
    auto result = recognize_vad_emotions(client, {range(1, 0, 1), range(2, 1, 2)}, wav(name), "/models/er.onnx");
    ASSERT_TRUE(result) << name << ": " << result.error();
    ASSERT_EQ(result->size(), 2u);
    // Results keep the order and ids of the ranges passed in.
    EXPECT_EQ((*result)[1].id, 2);
    EXPECT_EQ((*result)[1].emotion, "hap");
    // 0.875 is exactly 7/8 and has an exact binary form, so comparing doubles for equality works
    // here.
    EXPECT_EQ((*result)[1].emotion_confidence, 0.875);
  }
}

TEST_F(EmotionSidecar, InferenceErrorsAndTimeOutsAreNotRetried) {
  EmotionSidecarClient client(FAKE, std::chrono::milliseconds(1500));
  struct Case {
    std::string file;
    std::vector<workspace::VadWire> ranges;
    std::string text;
  };
  // A request with one range names that segment in its error, here 42. With two ranges the failure
  // belongs to no single one, and the text shows * instead.
  const std::vector<Case> cases{
      {"error.wav", {range(42, 0, 1)}, "Emotion recognition failed for voice segment 42: model failed on error.wav"},
      {"error-2.wav",
       {range(1, 0, 1), range(2, 1, 2)},
       "Emotion recognition failed for voice segment *: model failed on error-2.wav"},
      {"hang.wav", {range(1, 0, 1)}, "The emotion recognition process timed out."},
  };
  for (const Case& c : cases) {
    // The log grows throughout the test, so each case compares with the count before it. An
    // increase of exactly one proves there was no second try.
    const std::size_t before = requests();
    auto result = recognize_vad_emotions(client, c.ranges, wav(c.file), "/models/er.onnx");
    ASSERT_FALSE(result) << c.file;
    EXPECT_EQ(result.error(), c.text);
    EXPECT_EQ(requests(), before + 1) << c.file;
  }
  // A reply with neither result nor error is tried once more.
  const std::size_t before = requests();
  auto neither = recognize_vad_emotions(client, {range(1, 0, 1)}, wav("neither.wav"), "/models/er.onnx");
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error(),
            "The emotion recognition process returned an invalid response: response has neither result nor error");
  // Two requests: the first try and a single repeat, after which the error is returned.
  EXPECT_EQ(requests(), before + 2);

  EmotionSidecarClient missing("/nonexistent/vek-onnx");
  // The client's own start failure is kept in full behind the general message, so the path and the
  // system's reason stay visible.
  auto start = recognize_vad_emotions(missing, {range(1, 0, 1)}, wav("plain.wav"), "/models/er.onnx");
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error(),
            "Failed to start the emotion recognition process: Failed to start /nonexistent/vek-onnx: "
            "No such file or directory");
}

// Both variables are cleared so that a model configured in the surrounding environment cannot be
// found in place of the error.
TEST(EmotionModel, MissingModelNamesTheFile) {
  ::unsetenv("TAMRIX_WAV2VEC2_SUPERB_ER_MODEL");
  ::unsetenv("WAV2VEC2_SUPERB_ER_MODEL_PATH");
  auto model = resolve_emotion_model_path();
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error(), "Emotion recognition model was not found. Download wav2vec2-base-superb-er_q4.onnx first.");
}

}  // namespace
}  // namespace tamrix::speakers
