// Frame reading through ffmpeg on clips made from lavfi sources: frames in order with their times,
// the failure texts, buffered reading on a thread of its own, and the showinfo lines and filters the
// reader builds.
#include "media/frame_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_fixtures.hpp"

namespace tamrix::media {
namespace {

namespace stdfs = std::filesystem;
using testing::audio_wav;
using testing::fixture_dir;
using testing::portrait_video;
using testing::scene_cuts_video;

TEST(FrameReader, ReadsSmallFramesInOrderWithMicrosecondTimes) {
  std::vector<std::int64_t> pts;
  std::size_t bad_sizes = 0;
  auto summary = read_video_frames(scene_cuts_video(), 10, [&](const DecodedFrame& f) -> Status {
    pts.push_back(f.pts);
    // Rows are packed with no padding: 320 pixels of 3 bytes make a stride of 960, and 180 rows
    // make 172800 bytes. The time is pushed first, so a zero-based index without gaps is always
    // one less than pts.size(). Mismatches are counted and asserted once after the run.
    if (f.pixels.size() != 320U * 180 * 3 || f.stride != 960 || f.index + 1 != pts.size()) ++bad_sizes;
    return {};
  });
  ASSERT_TRUE(summary) << summary.error().text;
  EXPECT_EQ(bad_sizes, 0U);
  EXPECT_EQ(summary->width, 320U);
  EXPECT_EQ(summary->height, 180U);
  // The clip lasts about 29 s, and 10 frames a second give about 290; end_pts is in microseconds
  // and gives the same length below.
  EXPECT_NEAR(static_cast<double>(summary->frame_count), 290.0, 3.0);
  EXPECT_EQ(pts.front(), 0);
  EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end()));
  EXPECT_NEAR(summary->end_pts / 1e6, 29.0, 0.1);

  // Without a rate no frames are thinned out, and a portrait clip swaps the target size to
  // 180x320.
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
  // An audio file passes both path checks, so this error comes from the decoding itself.
  EXPECT_EQ(read_video_frames(audio_wav(), 10, none).error().text,
            "FFmpeg ended before producing decoded frame metadata");
  int seen = 0;
  auto stopped = read_video_frames(scene_cuts_video(), 0, [&](const DecodedFrame&) -> Status {
    // The third call fails; seen staying at 3 shows that no frame is delivered after a failure.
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
      // The running sum starts from the index and depends on byte order, so it stands for the
      // whole frame without keeping some 50 MB of pixels. Overflow wraps, which is well defined
      // for unsigned values.
      for (std::uint8_t b : f.pixels) sum = sum * 31 + b;
      seen.sums.push_back(sum);
      seen.threads.insert(std::this_thread::get_id());
      return {};
    };
  };
  Seen direct, buffered;
  auto plain = read_video_frames(scene_cuts_video(), 10, recorder(direct));
  ASSERT_TRUE(plain) << plain.error().text;
  // The depth may change the timing but not the result, so the smallest queue and a roomier one
  // are both compared with the direct reading.
  for (const std::size_t depth : {std::size_t{1}, std::size_t{8}}) {
    SCOPED_TRACE(depth);
    buffered = {};
    auto queued = read_video_frames_buffered(scene_cuts_video(), 10, recorder(buffered), depth);
    ASSERT_TRUE(queued) << queued.error().text;
    EXPECT_EQ(queued->frame_count, plain->frame_count);
    EXPECT_EQ(queued->end_pts, plain->end_pts);
    EXPECT_EQ(buffered.pts, direct.pts);
    EXPECT_EQ(buffered.sums, direct.sums);
    // The handler runs on one thread for the whole reading, and that thread is not the caller's,
    // so state it shares with the caller needs care until the call returns.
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

TEST(FrameReader, ShowinfoLinesAndFilters) {
  const auto record = parse_showinfo_line(
      "[Parsed_showinfo_3 @ 0x55] n:  12 pts:1200000 pts_time:1.2 duration:100000 pos:1 fmt:bgr24 sar:1/1 s:320x180 i:P");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->frame_number, 12U);
  EXPECT_EQ(record->pts, 1200000);
  EXPECT_EQ(record->duration, 100000);
  EXPECT_EQ(record->width, 320U);
  // The size needs its "x" and the frame number needs digits; otherwise the whole line is
  // rejected.
  EXPECT_FALSE(parse_showinfo_line("[Parsed_showinfo_3 @ 0x55] n:1 pts:5 s:320-180"));
  EXPECT_FALSE(parse_showinfo_line("[Parsed_showinfo_3 @ 0x55] n:+ pts:5 s:320x180"));
  EXPECT_FALSE(parse_showinfo_line("frame=  10 fps=0.0 q=-0.0 size=N/A"));
  // A malformed duration empties that field alone, and the record still stands.
  EXPECT_FALSE(parse_showinfo_line("[Parsed_showinfo_3 @ 0x55] n:1 pts:5 duration:x s:320x180")->duration);
  // A rate of 0 means the same as no rate, so it never reaches the division in the select
  // expression.
  EXPECT_EQ(build_frame_filter(0), build_frame_filter(std::nullopt));
  // Times are rebased to start at 0 in microseconds, which is why the first pts above is 0. The
  // first frame is kept because prev_selected_t is not a number yet; after that, with three frames
  // kept, the next needs t of at least 3/10 - 0.000001, where the small slack absorbs rounding.
  // showinfo comes last, so it describes the frames as selected and scaled.
  EXPECT_EQ(
      build_frame_filter(10),
      "settb=expr=1/1000000,setpts=PTS-STARTPTS,select=expr='isnan(prev_selected_t)+gte(t\\,selected_n/10-0.000001)',"
      "scale=w=if(gte(iw\\,ih)\\,320\\,180):h=if(gte(iw\\,ih)\\,180\\,320):flags=area,showinfo=checksum=0");
}

}  // namespace
}  // namespace tamrix::media
