// The two heavy media derivations against ffmpeg doing the same work alone, side by side in one
// run: the 16 kHz mono WAV of a 10-minute clip through our runner against the bare command (goal:
// at most 1.1x), and the waveform peaks of a one-hour sound against the bare decode to 8 kHz PCM
// (goal: bound by the decode, at most 1.2x). The media are made once per run with lavfi sources.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_cache.hpp"
#include "bench_media.hpp"
#include "media/waveform.hpp"

namespace {

using namespace tamrix;
namespace stdfs = std::filesystem;

using bench::ffmpeg;
using bench::run_or_die;
const stdfs::path& work_dir() { return bench::work_dir("tamrix-media-bench-"); }

// 10 minutes (or TAMRIX_BENCH_CLIP_SECONDS) of a small picture with stereo 48 kHz sound.
const stdfs::path& ten_minute_clip() {
  static const stdfs::path p = [] {
    const stdfs::path clip = work_dir() / "clip-10min.mp4";
    const std::string d = std::to_string(bench::whole_number_setting("TAMRIX_BENCH_CLIP_SECONDS", 600));
    run_or_die({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=5:duration=" + d, "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000:duration=" + d, "-ac", "2", "-c:v", "mpeg4", "-c:a", "aac",
                "-shortest", clip.string()});
    return clip;
  }();
  return p;
}

// One hour of 16 kHz mono sound, losslessly compressed.
const stdfs::path& one_hour_audio() {
  static const stdfs::path p = [] {
    const stdfs::path audio = work_dir() / "audio-1h.flac";
    run_or_die({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=16000:duration=3600", audio.string()});
    return audio;
  }();
  return p;
}

void BM_DerivedAudio_Runner(benchmark::State& state) {
  const stdfs::path out = work_dir() / "runner.wav";
  (void)ten_minute_clip();  // made before the clock starts
  for (auto _ : state) {
    if (!media::extract_audio_wav(ffmpeg(), ten_minute_clip(), out)) std::abort();
  }
}

void BM_DerivedAudio_BareFfmpeg(benchmark::State& state) {
  const stdfs::path out = work_dir() / "bare.wav";
  (void)ten_minute_clip();
  for (auto _ : state) {
    run_or_die(
        {"-i", ten_minute_clip().string(), "-vn", "-acodec", "pcm_s16le", "-ar", "16000", "-ac", "1", out.string()});
  }
}

void BM_WaveformPeaks_OneHour(benchmark::State& state) {
  // A fresh folder for every iteration of every repetition (the count lives as long as the process), so
  // each one decodes instead of finding the peaks of an earlier one current.
  static int n = 0;
  (void)one_hour_audio();
  for (auto _ : state) {
    const stdfs::path dir = work_dir() / ("peaks-" + std::to_string(n++));
    if (!media::build_waveform_peaks(ffmpeg(), one_hour_audio(), dir, 3600.0)) std::abort();
  }
}

void BM_WaveformPeaks_BareDecode(benchmark::State& state) {
  (void)one_hour_audio();
  for (auto _ : state) {
    run_or_die({"-i", one_hour_audio().string(), "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "-acodec",
                "pcm_s16le", "/dev/null"});
  }
}

BENCHMARK(BM_DerivedAudio_Runner)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DerivedAudio_BareFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WaveformPeaks_OneHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WaveformPeaks_BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
