// Ten minutes of speech through the whole worker road (normalisation, the spawned worker with voice
// activity, block cutting, recognition on the tiny model forced to known words, CTC alignment on the
// energy oracle, post-processing, the JSON exchange), against the same unavoidable parts called in
// process one after the other: ffmpeg's normalisation, detection and cutting, one recognition per block
// and one alignment per block. Goal: the road's overhead over the parts at most 10 %.
//
// Then the road end to end against whisper.cpp's command-line program on the same file and the same model,
// one of whisper's smallest real size (384 wide, 4 layers) with random weights, whose decoder ends every
// window at once unless its words are forced: the program's run is its encoder passes over the whole file,
// the road's also holds the forced words of every block and all the rest of the road. Both encode over the
// model's full window; the road encodes one per voice block, the program one per 30 s of the file. Goal:
// the road at most 1.1x the program per encoder pass. The ten minutes of speech and the model are made once into the
// bench cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "asr/audio_files.hpp"
#include "asr/buffer_transcription.hpp"
#include "asr/ctc_align.hpp"
#include "asr/local_transcription.hpp"
#include "asr/recognition_session.hpp"
#include "asr/vad_blocks.hpp"
#include "bench_cache.hpp"
#include "support/fatal.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/wav.hpp"
#include "testing/speech/speech_fixtures.hpp"
#include "testing/speech/worker_fixtures.hpp"

namespace {

using namespace tamrix;
namespace sk = speechkit_test;
constexpr const char* WORDS = "the quick brown fox";

struct Inputs {
  fs::PrivateTempDir dir = *fs::PrivateTempDir::create("tamrix-road-bench-");
  std::filesystem::path models = dir.path() / "models";
  std::filesystem::path model = models / "qwen3-asr-0.6b-q8_0.gguf";
  std::filesystem::path vocabulary = models / "wav2vec2-xlsr-en-q8_0.gguf";
  // The same folder layout with the model of a real size in it, for the comparison with the program.
  std::filesystem::path sized_models = dir.path() / "sized-models";
  std::filesystem::path audio;

  Inputs() {
    std::filesystem::create_directories(models);
    sk::write_tiny_whisper_model(model);
    asr_test::write_vocabulary_gguf(vocabulary, asr_test::oracle_tokens());
    const int speech_seconds = bench::whole_number_setting("TAMRIX_BENCH_SPEECH_SECONDS", 600);
    audio =
        bench::cached_file("speech-" + std::to_string(speech_seconds) + "s.wav", [&](const std::filesystem::path& out) {
          const sk::SpeechAudio piece = sk::make_speech(
              dir.path(),
              {"The quick brown fox jumps over the lazy dog.", "Editors cut the interview into short clips."}, "en-us",
              2.5);
          const double seconds = static_cast<double>(wav::load_wav_mono_16k(piece.wav)->size()) / 16000.0;
          const int repeats = static_cast<int>(speech_seconds / seconds);
          sk::run_tool({"sox", piece.wav.string(), out.string(), "repeat", std::to_string(repeats)});
        });
    const std::filesystem::path sized =
        bench::cached_file("whisper-384x4-random.bin", [](const std::filesystem::path& out) {
          sk::write_whisper_model(out, {.state = 384, .heads = 6, .layers = 4, .ends_at_once = true});
        });
    std::filesystem::create_directories(sized_models);
    std::filesystem::create_symlink(sized, sized_models / model.filename());
    std::filesystem::copy_file(vocabulary, sized_models / vocabulary.filename());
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

// whisper.cpp's program over the whole file with the road's decoding settings (greedy, token timestamps,
// the road's thread count); the encoder passes it reports are printed beside the time.
double whisper_cli(const std::filesystem::path& model, double& passes) {
  const std::vector<std::string> argv = {TAMRIX_BENCH_WHISPER_CLI,
                                         "-m",
                                         model.string(),
                                         "-f",
                                         inputs().audio.string(),
                                         "-t",
                                         std::to_string(asr::session_thread_count(std::thread::hardware_concurrency())),
                                         "-bs",
                                         "1",
                                         "-l",
                                         "en",
                                         "-ojf",
                                         "-of",
                                         (inputs().dir.path() / "cli").string()};
  const auto began = std::chrono::steady_clock::now();
  auto out = process::run(argv);
  const double took = seconds_since(began);
  if (!out || !out->exit.success()) fatal("whisper-cli failed: " + (out ? out->stderr_text : out.error()));
  // "encode time = … ms / N runs": whisper's own count of encoder passes.
  passes = 0;
  const std::string& log = out->stderr_text;
  if (const auto at = log.find("encode time"); at != std::string::npos) {
    const auto slash = log.find("/ ", at);
    if (slash != std::string::npos) passes = std::atof(log.c_str() + slash + 2);
  }
  return took;
}

// The road's encoder passes with the model of a real size: its own blocks recognised in process with the
// road's settings, each decoder window counted (one window is one encoder pass of the full 30-s window).
double road_encoder_passes(const std::filesystem::path& sized) {
  auto run_dir = *asr::create_transcription_run_dir();
  auto normalized = *asr::normalize_audio_for_transcription(inputs().audio, run_dir.path());
  auto vad = *asr::prepare_vad_blocks(nullptr, normalized, asr::MAX_BLOCK_SECONDS, std::nullopt, run_dir.path());
  auto session = *asr::open_recognition_session(sized.string(), "qwen3", false);
  int windows = 0;
  asr_test::force_session_text(*session, WORDS, &windows);
  for (const auto& block : vad.blocks) {
    const auto samples = *wav::load_wav_mono_16k(block.path);
    benchmark::DoNotOptimize(asr::transcribe_samples_to_text(*session, samples, "en"));
  }
  // The forced script is shared by every forced session: it must not keep counting into this frame.
  asr_test::force_session_text(*session, WORDS);
  asr::evict_recognition_session(sized.string(), "qwen3", false);
  return windows;
}

void BM_WorkerRoadAgainstWhisperCli(benchmark::State& state) {
  inputs();
  const std::filesystem::path sized = inputs().sized_models / inputs().model.filename();
  ::setenv("TAMRIX_MODEL_DIR", inputs().sized_models.c_str(), 1);
  double road = 0, cli = 0, passes = 0;
  for (auto _ : state) {
    // Program, road, program: the road is held against the faster of the two runs around it.
    cli = whisper_cli(sized, passes);
    road = whole_road();
    cli = std::min(cli, whisper_cli(sized, passes));
    state.SetIterationTime(road);
  }
  ::setenv("TAMRIX_MODEL_DIR", inputs().models.c_str(), 1);
  // The road encodes one full window per voice block and the program one per 30 s of the file, so the
  // two are compared per encoder pass; the whole runs are reported beside it.
  const double road_passes = road_encoder_passes(sized);
  state.counters["road_s"] = road;
  state.counters["cli_s"] = cli;
  state.counters["road_encoder_passes"] = road_passes;
  state.counters["cli_encoder_passes"] = passes;
  state.counters["road_over_cli"] = road / cli;
  state.counters["per_pass_road_over_cli"] = (road / road_passes) / (cli / passes);
  state.counters["goal_per_pass_road_over_cli"] = 1.1;
}
BENCHMARK(BM_WorkerRoadAgainstWhisperCli)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
