// Frame reading through ffmpeg on clips made from lavfi sources: frames in order with their times,
// the failure texts, buffered reading on a thread of its own, reading in pieces, and the showinfo
// lines and filters the reader builds.
#include "media/frame_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testing/media_fixtures.hpp"

namespace tamrix::media {
namespace {

namespace stdfs = std::filesystem;
using testing::audio_wav;
using testing::fixture_dir;
using testing::lazy_fixture;
using testing::portrait_video;
using testing::scene_cuts_video;

TEST(FrameReader, ReadsSmallFramesInOrderWithMicrosecondTimes) {
  std::vector<std::int64_t> pts;
  std::size_t bad_sizes = 0;
  auto summary = read_video_frames(scene_cuts_video(), 10, [&](const DecodedFrame& f) -> Status {
    pts.push_back(f.pts);
    if (f.pixels.size() != 320U * 180 * 3 || f.stride != 960 || f.index + 1 != pts.size()) ++bad_sizes;
    return {};
  });
  ASSERT_TRUE(summary) << summary.error().text;
  EXPECT_EQ(bad_sizes, 0U);
  EXPECT_EQ(summary->width, 320U);
  EXPECT_EQ(summary->height, 180U);
  EXPECT_NEAR(static_cast<double>(summary->frame_count), 290.0, 3.0);
  EXPECT_EQ(pts.front(), 0);
  EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end()));
  EXPECT_NEAR(summary->end_pts / 1e6, 29.0, 0.1);

  auto portrait = read_video_frames(portrait_video(), std::nullopt, [](const DecodedFrame&) -> Status { return {}; });
  ASSERT_TRUE(portrait) << portrait.error().text;
  EXPECT_EQ(portrait->width, 180U);
  EXPECT_EQ(portrait->height, 320U);
  EXPECT_EQ(portrait->frame_count, 20U);
}

TEST(FrameReader, FailuresCarryTheirTexts) {
  const auto none = [](const DecodedFrame&) -> Status { return {}; };
  const stdfs::path missing = fixture_dir() / "missing.mp4";
  EXPECT_EQ(read_video_frames(missing, 10, none).error().text, "video file not found: " + missing.string());
  EXPECT_EQ(read_video_frames(fixture_dir(), 10, none).error().text,
            "video path is not a file: " + fixture_dir().string());
  EXPECT_EQ(read_video_frames(audio_wav(), 10, none).error().text,
            "FFmpeg ended before producing decoded frame metadata");
  int seen = 0;
  auto stopped = read_video_frames(scene_cuts_video(), 0, [&](const DecodedFrame&) -> Status {
    return ++seen == 3 ? failure(std::string("stop here")) : Status{};
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "decoded frame callback failed: stop here");
  EXPECT_EQ(seen, 3);
}

TEST(FrameReader, BufferedReadingHandsTheSameFramesToItsOwnThread) {
  struct Seen {
    std::vector<std::int64_t> pts;
    std::vector<std::uint64_t> sums;
    std::set<std::thread::id> threads;
  };
  const auto recorder = [](Seen& seen) {
    return [&seen](const DecodedFrame& f) -> Status {
      seen.pts.push_back(f.pts);
      std::uint64_t sum = f.index;
      for (std::uint8_t b : f.pixels) sum = sum * 31 + b;
      seen.sums.push_back(sum);
      seen.threads.insert(std::this_thread::get_id());
      return {};
    };
  };
  Seen direct, buffered;
  auto plain = read_video_frames(scene_cuts_video(), 10, recorder(direct));
  ASSERT_TRUE(plain) << plain.error().text;
  for (const std::size_t depth : {std::size_t{1}, std::size_t{8}}) {
    SCOPED_TRACE(depth);
    buffered = {};
    auto queued = read_video_frames_buffered(scene_cuts_video(), 10, recorder(buffered), depth);
    ASSERT_TRUE(queued) << queued.error().text;
    EXPECT_EQ(queued->frame_count, plain->frame_count);
    EXPECT_EQ(queued->end_pts, plain->end_pts);
    EXPECT_EQ(buffered.pts, direct.pts);
    EXPECT_EQ(buffered.sums, direct.sums);
    ASSERT_EQ(buffered.threads.size(), 1U);
    EXPECT_NE(*buffered.threads.begin(), std::this_thread::get_id());
  }

  // A failure ends the reading with the unbuffered reading's text, the last frame's included.
  for (const std::uint64_t stop_at : {std::uint64_t{3}, plain->frame_count}) {
    SCOPED_TRACE(stop_at);
    std::uint64_t seen = 0;
    auto stopped = read_video_frames_buffered(scene_cuts_video(), 10, [&](const DecodedFrame&) -> Status {
      return ++seen == stop_at ? failure(std::string("stop here")) : Status{};
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, FrameReaderError::Kind::HandlerFailed);
    EXPECT_EQ(stopped.error().text, "decoded frame callback failed: stop here");
    EXPECT_EQ(seen, stop_at);
  }
  EXPECT_EQ(read_video_frames_buffered(audio_wav(), 10, recorder(buffered)).error().text,
            "FFmpeg ended before producing decoded frame metadata");
}

// A reading asked to go in pieces is decoded by further ffmpeg processes started ahead; what the
// handler sees must be exactly what one ffmpeg gives, whether the pieces were taken over or given up.
TEST(FrameReader, ReadingInPiecesHandsOverExactlyWhatOneDecodeGives) {
  struct Seen {
    std::vector<std::tuple<std::uint64_t, std::int64_t, std::optional<std::int64_t>, std::uint64_t>> frames;
  };
  const auto recorder = [](Seen& seen) {
    return [&seen](const DecodedFrame& f) -> Status {
      std::uint64_t sum = 0;
      for (std::uint8_t b : f.pixels) sum = sum * 31 + b;
      seen.frames.emplace_back(f.index, f.pts, f.duration, sum);
      return {};
    };
  };
  // 20 s with a 0.37 s hole after 8 s (frame times no longer follow the rate), and a transport stream,
  // whose timestamps start at 1.4 s and are shifted by ffmpeg.
  const stdfs::path gap =
      lazy_fixture("gap.mp4", {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=20", "-vf",
                               "setpts='if(gte(N,200),N/25+0.37,N/25)/TB'", "-fps_mode", "passthrough", "-c:v",
                               "libx264", "-pix_fmt", "yuv420p", "-g", "25"});
  const stdfs::path ts = lazy_fixture("clip.ts", {"-f", "lavfi", "-i", "testsrc=s=320x240:r=30:d=20", "-c:v", "libx264",
                                                  "-pix_fmt", "yuv420p", "-g", "30"});
  // Reordered frames (B-frames), and HEVC with open groups of pictures: decoding from a keyframe
  // leaves out the pictures before it that refer back.
  const stdfs::path reordered = lazy_fixture("bframes.mp4", {"-f", "lavfi", "-i", "testsrc=s=320x240:r=30:d=20", "-c:v",
                                                             "libx264", "-bf", "3", "-g", "30", "-pix_fmt", "yuv420p"});
  const stdfs::path hevc =
      lazy_fixture("open-gop.mp4", {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=20", "-c:v", "libx265",
                                    "-x265-params", "log-level=error:keyint=25:open-gop=1", "-pix_fmt", "yuv420p"});

  struct Case {
    stdfs::path clip;
    std::optional<std::uint32_t> rate;
    bool taken_over;  // whether the pieces must have been taken over
  };
  const std::vector<Case> cases = {{scene_cuts_video(), 10, true},
                                   {scene_cuts_video(), std::nullopt, true},
                                   {ts, 10, true},
                                   {reordered, 10, true},
                                   {hevc, 10, true},
                                   {gap, 10, false},
                                   {gap, std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip.filename().string() + (c.rate ? " at 10" : " every frame"));
    Seen whole;
    auto one = read_video_frames(c.clip, c.rate, recorder(whole), FrameReadOptions{0, 4, true});
    ASSERT_TRUE(one) << one.error().text;
    EXPECT_EQ(one->decodes_joined, 0U);
    // With no bytes to share, every decode holds only the few frames it may always hold: the decodes
    // ahead wait for the handler, and the reading still ends with the same frames.
    for (const std::size_t budget : {FrameReadOptions{}.frame_bytes_held, std::size_t{0}}) {
      SCOPED_TRACE(budget);
      Seen pieces;
      auto split = read_video_frames(c.clip, c.rate, recorder(pieces), FrameReadOptions{3, 4, true, budget});
      ASSERT_TRUE(split) << split.error().text;
      if (c.taken_over) {
        EXPECT_GE(split->decodes_joined, 3U);
      }
      EXPECT_EQ(split->frame_count, one->frame_count);
      EXPECT_EQ(split->end_pts, one->end_pts);
      EXPECT_EQ(split->width, one->width);
      EXPECT_EQ(pieces.frames, whole.frames);
    }
  }

  // A handler failure after pieces were taken over ends the reading with the usual text.
  std::uint64_t seen = 0;
  auto stopped = read_video_frames(
      scene_cuts_video(), 10,
      [&](const DecodedFrame&) -> Status { return ++seen == 200 ? failure(std::string("stop here")) : Status{}; },
      FrameReadOptions{3, 4, true});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "decoded frame callback failed: stop here");
  EXPECT_EQ(seen, 200U);
}

TEST(FrameReader, ShowinfoLinesAndFilters) {
  const auto record = parse_showinfo_line(
      "[Parsed_showinfo_3 @ 0x55] n:  12 pts:1200000 pts_time:1.2 duration:100000 pos:1 fmt:bgr24 sar:1/1 s:320x180 i:P");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->frame_number, 12U);
  EXPECT_EQ(record->pts, 1200000);
  EXPECT_EQ(record->duration, 100000);
  EXPECT_EQ(record->width, 320U);
  EXPECT_FALSE(parse_showinfo_line("[Parsed_showinfo_3 @ 0x55] n:1 pts:5 s:320-180"));
  EXPECT_FALSE(parse_showinfo_line("[Parsed_showinfo_3 @ 0x55] n:+ pts:5 s:320x180"));
  EXPECT_FALSE(parse_showinfo_line("frame=  10 fps=0.0 q=-0.0 size=N/A"));
  EXPECT_FALSE(parse_showinfo_line("[Parsed_showinfo_3 @ 0x55] n:1 pts:5 duration:x s:320x180")->duration);
  EXPECT_EQ(build_frame_filter(0), build_frame_filter(std::nullopt));
  EXPECT_EQ(
      build_frame_filter(10),
      "settb=expr=1/1000000,setpts=PTS-STARTPTS,select=expr='isnan(prev_selected_t)+gte(t\\,selected_n/10-0.000001)',"
      "scale=w=if(gte(iw\\,ih)\\,320\\,180):h=if(gte(iw\\,ih)\\,180\\,320):flags=area,showinfo=checksum=0");
}

}  // namespace
}  // namespace tamrix::media
