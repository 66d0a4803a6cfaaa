// Media for the export tests (lavfi sources, made once per test process) and what the tests ask
// of an exported file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../media/media_fixtures.hpp"
#include "export/media_export.hpp"
#include "media/probe.hpp"

namespace tamrix::exporting::testing {

using media::testing::MediaTest;

// 10 s, 160x120 at 25 fps with a 48 kHz stereo tone.
inline std::filesystem::path ten_second_clip() {
  return media::testing::lazy_fixture(
      "export-clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000:duration=10", "-ac", "2", "-c:v", "mpeg4", "-c:a",
                          "aac", "-shortest"});
}
using media::testing::audio_wav;
using media::testing::silent_video;

inline media::MediaProbe probe(const std::filesystem::path& file) {
  auto probed = media::probe_media_file(file);
  EXPECT_TRUE(probed) << probed.error();
  return probed ? *probed : media::MediaProbe{};
}

inline double duration_seconds(const std::filesystem::path& file) {
  const auto probed = probe(file);
  return probed.duration_ms ? static_cast<double>(*probed.duration_ms) / 1000.0 : -1;
}

// Files whose names start with a dot: the export's temporary files.
inline std::vector<std::string> hidden_files(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

inline ExportMediaRequest request(const std::filesystem::path& source, const std::filesystem::path& output,
                                  ExportMode mode, std::vector<ExportSegmentInput> segments, std::string format) {
  return {source.string(), output.string(), mode, std::move(segments), std::nullopt, std::nullopt, std::move(format)};
}

}  // namespace tamrix::exporting::testing
