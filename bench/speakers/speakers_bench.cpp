// Speaker clustering of 2,000 pieces (goal: well under one second) and the whole recognition run over
// one hour of speech: three espeak-ng voices taking turns, about a thousand segments, embedded with the
// stand-in embedder made at build time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "speakers/speaker_clustering.hpp"
#include "speakers/speaker_recognition.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/wav.hpp"

namespace {

using namespace tamrix;

// Pieces of `voices` speakers around random centres, in random order, as the pipeline hands them over.
std::vector<float> clustered_embeddings(std::size_t count, std::size_t dim, std::size_t voices) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0F, 1.0F);
  std::vector<std::vector<float>> centres(voices, std::vector<float>(dim));
  for (auto& c : centres) {
    for (auto& v : c) v = noise(rng);
  }
  std::vector<float> m;
  m.reserve(count * dim);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& c = centres[rng() % voices];
    std::vector<float> row(dim);
    for (std::size_t d = 0; d < dim; ++d) row[d] = c[d] + 0.8F * noise(rng);
    speakers::l2_normalize(row);
    m.insert(m.end(), row.begin(), row.end());
  }
  return m;
}

void BM_ClusterSpeakerEmbeddings(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto matrix = clustered_embeddings(count, 256, 6);
  std::size_t speakers = 0;
  for (auto _ : state) {
    auto labels = speakers::cluster_speaker_embeddings(matrix, count, 256, 0.5F, 8, std::nullopt);
    if (!labels) std::abort();
    speakers = 1 + *std::max_element(labels->begin(), labels->end());
    benchmark::DoNotOptimize(labels);
  }
  state.counters["speakers"] = static_cast<double>(speakers);
  // One second at 2,000 pieces; four times the pieces costs sixteen times (the pairs' similarities).
  state.counters["goal_ms"] = 1000.0 * static_cast<double>(count * count) / (2000.0 * 2000.0);
}
BENCHMARK(BM_ClusterSpeakerEmbeddings)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void run_or_die(const std::vector<std::string>& argv) {
  auto out = process::run(argv);
  if (!out || !out->exit.success()) std::abort();
}

struct Hour {
  fs::PrivateTempDir dir = *fs::PrivateTempDir::create("tamrix-speakers-bench-");
  std::filesystem::path wav = dir.path() / "hour.wav";
  transcript::Transcript transcript;
};

// Six utterances of three voices, repeated in turn with 0.6 s pauses until an hour is filled.
// Made once per run and removed with its folder when the program ends.
const Hour& one_hour_of_speech() {
  static const std::unique_ptr<Hour> hour = [] {
    auto h = std::make_unique<Hour>();
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"en-us+Annie", "Editors cut the interview into short clips for the news."},
        {"en-us+Andy", "The quick brown fox jumps over the lazy dog by the river."},
        {"en-gb-x-rp+david", "We will meet again tomorrow at the old studio downtown."},
        {"en-us+Annie", "Please send the final timeline to the colour room tonight."},
        {"en-us+Andy", "Every camera recorded the whole morning without a break."},
        {"en-gb-x-rp+david", "The director asked for one more take of the last scene."}};
    std::vector<std::vector<float>> spoken;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto raw = (h->dir.path() / "raw.wav").string();
      const auto wav = (h->dir.path() / ("line" + std::to_string(i) + ".wav")).string();
      run_or_die({"espeak-ng", "-v", lines[i].first, "-w", raw, lines[i].second});
      run_or_die({"sox", "-R", raw, "-r", "16000", "-c", "1", "-b", "16", wav});
      spoken.push_back(*wav::load_wav_mono_16k(wav));
    }
    constexpr std::size_t HOUR_SAMPLES = 3600 * 16000, GAP = 9600;
    std::vector<float> samples;
    samples.reserve(HOUR_SAMPLES + 200000);
    for (std::size_t i = 0; samples.size() < HOUR_SAMPLES; ++i) {
      samples.insert(samples.end(), GAP, 0.0F);
      transcript::Segment segment;
      segment.start = static_cast<double>(samples.size()) / 16000;
      samples.insert(samples.end(), spoken[i % spoken.size()].begin(), spoken[i % spoken.size()].end());
      segment.end = static_cast<double>(samples.size()) / 16000;
      segment.text = lines[i % lines.size()].second;
      h->transcript.segments.push_back(std::move(segment));
    }
    if (!fs::atomic_write(h->wav, wav::mono_float_wav_bytes(samples, 16000))) std::abort();
    return h;
  }();
  return *hour;
}

void BM_RecognizeSpeakersOneHour(benchmark::State& state) {
  const Hour& hour = one_hour_of_speech();
  auto options = speakers::default_speaker_recognition_options();
  options.speaker_model = TAMRIX_BENCH_SPEAKER_MODEL;
  std::size_t speakers = 0;
  for (auto _ : state) {
    auto result = speakers::recognize_speakers(hour.wav, hour.transcript, options, {});
    if (!result) std::abort();
    speakers = result->speakers.size();
  }
  state.counters["segments"] = static_cast<double>(hour.transcript.segments.size());
  state.counters["speakers"] = static_cast<double>(speakers);
}
BENCHMARK(BM_RecognizeSpeakersOneHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
