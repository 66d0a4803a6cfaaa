// Media made at test time with ffmpeg's lavfi sources, in a private folder: a video with sound, a
// silent video, a sound-only file, pictures of several shapes and a truncated video.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "media/ffmpeg.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "testing/temp_folder.hpp"

namespace tamrix::media::testing {

inline const std::filesystem::path& ffmpeg_program() {
  static const std::filesystem::path p = [] {
    auto found = resolve_ffmpeg_path();
    if (!found) {
      ADD_FAILURE() << found.error();
      std::abort();
    }
    return *found;
  }();
  return p;
}

// Runs ffmpeg (quietly) with `args`; aborts the test process when it fails, since every test
// depends on its fixtures.
inline void make_media(const std::vector<std::string>& args) {
  std::vector<std::string> argv{ffmpeg_program().string(), "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = process::run(argv);
  if (!out || !out->exit.success()) {
    ADD_FAILURE() << "fixture failed: " << (out ? out->stderr_text : out.error());
    std::abort();
  }
}

// The fixture folder of this test process. ctest runs every test case in its own process, so each
// fixture is made only when a test first asks for it, and the folder goes with the process: kept,
// a suite's run would leave hundreds of them in the temp folder.
inline const std::filesystem::path& fixture_dir() {
  static const fs::PrivateTempDir dir = [] {
    auto d = fs::PrivateTempDir::create("tamrix-media-fixtures-");
    if (!d) std::abort();
    return std::move(*d);
  }();
  return dir.path();
}

inline std::filesystem::path lazy_fixture(const std::string& name, const std::vector<std::string>& args) {
  const std::filesystem::path p = fixture_dir() / name;
  if (!std::filesystem::exists(p)) {
    std::vector<std::string> full = args;
    full.push_back(p.string());
    make_media(full);
  }
  return p;
}

// 2 s, 320x240 at 25 fps, 48 kHz stereo sine, mp4.
inline std::filesystem::path video_with_audio() {
  return lazy_fixture("clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:v", "mpeg4",
                                   "-c:a", "aac", "-shortest"});
}
// 1 s, 320x240, no audio stream.
inline std::filesystem::path silent_video() {
  return lazy_fixture("silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "mpeg4"});
}
// 3 s, 44.1 kHz mono sine.
inline std::filesystem::path audio_wav() {
  return lazy_fixture("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=3"});
}
// 29 s, 320x240 at 25 fps, H.264 with a keyframe every second: red 2 s | blue 2 s | grey fading to
// black 2 s | static bars 23 s, so its only cuts are the two changes of colour.
inline std::filesystem::path scene_cuts_video() {
  return lazy_fixture("cuts.mp4", {"-filter_complex",
                                   "color=c=red:s=320x240:r=25:d=2[a];color=c=blue:s=320x240:r=25:d=2[b];"
                                   "color=c=gray:s=320x240:r=25:d=2,fade=t=out:st=0:d=2[c];smptebars=s=320x240:r=25:"
                                   "d=23[d];[a][b][c][d]concat=n=4:v=1:a=0",
                                   "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"});
}
// 2 s, 90x160 at 10 fps, H.264.
inline std::filesystem::path portrait_video() {
  return lazy_fixture("portrait.mp4",
                      {"-f", "lavfi", "-i", "testsrc=s=90x160:r=10:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}
// The first half of video_with_audio's bytes.
inline std::filesystem::path truncated_video() {
  const std::filesystem::path p = fixture_dir() / "truncated.mp4";
  if (!std::filesystem::exists(p)) {
    std::ifstream in(video_with_audio(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
  }
  return p;
}
// A one-frame video of the given size.
inline std::filesystem::path picture_video(int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return lazy_fixture("picture-" + size + ".mp4",
                      {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=1:duration=1", "-c:v", "mpeg4"});
}

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

inline std::uint32_t be32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// A private folder per test, and the ffmpeg to make media with.
class MediaTest : public tamrix::testing::TempFolderTest {
 protected:
  MediaTest() : TempFolderTest("tamrix-media-test-") {}
  const std::filesystem::path& ffmpeg() const { return ffmpeg_program(); }
};

}  // namespace tamrix::media::testing
