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

// The video the indexing and write-lock benchmarks work on, `seconds` (a number of seconds) long: a moving 1280x720
// test picture at 30 fps whose hue changes every 20 s (so scene detection finds cuts), H.264 with AAC sound taken from
// `sound`; a `sound` shorter than the picture is repeated to its end.
enum class SoundLength { WholeLength, Repeated };
inline void make_720p_video_with_sound(const std::filesystem::path& out, const std::string& seconds,
                                       const std::filesystem::path& sound, SoundLength length) {
  const std::string& d = seconds;
  std::vector<std::string> args{"-f", "lavfi", "-i",
                                "testsrc2=size=1280x720:rate=30:duration=" + d + ",hue=H='floor(t/20)*1.7'"};
  if (length == SoundLength::Repeated) args.insert(args.end(), {"-stream_loop", "-1"});
  args.insert(args.end(), {"-i", sound.string()});
  if (length == SoundLength::Repeated) args.insert(args.end(), {"-af", "apad=pad_dur=2"});
  args.insert(args.end(),
              {"-t", d,    "-map", "0:v",      "-map",    "1:a",  "-c:v", "libx264", "-preset", "ultrafast", "-crf",
               "30", "-g", "60",   "-pix_fmt", "yuv420p", "-c:a", "aac",  "-b:a",    "96k",     out.string()});
  run_or_die(args);
}

}  // namespace tamrix::bench
