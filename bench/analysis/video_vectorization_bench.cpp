// Vectorising a 1080p clip (frames at 10 a second through the scene detector and keyframe selection,
// pictures saved, keyframes embedded) against ffmpeg alone decoding and scaling the same frames into
// nothing (goal: at most 1.3x). The clip lasts TAMRIX_BENCH_SHOT_SECONDS seconds (600 by default).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../media/bench_media.hpp"
#include "analysis/video_vectorization.hpp"
#include "bench_cache.hpp"
#include "media/frame_reader.hpp"

namespace {

using namespace tamrix;
namespace stdfs = std::filesystem;

const stdfs::path& work_dir() { return bench::work_dir("tamrix-shots-bench-"); }

std::string seconds() { return std::to_string(bench::whole_number_setting("TAMRIX_BENCH_SHOT_SECONDS", 600)); }

// Scenes of a moving test picture, a colour card and bars, cut every 20 s.
const stdfs::path& clip() {
  static const stdfs::path p = [] {
    const stdfs::path out = work_dir() / "clip-1080p.mp4";
    const std::string d = seconds();
    bench::run_or_die({"-f", "lavfi", "-i",
                       "testsrc2=size=1920x1080:rate=30:duration=" + d + ",hue=H='floor(t/20)*1.7'", "-c:v", "libx264",
                       "-preset", "ultrafast", "-crf", "30", "-g", "60", "-pix_fmt", "yuv420p", out.string()});
    return out;
  }();
  return p;
}

void BM_VectorizeVideo(benchmark::State& state) {
  (void)clip();
  int n = 0;
  for (auto _ : state) {
    analysis::VideoVectorizationRequest request{clip(), work_dir() / ("frames-" + std::to_string(n++))};
    auto result =
        analysis::vectorize_video(request, [](const analysis::VideoVectorizationProgress&) -> Status { return {}; });
    if (!result) {
      state.SkipWithError(result.error().text.c_str());
      return;
    }
    state.counters["shots"] = static_cast<double>(result->segments.size());
    state.counters["keyframes"] = static_cast<double>(result->keyframes.size());
  }
}

void BM_BareFfmpegDecode(benchmark::State& state) {
  (void)clip();
  for (auto _ : state)
    bench::run_or_die({"-i", clip().string(), "-map", "0:v:0", "-an", "-sn", "-dn", "-vf",
                       media::build_frame_filter(10), "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f", "null",
                       "-"});
}

BENCHMARK(BM_VectorizeVideo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareFfmpegDecode)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
