// Media for the export tests (lavfi sources, made once per test process) and what the tests ask
// of an exported file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/media_export.hpp"
#include "media/probe.hpp"
#include "testing/media_fixtures.hpp"

namespace tamrix::exporting::testing {

using media::testing::MediaTest;

// 10 s, 160x120 at 25 fps with a 48 kHz stereo tone.
inline std::filesystem::path ten_second_clip() {
  return media::testing::lazy_fixture(
      "export-clip.mp4",
      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000:duration=10", "-ac", "2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
}

// 135 s of 160x120 at 30000/1001 fps whose frames carry their own number, bit i (lowest first) as
// a 10-pixel-wide block of the top 16 rows, white for 1; and 48 kHz stereo sound that is silent
// but for a 0.5 ms click at the start of every fourth frame. Lossless picture and PCM sound, so
// both read back exactly.
inline constexpr int CLICK_EVERY = 4;
inline std::filesystem::path numbered_clip() {
  return media::testing::lazy_fixture(
      "numbered.mkv",
      {"-f", "lavfi", "-i",
       "color=c=gray:size=160x120:rate=30000/1001:duration=135,format=gray,"
       "geq=lum='if(lt(Y,16),255*mod(floor(N/pow(2,floor(X/10))),2),128)'",
       "-f", "lavfi", "-i",
       "aevalsrc='if(lt(mod(t,4*1001/30000),0.0005),0.9,0)|if(lt(mod(t,4*1001/30000),0.0005),0.9,0)':s=48000:d=135",
       "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-shortest"});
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
