// The wav2vec2 CTC graph against an independent numpy forward pass of the same tiny random network, in
// both published layouts, logit by logit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "platform/speechkit/speechkit.hpp"
#include "support/fs.hpp"
#include "testing/speech/speech_fixtures.hpp"

namespace tamrix::speechkit_test {
namespace {

std::vector<float> read_floats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> out;
  float v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
  return out;
}

struct Layout {
  const char* variant;  // layout, through a published checkpoint folder or not, and the weights' type
  // f32 weights compare closely; f16 and q8_0 weights round the activations too (q8_0 to 8 bits), so
  // there the check is that the file loads and runs the same network, not the last digits.
  double tolerance;
};

class Wav2Vec2 : public ::testing::TestWithParam<Layout> {};

TEST_P(Wav2Vec2, LogitsMatchTheNumpyReference) {
  auto dir = *fs::PrivateTempDir::create("tamrix-ctc-test-");
  // 1.3 s of a gliding tone over noise: enough frames for the positional convolution to reach both edges.
  std::vector<float> samples(20800);
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0F, 0.05F);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (200 + 300 * t) * t)) + noise(rng);
  }
  const auto samples_path = dir.path() / "samples.f32";
  std::ofstream(samples_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(float)));
  const auto model = dir.path() / "wav2vec2-tiny.gguf";
  const auto reference_path = dir.path() / "logits.f32";
  run_tool({TAMRIX_TEST_SYSTEM_PYTHON, std::string(TAMRIX_SOURCE_DIR) + "/tests/speechkit/wav2vec2_reference.py",
            GetParam().variant, model.string(), samples_path.string(), reference_path.string()});
  const std::vector<float> reference = read_floats(reference_path);

  crispasr_session* session = crispasr_session_open(model.c_str(), "wav2vec2", {2, 2, 0, 0, 1, 0, {0, 0, 0, 0, 0, 0}});
  ASSERT_NE(session, nullptr);
  EXPECT_STREQ(crispasr_session_backend_name(session), "wav2vec2");
  std::int32_t frames = 0, classes = 0, blank = -1;
  float frame_s = 0;
  float* logits = crispasr_ctc_logits(session, samples.data(), static_cast<std::int32_t>(samples.size()), &frames,
                                      &classes, &blank, &frame_s);
  ASSERT_NE(logits, nullptr);
  EXPECT_EQ(classes, 12);
  EXPECT_EQ(blank, 0);
  EXPECT_FLOAT_EQ(frame_s, 0.02F);
  // The published length rule: (20800 - 400) / 320 + 1 frames.
  EXPECT_EQ(frames, 64);
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(frames) * static_cast<std::size_t>(classes));
  double worst = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    worst = std::max(worst, std::fabs(static_cast<double>(logits[i]) - reference[i]) / (1.0 + std::fabs(reference[i])));
  }
  EXPECT_LT(worst, GetParam().tolerance) << "largest relative difference";
  std::free(logits);  // the caller owns the kit's buffer

  // Too short for one frame, and a recogniser call on a CTC session, give nothing.
  EXPECT_EQ(crispasr_ctc_logits(session, samples.data(), 399, &frames, &classes, &blank, &frame_s), nullptr);
  EXPECT_EQ(transcribe_single(session, samples.data(), static_cast<std::int32_t>(samples.size()), "en"), nullptr);
  crispasr_session_close(session);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Wav2Vec2,
                         ::testing::Values(Layout{"layer", 1e-4}, Layout{"group", 1e-4}, Layout{"hf-layer", 1e-4},
                                           Layout{"hf-group", 1e-4}, Layout{"hf-layer:f16", 1e-2},
                                           Layout{"hf-layer:q8_0", 0.25}));

TEST(Wav2Vec2File, OtherGgufFilesAreNoCtcNetwork) {
  // The VAD file is a valid GGUF file of another architecture.
  EXPECT_EQ(crispasr_session_open(TAMRIX_TEST_VAD_MODEL, "wav2vec2", {2, 1, 0, 0, 1, 0, {0, 0, 0, 0, 0, 0}}), nullptr);
}

}  // namespace
}  // namespace tamrix::speechkit_test
