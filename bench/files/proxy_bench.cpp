// A proxy of a 20-second 1080p clip through the proxy encoder (the failed hardware attempt, the
// software encode with its progress read, the rename and the stamp) against the same libx264
// encode run by ffmpeg alone (goal: at most 1.1x), and the freshness check that answers a current
// proxy without starting ffmpeg (goal: well under a millisecond).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../media/bench_media.hpp"
#include "files/proxy_video.hpp"
#include "media/derived_video.hpp"

namespace {

using namespace tamrix;
namespace stdfs = std::filesystem;

const stdfs::path& work_dir() { return bench::work_dir("tamrix-proxy-bench-"); }

const stdfs::path& heavy_clip() {
  static const stdfs::path p = [] {
    const stdfs::path clip = work_dir() / "clip-1080p.mov";
    bench::run_or_die({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=20", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:duration=20", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "aac",
                       "-shortest", clip.string()});
    return clip;
  }();
  return p;
}

void BM_Proxy_Encoder(benchmark::State& state) {
  (void)heavy_clip();
  int n = 0;
  for (auto _ : state) {
    const stdfs::path proxy = work_dir() / "proxies" / (std::to_string(n++) + ".mov.mp4");
    if (!files::encode_proxy_video(heavy_clip(), proxy, 20000, {})) std::abort();
  }
}

void BM_Proxy_BareFfmpeg(benchmark::State& state) {
  (void)heavy_clip();
  const stdfs::path out = work_dir() / "bare.mp4";
  for (auto _ : state) {
    bench::run_or_die({"-i",        heavy_clip().string(),
                       "-map",      "0:v:0",
                       "-map",      "0:a:0?",
                       "-c:v",      "libx264",
                       "-preset",   "fast",
                       "-b:v",      "2M",
                       "-r",        "30",
                       "-c:a",      "aac",
                       "-b:a",      "128k",
                       "-bf",       "0",
                       "-pix_fmt",  "yuv420p",
                       "-movflags", "+faststart",
                       "-vf",       files::proxy_scale_filter(),
                       out.string()});
  }
}

void BM_Proxy_CurrentCheck(benchmark::State& state) {
  const stdfs::path proxy = work_dir() / "current.mov.mp4";
  if (!stdfs::exists(proxy) && !files::encode_proxy_video(heavy_clip(), proxy, 20000, {})) std::abort();
  for (auto _ : state) {
    auto current = media::current_derived_video_path(heavy_clip(), proxy);
    if (!current || !*current) std::abort();
  }
}

BENCHMARK(BM_Proxy_Encoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Proxy_BareFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Proxy_CurrentCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
