// Helpers of the workspace files tests: real media clips made once per process by ffmpeg, the tests'
// recording event sink, and waiting on a condition with a generous limit.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.hpp"
#include "testing/recording_sink.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::files::testing {

using workspace::testing::TempFolder;

// A one-frame video and a short tone, generated once from ffmpeg's lavfi sources into a folder that
// goes with the test process.
inline const std::filesystem::path& clip_source(bool video) {
  static const fs::PrivateTempDir kept = [] {
    auto dir = fs::PrivateTempDir::create("tamrix-files-clips-");
    if (!dir) std::abort();
    return std::move(*dir);
  }();
  static const auto folder = [] {
    const auto& p = kept.path();
    auto v = process::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                           "testsrc=size=32x32:rate=1:duration=1", "-frames:v", "1", "-pix_fmt", "yuv420p",
                           (p / "clip.mp4").string()});
    auto a = process::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=0.2", (p / "tone.wav").string()});
    if (!v || !v->exit.success() || !a || !a->exit.success()) std::abort();
    return p;
  }();
  static const auto video_clip = folder / "clip.mp4";
  static const auto audio_clip = folder / "tone.wav";
  return video ? video_clip : audio_clip;
}

// Copies a real clip to `to` (a video unless the extension names audio), creating parent folders.
inline void put_clip(const std::filesystem::path& to, bool video = true) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(clip_source(video), to, std::filesystem::copy_options::overwrite_existing);
}

inline void put_text(const std::filesystem::path& to, const std::string& text = "notes") {
  std::filesystem::create_directories(to.parent_path());
  std::ofstream(to) << text;
}

inline std::uintmax_t clip_size(bool video = true) { return std::filesystem::file_size(clip_source(video)); }

// Waits for `done` under `mutex`, signalled through `cv`, for up to `limit`.
template <class Pred>
bool wait_for(std::mutex& mutex, std::condition_variable& cv, Pred done,
              std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  std::unique_lock lock(mutex);
  return cv.wait_for(lock, limit, done);
}

using tamrix::testing::RecordingSink;

}  // namespace tamrix::files::testing
