// Voice activity on espeak-ng speech laid out by sox, whose true spans are measured from the samples:
// the real Silero v5 weights (converted at build time) and the energy fallback must both find each
// sentence as one span, and neither may call the pauses speech.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/speechkit/speechkit.hpp"
#include "speech_fixtures.hpp"
#include "support/fs.hpp"
#include "support/wav.hpp"

namespace tamrix::speechkit_test {
namespace {

using Spans = std::vector<std::pair<double, double>>;

Spans detect(firered_vad* vad, const std::vector<float>& samples) {
  float* out = nullptr;
  int count = -1;
  EXPECT_EQ(firered_vad_detect(vad, samples.data(), static_cast<std::int32_t>(samples.size()), &out, &count, 0.4F,
                               0.2F, 0.2F),
            0);
  Spans spans;
  for (int i = 0; i < count; ++i) spans.emplace_back(out[2 * i], out[2 * i + 1]);
  std::free(out);  // the caller owns the kit's array
  return spans;
}

class Vad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::PrivateTempDir(*fs::PrivateTempDir::create("tamrix-vad-test-"));
    const auto d = dir_->path();
    std::filesystem::create_directories(d / "two");
    std::filesystem::create_directories(d / "noisy");
    two_ = new SpeechAudio(make_speech(d / "two", {"The quick brown fox jumps over the lazy dog near the river bank.",
                                                   "Editors cut the interview into short clips for the evening news."}));
    // The same layout under pink noise, which an energy threshold alone would misjudge.
    noisy_ = new SpeechAudio(*two_);
    noisy_->wav = d / "noisy" / "speech.wav";
    const auto noise = (d / "noisy" / "noise.wav").string();
    // -R: the same noise on every run, so the test cannot pass or fail by chance.
    run_tool({"sox", "-R", two_->wav.string(), noise, "synth", "pinknoise", "vol", "0.1"});
    run_tool({"sox", "-R", "-m", two_->wav.string(), noise, noisy_->wav.string()});
  }
  static void TearDownTestSuite() {
    delete noisy_;
    delete two_;
    delete dir_;
  }
  static inline fs::PrivateTempDir* dir_ = nullptr;
  static inline SpeechAudio* two_ = nullptr;
  static inline SpeechAudio* noisy_ = nullptr;
};

void expect_spans_match(const Spans& found, const Spans& truth, double tolerance) {
  ASSERT_EQ(found.size(), truth.size());
  for (std::size_t i = 0; i < truth.size(); ++i) {
    SCOPED_TRACE("span " + std::to_string(i));
    EXPECT_NEAR(found[i].first, truth[i].first, tolerance);
    EXPECT_NEAR(found[i].second, truth[i].second, tolerance);
    EXPECT_LT(found[i].first, found[i].second);
  }
}

TEST_F(Vad, SileroFindsEachSentenceCleanAndUnderNoise) {
  firered_vad* vad = firered_vad_init(TAMRIX_TEST_VAD_MODEL);
  ASSERT_NE(vad, nullptr);
  // Under noise a span may reach a little further into the trailing breath of a sentence.
  for (const auto& [audio, tolerance] : {std::pair{two_, 0.15}, std::pair{noisy_, 0.2}}) {
    SCOPED_TRACE(audio->wav.string());
    expect_spans_match(detect(vad, *wav::load_wav_mono_16k(audio->wav)), audio->speech_spans, tolerance);
  }
  firered_vad_free(vad);
}

TEST_F(Vad, EnergyDetectorStandsInWhenNoModelFileExists) {
  firered_vad* vad = firered_vad_init((dir_->path() / "firered-vad.gguf").c_str());
  ASSERT_NE(vad, nullptr);
  expect_spans_match(detect(vad, *wav::load_wav_mono_16k(two_->wav)), two_->speech_spans, 0.15);
  firered_vad_free(vad);
}

TEST_F(Vad, SilenceAndEmptyInputGiveNoSpans) {
  firered_vad* vad = firered_vad_init(TAMRIX_TEST_VAD_MODEL);
  ASSERT_NE(vad, nullptr);
  EXPECT_TRUE(detect(vad, std::vector<float>(16000 * 3, 0.0F)).empty());
  float* out = reinterpret_cast<float*>(1);
  int count = -1;
  EXPECT_EQ(firered_vad_detect(vad, nullptr, 0, &out, &count, 0.4F, 0.2F, 0.2F), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(firered_vad_detect(nullptr, nullptr, 0, &out, &count, 0.4F, 0.2F, 0.2F), 0);
  firered_vad_free(vad);
}

TEST_F(Vad, ForeignOrDamagedModelFilesAreRefused) {
  const auto foreign = dir_->path() / "foreign.gguf";
  const auto damaged = dir_->path() / "damaged.gguf";
  {
    std::ofstream(foreign, std::ios::binary) << "RIFF....WAVE";
    // The real file cut short: the header parses, the tensor data is gone.
    std::ifstream in(TAMRIX_TEST_VAD_MODEL, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(damaged, std::ios::binary) << head;
  }
  for (const auto& path : {foreign, damaged, dir_->path()}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(firered_vad_init(path.c_str()), nullptr);
  }
  EXPECT_EQ(firered_vad_init(nullptr), nullptr);
}

}  // namespace
}  // namespace tamrix::speechkit_test
