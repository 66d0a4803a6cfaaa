// Media exports of a 10-minute 720p source with 10, 100, 500, 2,000 and 4,000 cuts, each beside its
// floor: one bare ffmpeg decode and encode, with the export's encoder settings, of exactly the
// length the export keeps (the kept ranges on the source's frame grid, as the export computes
// them). Goal: at most 1.2x the floor at every cut count, and a peak memory that does not grow with
// the count. Floor and export are timed in pairs, A B A B, so that a change in the machine's load
// falls on both; every run happens in a child process of its own, so that its peak resident memory
// (ffmpeg included) is read on its own. The source is made once with lavfi sources and kept in the
// build folder's bench cache.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../media/bench_media.hpp"
#include "bench_cache.hpp"
#include "export/export_segments.hpp"
#include "export/media_export.hpp"
#include "media/probe.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"

namespace {

using namespace tamrix;
namespace stdfs = std::filesystem;

// Ten minutes unless TAMRIX_BENCH_EXPORT_SECONDS says otherwise.
int source_seconds() {
  static const int seconds = bench::whole_number_setting("TAMRIX_BENCH_EXPORT_SECONDS", 600);
  return seconds;
}
constexpr double CUT_SECONDS = 0.1;

using bench::run_or_die;
const stdfs::path& work_dir() { return bench::work_dir("tamrix-export-bench-"); }

const stdfs::path& source() {
  static const stdfs::path p = [] {
    const std::string seconds = std::to_string(source_seconds());
    return bench::cached_file("export/source-720p-" + seconds + "s.mkv", [&](const stdfs::path& out) {
      run_or_die({"-f",        "lavfi",     "-i",   "testsrc2=size=1280x720:rate=30000/1001:duration=" + seconds,
                  "-f",        "lavfi",     "-i",   "sine=frequency=440:sample_rate=48000:duration=" + seconds,
                  "-ac",       "2",         "-c:v", "libx264",
                  "-preset",   "ultrafast", "-crf", "23",
                  "-c:a",      "aac",       "-b:a", "192k",
                  "-shortest", out.string()});
    });
  }();
  return p;
}

// `cuts` deleted stretches of 0.1 s spread evenly, at times off the frame grid.
exporting::ExportMediaRequest request(int cuts, const stdfs::path& output) {
  exporting::ExportMediaRequest r{
      source().string(), output.string(), exporting::ExportMode::Delete, {}, std::nullopt, std::nullopt, "mp4"};
  const double step = static_cast<double>(source_seconds()) / cuts;
  for (int i = 0; i < cuts; ++i) {
    const double start = (i + 0.5) * step + 0.0137;
    r.segments.push_back({std::to_string(start), std::to_string(start + CUT_SECONDS)});
  }
  return r;
}

struct Measured {
  double seconds = 0;
  double peak_mb = 0;
};

// The seconds the export keeps of `r`: its kept ranges on the source's frame grid.
double kept_seconds(const exporting::ExportMediaRequest& r) {
  auto probed = media::probe_media_file(source());
  if (!probed || !probed->duration_ms) std::abort();
  auto kept = exporting::compute_kept_ranges(r.mode, r.segments, media_time::ms_to_seconds(*probed->duration_ms));
  if (!kept) std::abort();
  auto grid = exporting::kept_on_frame_grid(*kept, {30000, 1001});
  if (!grid) std::abort();
  double total = 0;
  for (const exporting::KeptRange& range : *grid) total += range.length();
  return total;
}

// Runs `work` in a child process; its wall time and the peak resident memory of it and its children.
Measured in_child(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "benchmark run failed\n");
    std::abort();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

void BM_ExportMedia(benchmark::State& state) {
  constexpr int PAIRS = 2;
  const int cuts = static_cast<int>(state.range(0));
  const auto r = request(cuts, work_dir() / "export.mp4");
  const std::string kept = text::format_fixed(kept_seconds(r), 6);
  const auto floor_run = [&] {
    return in_child([&] {
      run_or_die({"-hwaccel", "auto", "-t", kept, "-i", source().string(), "-c:v", "libx264", "-preset", "fast", "-b:v",
                  "8M", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", (work_dir() / "floor.mp4").string()});
      return true;
    });
  };
  const auto export_run = [&] {
    return in_child([&] {
      auto result = exporting::export_media_job(r, [](const exporting::ExportProgress&) -> Status { return {}; });
      if (!result) std::fprintf(stderr, "%s\n", result.error().c_str());
      return static_cast<bool>(result);
    });
  };
  for (auto _ : state) {
    double export_seconds = 0;
    double floor_seconds = 0;
    double peak = 0;
    double floor_peak = 0;
    for (int pair = 1; pair <= PAIRS; ++pair) {
      const Measured floor = floor_run();
      const Measured exported = export_run();
      export_seconds += exported.seconds;
      floor_seconds += floor.seconds;
      peak = std::max(peak, exported.peak_mb);
      floor_peak = std::max(floor_peak, floor.peak_mb);
      state.counters["x_floor_" + std::to_string(pair)] = exported.seconds / floor.seconds;
    }
    state.SetIterationTime(export_seconds / PAIRS);
    state.counters["kept_s"] = std::stod(kept);
    state.counters["floor_s"] = floor_seconds / PAIRS;
    state.counters["x_floor"] = export_seconds / floor_seconds;
    state.counters["peak_MB"] = peak;
    state.counters["floor_peak_MB"] = floor_peak;
  }
}

BENCHMARK(BM_ExportMedia)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
