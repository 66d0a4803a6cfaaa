// Ten minutes of speech through the whole worker road (normalisation, the spawned worker with voice
// activity, block cutting, recognition on the tiny model forced to known words, CTC alignment on the
// energy oracle, post-processing, the JSON exchange), against the same unavoidable parts called in
// process one after the other: ffmpeg's normalisation, detection and cutting, one recognition per block
// and one alignment per block. Goal: the road's overhead over the parts at most 10 %.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "asr/audio_files.hpp"
#include "asr/buffer_transcription.hpp"
#include "asr/ctc_align.hpp"
#include "asr/local_transcription.hpp"
#include "asr/recognition_session.hpp"
#include "asr/vad_blocks.hpp"
#include "speech_fixtures.hpp"
#include "support/fs.hpp"
#include "support/wav.hpp"
#include "worker_fixtures.hpp"

namespace {

using namespace tamrix;
namespace sk = speechkit_test;
constexpr const char* WORDS = "the quick brown fox";

struct Inputs {
  fs::PrivateTempDir dir = *fs::PrivateTempDir::create("tamrix-road-bench-");
  std::filesystem::path models = dir.path() / "models";
  std::filesystem::path model = models / "qwen3-asr-0.6b-q8_0.gguf";
  std::filesystem::path vocabulary = models / "wav2vec2-xlsr-en-q8_0.gguf";
  std::filesystem::path audio = dir.path() / "ten-minutes.wav";

  Inputs() {
    std::filesystem::create_directories(models);
    sk::write_tiny_whisper_model(model);
    asr_test::write_vocabulary_gguf(vocabulary, asr_test::oracle_tokens());
    const sk::SpeechAudio piece = sk::make_speech(
        dir.path(), {"The quick brown fox jumps over the lazy dog.", "Editors cut the interview into short clips."}, "en-us",
        2.5);
    const double seconds = static_cast<double>(wav::load_wav_mono_16k(piece.wav)->size()) / 16000.0;
    const int repeats = static_cast<int>(600.0 / seconds);
    sk::run_tool({"sox", piece.wav.string(), audio.string(), "repeat", std::to_string(repeats)});
    ::setenv("TAMRIX_MODEL_DIR", models.c_str(), 1);
    ::setenv("ZENTIK_FIRERED_VAD_MODEL_PATH", TAMRIX_BENCH_VAD_MODEL, 1);
    ::setenv("WETEXT_FSTS_DIR", TAMRIX_BENCH_FSTS_DIR, 1);
    ::setenv("TAMRIX_TEST_CTC_ORACLE", "1", 1);
    ::setenv("TAMRIX_TEST_FORCED_TEXT", WORDS, 1);
  }
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double whole_road() {
  asr::LocalTranscriptionInput in;
  in.media_path = inputs().audio;
  in.model = "qwen3-asr-0.6b-q8_0";
  in.language = "en";
  in.use_gpu = false;
  const auto began = std::chrono::steady_clock::now();
  auto got = asr::transcribe_with_crispasr_worker(in);
  if (!got) std::fprintf(stderr, "road failed: %s\n", got.error().c_str());
  return seconds_since(began);
}

double parts() {
  asr::set_ctc_score_source(asr_test::energy_oracle_scores);
  const auto began = std::chrono::steady_clock::now();
  auto run_dir = *asr::create_transcription_run_dir();
  auto normalized = *asr::normalize_audio_for_transcription(inputs().audio, run_dir.path());
  auto vad = *asr::prepare_vad_blocks(nullptr, normalized, asr::MAX_BLOCK_SECONDS, std::nullopt, run_dir.path());
  auto session = *asr::open_recognition_session(inputs().model.string(), "qwen3", false);
  asr_test::force_session_text(*session, WORDS);
  for (const auto& block : vad.blocks) {
    const auto samples = *wav::load_wav_mono_16k(block.path);
    auto text = asr::transcribe_samples_to_text(*session, samples, "en");
    benchmark::DoNotOptimize(asr::ctc_force_align(*text, samples, inputs().vocabulary.string(), false, {}));
  }
  asr::evict_recognition_session(inputs().model.string(), "qwen3", false);
  asr::set_ctc_score_source(nullptr);
  return seconds_since(began);
}

void BM_WorkerRoadOverTenMinutes(benchmark::State& state) {
  inputs();
  double road = 0, sum = 0;
  for (auto _ : state) {
    // Parts first, then the road, then the parts again: on a shared machine the load moves, so the
    // road is held against the faster of the two in-process runs around it.
    sum = parts();
    road = whole_road();
    sum = std::min(sum, parts());
    state.SetIterationTime(road);
  }
  state.counters["road_s"] = road;
  state.counters["parts_s"] = sum;
  state.counters["overhead_pct"] = (road - sum) / sum * 100.0;
}
BENCHMARK(BM_WorkerRoadOverTenMinutes)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (auto status = tamrix::asr_test::run_test_worker_role(argc, argv)) {
    std::fflush(nullptr);
    std::_Exit(*status);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
