// What the benchmarks that run ffmpeg share: the program, a private folder for their media (kept
// after the run, like any benchmark output), and a quiet ffmpeg run that must succeed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/ffmpeg.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"

namespace tamrix::bench {

inline const std::filesystem::path& ffmpeg() {
  static const std::filesystem::path p = [] {
    auto found = media::resolve_ffmpeg_path();
    if (!found) std::abort();
    return *found;
  }();
  return p;
}

// One folder per benchmark program, named with `prefix` on first use.
inline const std::filesystem::path& work_dir(const char* prefix) {
  static const std::filesystem::path dir = [prefix] {
    auto d = fs::PrivateTempDir::create(prefix);
    if (!d) std::abort();
    return d->release();
  }();
  return dir;
}

// ffmpeg -y with `args`; a failure ends the benchmark program with ffmpeg's words.
inline void run_or_die(const std::vector<std::string>& args) {
  std::vector<std::string> argv{ffmpeg().string(), "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = process::run(argv);
  if (!out || !out->exit.success()) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", out ? out->stderr_text.c_str() : out.error().c_str());
    std::abort();
  }
}

}  // namespace tamrix::bench
