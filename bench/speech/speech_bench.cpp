// The kit's recognition against whisper.cpp's command-line program, side by side in one run on the same
// tiny model and the same espeak-ng speech (greedy decoding, token timestamps, the same thread count;
// each iteration loads the model and transcribes, as one run of the program does), and voice activity
// over one hour of speech (made once into the build folder's bench cache). The goals: the kit within
// 1.1x of the program, and voice activity at most 10 s per hour of audio on one thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_cache.hpp"
#include "platform/speechkit/speechkit.hpp"
#include "support/fatal.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/wav.hpp"
#include "testing/speech/speech_fixtures.hpp"

namespace {

using namespace tamrix;

constexpr int THREADS = 4;

struct Inputs {
  fs::PrivateTempDir dir = *fs::PrivateTempDir::create("tamrix-speech-bench-");
  std::filesystem::path model = dir.path() / "ggml-tiny-random.bin";
  speechkit_test::SpeechAudio speech;
  std::vector<float> samples;

  Inputs() {
    speechkit_test::write_tiny_whisper_model(model);
    speech =
        speechkit_test::make_speech(dir.path(), {"The quick brown fox jumps over the lazy dog near the river bank.",
                                                 "Editors cut the interview into short clips for the evening news."});
    samples = *wav::load_wav_mono_16k(speech.wav);
  }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

void BM_KitTranscribe(benchmark::State& state) {
  Inputs& in = inputs();
  for (auto _ : state) {
    crispasr_session* s = crispasr_session_open(in.model.c_str(), "", {2, THREADS, 0, 0, 1, 0, {0, 0, 0, 0, 0, 0}});
    crispasr_session_result* r =
        transcribe_single(s, in.samples.data(), static_cast<std::int32_t>(in.samples.size()), "en");
    if (r == nullptr) fatal("kit transcription failed");
    benchmark::DoNotOptimize(crispasr_result_n_segments(r));
    crispasr_result_free(r);
    crispasr_session_close(s);
  }
}
BENCHMARK(BM_KitTranscribe)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_WhisperCliTranscribe(benchmark::State& state) {
  Inputs& in = inputs();
  const std::vector<std::string> argv = {TAMRIX_BENCH_WHISPER_CLI,
                                         "-m",
                                         in.model.string(),
                                         "-f",
                                         in.speech.wav.string(),
                                         "-t",
                                         std::to_string(THREADS),
                                         "-bs",
                                         "1",
                                         "-l",
                                         "en",
                                         "-ojf",
                                         "-np",
                                         "-of",
                                         (in.dir.path() / "cli").string()};
  for (auto _ : state) {
    auto out = process::run(argv);
    if (!out || !out->exit.success()) fatal("whisper-cli failed: " + (out ? out->stderr_text : out.error()));
  }
}
BENCHMARK(BM_WhisperCliTranscribe)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_VadOneHour(benchmark::State& state) {
  Inputs& in = inputs();
  // The two sentences and their pauses, repeated to one hour.
  const std::filesystem::path hour = bench::cached_file("speech-1h.wav", [&](const std::filesystem::path& out) {
    const double seconds = static_cast<double>(in.samples.size()) / 16000.0;
    const int repeats = static_cast<int>(3600.0 / seconds);
    auto made = process::run({"sox", in.speech.wav.string(), out.string(), "repeat", std::to_string(repeats)});
    if (!made || !made->exit.success()) fatal("sox failed");
  });
  const std::vector<float> samples = *wav::load_wav_mono_16k(hour);
  firered_vad* vad = firered_vad_init(TAMRIX_BENCH_VAD_MODEL);
  if (vad == nullptr) fatal("no VAD model");
  double elapsed = 0;
  for (auto _ : state) {
    float* spans = nullptr;
    int count = 0;
    const auto began = std::chrono::steady_clock::now();
    firered_vad_detect(vad, samples.data(), static_cast<std::int32_t>(samples.size()), &spans, &count, 0.4F, 0.2F,
                       0.2F);
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    benchmark::DoNotOptimize(count);
    std::free(spans);
    state.counters["spans"] = count;
  }
  const double audio_s = static_cast<double>(samples.size()) / 16000.0;
  state.counters["audio_s"] = audio_s;
  state.counters["s_per_audio_hour"] = elapsed / audio_s * 3600.0;
  state.counters["goal_s_per_audio_hour"] = 10.0;
  firered_vad_free(vad);
}
BENCHMARK(BM_VadOneHour)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
