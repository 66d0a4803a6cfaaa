// Voice activity on espeak-ng speech laid out by sox, whose true spans are measured from the samples:
// the real Silero v5 weights (converted at build time) and the energy fallback must both find each
// sentence as one span, and neither may call the pauses speech.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ggml.h"
#include "gguf.h"
#include "platform/speechkit/speechkit.hpp"
#include "support/fs.hpp"
#include "support/wav.hpp"
#include "testing/speech/speech_fixtures.hpp"

namespace tamrix::speechkit_test {
namespace {

using Spans = std::vector<std::pair<double, double>>;

Spans detect(firered_vad* vad, const std::vector<float>& samples) {
  float* out = nullptr;
  int count = -1;
  EXPECT_EQ(firered_vad_detect(vad, samples.data(), static_cast<std::int32_t>(samples.size()), &out, &count, 0.4F, 0.2F,
                               0.2F),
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
    two_ =
        new SpeechAudio(make_speech(d / "two", {"The quick brown fox jumps over the lazy dog near the river bank.",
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

// The converted model rewritten as whisper.cpp's own stream of the same tensors: the header values, then
// each tensor as (dimensions, name length, type, shape, name, data); `keep` bytes of it are written.
void write_stream_model(const std::filesystem::path& path, std::size_t keep = SIZE_MAX) {
  std::string out;
  const auto put = [&out](std::int32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(0x67676d6c);
  const std::string type = "silero-16k";
  put(static_cast<std::int32_t>(type.size()));
  out += type;
  for (const std::int32_t v : {5, 1, 2, 512, 64, 4, 129, 128, 3, 128, 64, 3, 64, 64, 3, 64, 128, 3, 128, 128, 128, 1})
    put(v);
  ggml_context* data = nullptr;
  gguf_context* gguf = gguf_init_from_file(TAMRIX_TEST_VAD_MODEL, {/*no_alloc=*/false, &data});
  ASSERT_NE(gguf, nullptr);
  for (std::int64_t t = 0; t < gguf_get_n_tensors(gguf); ++t) {
    const std::string name = gguf_get_tensor_name(gguf, t);
    const ggml_tensor* tensor = ggml_get_tensor(data, name.c_str());
    put(ggml_n_dims(tensor));
    put(static_cast<std::int32_t>(name.size()));
    put(static_cast<std::int32_t>(tensor->type));
    for (int d = 0; d < ggml_n_dims(tensor); ++d) put(static_cast<std::int32_t>(tensor->ne[d]));
    out += name;
    out.append(static_cast<const char*>(tensor->data), ggml_nbytes(tensor));
  }
  gguf_free(gguf);
  ggml_free(data);
  std::ofstream(path, std::ios::binary) << out.substr(0, keep);
}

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

TEST_F(Vad, TheOlderStreamOfTheSameWeightsFindsTheSameSpans) {
  const auto stream = dir_->path() / "stream-vad.bin";
  write_stream_model(stream);
  firered_vad* from_gguf = firered_vad_init(TAMRIX_TEST_VAD_MODEL);
  firered_vad* from_stream = firered_vad_init(stream.c_str());
  ASSERT_NE(from_gguf, nullptr);
  ASSERT_NE(from_stream, nullptr);
  const std::vector<float> samples = *wav::load_wav_mono_16k(noisy_->wav);
  const Spans spans = detect(from_gguf, samples);
  EXPECT_FALSE(spans.empty());
  EXPECT_EQ(detect(from_stream, samples), spans);
  firered_vad_free(from_stream);
  firered_vad_free(from_gguf);
  // The stream cut inside its last tensor is refused.
  write_stream_model(stream, std::filesystem::file_size(stream) - 100);
  EXPECT_EQ(firered_vad_init(stream.c_str()), nullptr);
}

TEST_F(Vad, EnergyDetectorStandsInWhenNoModelFileExists) {
  firered_vad* vad = firered_vad_init((dir_->path() / "firered-vad.gguf").c_str());
  ASSERT_NE(vad, nullptr);
  expect_spans_match(detect(vad, *wav::load_wav_mono_16k(two_->wav)), two_->speech_spans, 0.15);
  firered_vad_free(vad);
}

// The detection fed in pieces whose ends fall anywhere (inside a chunk, across the network's batches of
// 16 s, inside the energy detector's windows) gives exactly the spans of the samples given at once.
TEST_F(Vad, PiecesGiveTheSpansOfTheWholeAudio) {
  std::vector<float> samples;
  for (const SpeechAudio* audio : {two_, noisy_, two_}) {
    const auto part = *wav::load_wav_mono_16k(audio->wav);
    samples.insert(samples.end(), part.begin(), part.end());
  }
  ASSERT_GT(samples.size(), 512U * 512);  // more than one batch
  for (const auto& model : {std::string(TAMRIX_TEST_VAD_MODEL), (dir_->path() / "firered-vad.gguf").string()}) {
    SCOPED_TRACE(model);
    firered_vad* vad = firered_vad_init(model.c_str());
    ASSERT_NE(vad, nullptr);
    const Spans whole = detect(vad, samples);
    EXPECT_GE(whole.size(), 4U);  // the energy detector joins a span or two under the noise
    firered_vad_stream* stream = firered_vad_stream_begin(vad);
    ASSERT_NE(stream, nullptr);
    const std::size_t cuts[] = {1, 511, 0, 700, 512 * 512, 40000, 3 * 512 * 512 + 17};
    std::size_t at = 0;
    for (std::size_t i = 0; at < samples.size(); ++i) {
      const std::size_t n = std::min(cuts[i % std::size(cuts)], samples.size() - at);
      ASSERT_EQ(firered_vad_stream_feed(stream, samples.data() + at, static_cast<std::int32_t>(n)), 0);
      at += n;
    }
    float* out = nullptr;
    int count = -1;
    ASSERT_EQ(firered_vad_stream_finish(stream, &out, &count, 0.4F, 0.2F, 0.2F), 0);
    Spans pieced;
    for (int i = 0; i < count; ++i) pieced.emplace_back(out[2 * i], out[2 * i + 1]);
    std::free(out);
    EXPECT_EQ(pieced, whole);
    EXPECT_EQ(firered_vad_stream_feed(stream, nullptr, 5), -1);
    firered_vad_stream_free(stream);
    firered_vad_free(vad);
  }
  EXPECT_EQ(firered_vad_stream_begin(nullptr), nullptr);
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
