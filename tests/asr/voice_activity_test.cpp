// The voice-activity step over real files: the model found through the environment, espeak-ng speech.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "asr/voice_activity.hpp"
#include "support/fs.hpp"
#include "testing/speech/speech_fixtures.hpp"

namespace tamrix::asr {
namespace {

// Clears the three model variables before and after each test, so a path left in the environment
// can't decide which model is found.
class VoiceActivity : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"ZENTIK_FIRERED_VAD_MODEL_PATH", "ZENTIK_VAD_MODEL_PATH", "VAD_MODEL_PATH"}) unsetenv(v);
  }
  void TearDown() override { SetUp(); }
};

TEST_F(VoiceActivity, SpeechSpansOfADerivedWav) {
  auto dir = *fs::PrivateTempDir::create("tamrix-vad-step-");
  const auto audio = speechkit_test::make_speech(dir.path(), {"Editors cut the interview.", "Then they export it."});
  // A folder under the first name is skipped; the next variable names the file.
  setenv("ZENTIK_FIRERED_VAD_MODEL_PATH", dir.path().c_str(), 1);
  setenv("ZENTIK_VAD_MODEL_PATH", TAMRIX_TEST_VAD_MODEL, 1);
  const auto spans = detect_wav_voice_activity(audio.wav);
  ASSERT_TRUE(spans.has_value()) << spans.error();
  ASSERT_EQ(spans->size(), audio.speech_spans.size());
  for (std::size_t i = 0; i < spans->size(); ++i) {
    // The expected spans come from the generated speech, and the detector may differ from them by
    // up to 0.15 s at each edge.
    EXPECT_NEAR((*spans)[i].start, audio.speech_spans[i].first, 0.15);
    EXPECT_NEAR((*spans)[i].end, audio.speech_spans[i].second, 0.15);
  }
  // Silence is a success with an empty list, not an error.
  EXPECT_TRUE(detect_speech_segments_with_retry(std::vector<float>(32000, 0.0F))->empty());
}

TEST_F(VoiceActivity, FailuresNameTheirCause) {
  // This must run before the variable is set below, because it relies on no model being found.
  EXPECT_EQ(detect_speech_segments_firered(std::vector<float>(1600)).error(), "没找到语音识别vad模型");
  EXPECT_TRUE(detect_wav_voice_activity("/nonexistent/audio.wav").error().starts_with("WAV 打开失败: "));
  auto dir = *fs::PrivateTempDir::create("tamrix-vad-step-");
  const auto foreign = dir.path() / "firered-vad.gguf";
  std::ofstream(foreign) << "not a model";
  // The file exists, so the lookup accepts it and the failure moves on to loading. The error
  // therefore differs from the missing-model text above, even through the retrying call.
  setenv("VAD_MODEL_PATH", foreign.c_str(), 1);
  EXPECT_EQ(detect_speech_segments_with_retry(std::vector<float>(1600)).error(), "firered_vad_init returned null");
}

}  // namespace
}  // namespace tamrix::asr
