// Tests export/timeline_export.cpp (the cuts in the exported file).
// Cuts of a real export read back from the file: the picture holds exactly the kept source frames
// (each frame's number is drawn in it): each kept range from the frame nearest its start to the
// frame nearest its end; and the sound stays on its frames at every cut (a click at the start of
// every fourth source frame must come back at the start of that frame's place in the export). The
// frame-based timelines of the same edit place those same frames; OTIO and JianYing the kept times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export/timeline_export.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/process.hpp"
#include "testing/export_fixtures.hpp"
#include "timeline_fixtures.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;

constexpr int WIDTH = 160;
constexpr int STRIP = 16;
constexpr std::int64_t RATE_NUM = 30000;
constexpr std::int64_t RATE_DEN = 1001;
constexpr int SAMPLE_RATE = 48000;

std::string decoded(const stdfs::path& file, const std::vector<std::string>& output) {
  std::vector<std::string> argv{media::testing::ffmpeg_program().string(), "-v", "error", "-i", file.string()};
  argv.insert(argv.end(), output.begin(), output.end());
  argv.push_back("pipe:1");
  auto out = process::run(argv);
  EXPECT_TRUE(out && out->exit.success()) << (out ? out->stderr_text : out.error());
  return out ? out->stdout_text : std::string();
}

// The number drawn in each frame of the file.
std::vector<std::int64_t> frame_numbers(const stdfs::path& file) {
  const std::string bytes = decoded(file, {"-map", "0:v", "-vf", "crop=160:16:0:0,format=gray", "-f", "rawvideo"});
  std::vector<std::int64_t> numbers;
  for (std::size_t at = 0; at + WIDTH * STRIP <= bytes.size(); at += WIDTH * STRIP) {
    std::int64_t n = 0;
    for (int bit = 0; bit < WIDTH / 10; ++bit) {
      const auto value = static_cast<unsigned char>(bytes[at + (STRIP / 2) * WIDTH + bit * 10 + 5]);
      if (value > 128) n |= std::int64_t{1} << bit;
    }
    numbers.push_back(n);
  }
  return numbers;
}

std::vector<float> mono_samples(const stdfs::path& file) {
  const std::string bytes =
      decoded(file, {"-map", "0:a", "-ac", "1", "-ar", std::to_string(SAMPLE_RATE), "-f", "f32le"});
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// The frames of one highlighted millisecond range: each end at its nearest frame, halves away from
// zero (no millisecond time lies half-way at 30000/1001); empty when both ends meet.
std::pair<std::int64_t, std::int64_t> range_frames(std::int64_t start_ms, std::int64_t end_ms) {
  const auto nearest = [](std::int64_t ms) { return (2 * ms * RATE_NUM + RATE_DEN * 1000) / (2 * RATE_DEN * 1000); };
  return {nearest(start_ms), nearest(end_ms)};
}

// The source frames a list of highlighted millisecond ranges keeps, in order.
std::vector<std::int64_t> kept_frames(const std::vector<std::pair<std::int64_t, std::int64_t>>& ms_ranges) {
  std::vector<std::int64_t> frames;
  for (const auto& [start, end] : ms_ranges) {
    const auto [first, after_last] = range_frames(start, end);
    for (std::int64_t f = first; f < after_last; ++f) frames.push_back(f);
  }
  return frames;
}

std::string ms_text(std::int64_t ms) {
  const std::string digits = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
  return digits;
}

using MsRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;

std::vector<ExportSegmentInput> segments_of(const MsRanges& ms_ranges) {
  std::vector<ExportSegmentInput> segments;
  for (const auto& [start, end] : ms_ranges) segments.push_back({ms_text(start), ms_text(end)});
  return segments;
}

// Each range's frames [first, after last), ranges without a frame left out.
std::vector<std::pair<std::int64_t, std::int64_t>> frame_runs(const MsRanges& ms_ranges) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const auto& [start, end] : ms_ranges) {
    const auto run = range_frames(start, end);
    if (run.second > run.first) out.push_back(run);
  }
  return out;
}

// Frames of an FCPXML time ("3003/1000s") at 30000/1001.
std::int64_t fcpxml_frames(const std::string& time) {
  const std::size_t slash = time.find('/');
  const std::int64_t n = std::stoll(time.substr(0, slash));
  const std::int64_t d = slash == std::string::npos ? 1 : std::stoll(time.substr(slash + 1));
  return n * RATE_NUM / (d * RATE_DEN);
}

std::string percent_decoded(const std::string& url) {
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      out.push_back(static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(url[i]);
    }
  }
  return out;
}

class ExportCutsTest : public MediaTest {
 protected:
  // Exports the ranges to mp4 and checks the frames and, for every click that should be there,
  // where it is.
  void export_and_check(const std::string& name, const MsRanges& ms_ranges,
                        const stdfs::path& source = numbered_clip()) {
    const stdfs::path output = root() / (name + ".mp4");
    auto result = export_media_job(request(source, output, ExportMode::Highlight, segments_of(ms_ranges), "mp4"),
                                   [](const ExportProgress&) -> Status { return {}; });
    ASSERT_TRUE(result) << result.error();

    const std::vector<std::int64_t> expected = kept_frames(ms_ranges);
    const std::vector<std::int64_t> frames = frame_numbers(output);
    ASSERT_EQ(frames.size(), expected.size()) << name;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i] != expected[i] && wrong++ < 5)
        ADD_FAILURE() << name << ": frame " << i << " shows source frame " << frames[i] << ", expected " << expected[i];
    }
    EXPECT_EQ(wrong, 0u) << name;

    // A click lies within a frame's first 0.5 ms; the export's sound must put it at the start of the
    // frame's new place. Cuts can bring clicks as close as one frame, so the search looks half a
    // frame either side: sound that is off by more finds no click there.
    const std::vector<float> samples = mono_samples(output);
    const double frame_samples = static_cast<double>(SAMPLE_RATE) * RATE_DEN / RATE_NUM;
    std::size_t clicks = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i] % CLICK_EVERY != 0) continue;
      const double at = static_cast<double>(i) * frame_samples;
      const auto from = static_cast<std::size_t>(std::max(0.0, at - frame_samples / 2));
      const auto to = std::min(samples.size(), static_cast<std::size_t>(at + frame_samples / 2));
      float peak = 0;
      for (std::size_t s = from; s < to; ++s) peak = std::max(peak, std::fabs(samples[s]));
      ASSERT_GT(peak, 0.3f) << name << ": no click near frame " << i;
      std::size_t onset = from;
      while (std::fabs(samples[onset]) < peak / 2) ++onset;
      const double offset_ms = (static_cast<double>(onset) - at) * 1000.0 / SAMPLE_RATE;
      EXPECT_LT(std::fabs(offset_ms), 1.0) << name << ": the click of source frame " << frames[i] << " (export frame "
                                           << i << ") is " << offset_ms << " ms off its frame";
      ++clicks;
    }
    EXPECT_GE(clicks, ms_ranges.size() / 2) << name;
  }
};

// Off-grid ranges, among them 2.28–3.20 s (68.33 and 95.90 frames: frames 68 to 95), two that meet
// once rounded (13.500 and 13.505 s both go to frame 405), one of 10 ms that still holds a frame
// and one of 10 ms whose ends go to the same frame.
const MsRanges OFF_GRID = {{517, 1733},    {2280, 3200},   {4404, 5017},   {6789, 8010},   {9123, 9500},
                           {11007, 12345}, {13000, 13500}, {13505, 14000}, {15010, 15020}, {17000, 17010}};

TEST_F(ExportCutsTest, OffGridCutsKeepExactlyTheKeptFramesWithTheSoundOnThem) {
  ASSERT_EQ(range_frames(2280, 3200), std::make_pair(std::int64_t{68}, std::int64_t{96}));
  export_and_check("off-grid", OFF_GRID);

  std::vector<std::pair<std::int64_t, std::int64_t>> hundred;
  for (std::int64_t i = 0; i < 100; ++i) {
    const std::int64_t start = i * 1200 + 123 + (i * 37) % 29;
    hundred.push_back({start, start + 600 + (i * 53) % 41});
  }
  export_and_check("hundred", hundred);
}

// Far more cuts than one command-line argument could carry: one frame kept, one frame cut, 2,000 times.
TEST_F(ExportCutsTest, TwoThousandKeptRanges) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (std::int64_t i = 1; i <= 2000; ++i) {
    const std::int64_t frame = 2 * i;
    // From 0.4 frame before the kept frame to 0.3 frame after its end.
    ranges.push_back(
        {(frame * 10 - 4) * RATE_DEN * 100 / RATE_NUM, ((frame + 1) * 10 + 3) * RATE_DEN * 100 / RATE_NUM});
  }
  export_and_check("two-thousand", ranges);
}

// One edit of a file whose name holds characters that each format must escape or encode: the
// media export and every timeline hold the same frames, and the name and location come back intact.
TEST_F(ExportCutsTest, EveryFormatPlacesTheFramesOfTheExportUnderItsOwnName) {
  const std::string stem = "talk & #1 <b> 会议";
  const stdfs::path media = root() / "clips" / (stem + ".mkv");
  stdfs::create_directories(media.parent_path());
  stdfs::copy_file(numbered_clip(), media);
  const std::string path = stdfs::canonical(media).string();
  const MsRanges& ms_ranges = OFF_GRID;
  export_and_check(stem, ms_ranges, media);
  const auto expected = frame_runs(ms_ranges);
  ASSERT_EQ(expected.size(), ms_ranges.size() - 1);

  const auto timeline = [&](const std::string& format) {
    const stdfs::path output = root() / ("timeline." + format);
    auto result = run_timeline_export(
        {media.string(), output.string(), "", ExportMode::Highlight, segments_of(ms_ranges), format});
    EXPECT_TRUE(result) << format << ": " << (result ? "" : result.error());
    return output;
  };
  using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;

  const stdfs::path fcpxml = timeline("fcpxml");
  EXPECT_EQ(fcpxml_file_check(fcpxml, {"count(//asset-clip)", "string(//asset/@name)"}),
            (std::vector<std::string>{std::to_string(expected.size()), stem}));
  Runs fcpxml_runs;
  for (std::size_t i = 1; i <= expected.size(); ++i) {
    const auto times = xml_file_check(fcpxml, {"string((//asset-clip)[" + std::to_string(i) + "]/@start)",
                                               "string((//asset-clip)[" + std::to_string(i) + "]/@duration)"});
    const std::int64_t start = fcpxml_frames(times[0]);
    fcpxml_runs.push_back({start, start + fcpxml_frames(times[1])});
  }
  EXPECT_EQ(fcpxml_runs, expected);
  EXPECT_EQ(percent_decoded(xml_file_check(fcpxml, {"string(//media-rep/@src)"})[0]), "file://" + path);

  const stdfs::path xmeml = timeline("xml");
  Runs xmeml_runs;
  for (std::size_t i = 1; i <= expected.size(); ++i) {
    const auto frames = xml_file_check(xmeml, {"string((//video//clipitem)[" + std::to_string(i) + "]/in)",
                                               "string((//video//clipitem)[" + std::to_string(i) + "]/out)"});
    xmeml_runs.push_back({std::stoll(frames[0]), std::stoll(frames[1])});
  }
  EXPECT_EQ(xmeml_runs, expected);
  const auto file = xml_file_check(xmeml, {"string(//file/name)", "string(//file/pathurl)", "count(//audio/track)"});
  EXPECT_EQ(file[0], stem);
  EXPECT_EQ(percent_decoded(file[1]), "file://localhost" + path);
  EXPECT_EQ(file[2], "2");

  // OTIO and JianYing place the kept seconds themselves, every range a clip: OTIO in frames
  // (three decimals unless within a millionth of a whole frame), JianYing in microseconds.
  const double rate = 30000.0 / 1001.0;
  const auto otio_frames = [](double frames) {
    const double whole = std::round(frames);
    return std::fabs(frames - whole) < 1e-6 ? whole : std::round(frames * 1000.0) / 1000.0;
  };
  auto otio = tamrix::json::parse(*fs::read_file(timeline("otio")));
  ASSERT_TRUE(otio) << otio.error();
  const auto& tracks = (*otio)["tracks"]["children"];
  ASSERT_EQ(tracks.size(), 2u);
  for (const auto& track : tracks) {
    const auto& clips = track["children"];
    ASSERT_EQ(clips.size(), ms_ranges.size()) << track["kind"];
    for (std::size_t i = 0; i < clips.size(); ++i) {
      const auto& range = clips[i]["source_range"];
      const double start = static_cast<double>(ms_ranges[i].first) / 1000.0;
      const double end = static_cast<double>(ms_ranges[i].second) / 1000.0;
      EXPECT_DOUBLE_EQ(range["start_time"]["rate"].get<double>(), rate);
      EXPECT_EQ(range["start_time"]["value"].get<double>(), otio_frames(start * rate)) << i;
      EXPECT_EQ(range["duration"]["value"].get<double>(), otio_frames((end - start) * rate)) << i;
      EXPECT_EQ(percent_decoded(clips[i]["media_references"]["DEFAULT_MEDIA"]["target_url"].get<std::string>()),
                "file://" + path);
    }
    EXPECT_EQ(clips.at(0)["name"], stem + "_01");
  }

  const stdfs::path zip = timeline("jianying");
  auto content = tamrix::json::parse(zip_entry(zip, "draft_content.json"));
  ASSERT_TRUE(content);
  const auto& segments = (*content)["tracks"].at(0)["segments"];
  ASSERT_EQ(segments.size(), ms_ranges.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i]["source_timerange"]["start"], ms_ranges[i].first * 1000) << i;
    EXPECT_EQ(segments[i]["source_timerange"]["duration"], (ms_ranges[i].second - ms_ranges[i].first) * 1000) << i;
  }
  const auto& material = (*content)["materials"]["videos"].at(0);
  EXPECT_EQ(material["material_name"], stem);
  EXPECT_EQ(material["path"], path);
}

}  // namespace
}  // namespace tamrix::exporting
