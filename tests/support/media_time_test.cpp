#include "support/media_time.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace tamrix::media_time {
namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

// Each rounding rule on halves, negatives and values past a double's whole-number precision; the
// expected values are what stored rows and answers already hold.
TEST(MediaTime, SecondsToMillisecondsRules) {
  struct Case {
    double seconds;
    double unrounded;
    double nearest;
    double on_grid;
  };
  const Case cases[] = {
      {1.5, 1500.0, 1500.0, 1.5},
      {0.0015, 1.5, 2.0, 0.002},
      {-0.0025, -2.5, -3.0, -0.003},
      {1.0025, 1002.5, 1003.0, 1.003},
      {-2.0005, -2000.5000000000002, -2001.0, -2.001},
      {1.23449, 1234.49, 1234.0, 1.234},
      {1e15 + 0.5, 1.0000000000000005e18, 1.0000000000000005e18, 1e15 + 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(seconds_to_ms(c.seconds), c.unrounded);
    EXPECT_EQ(seconds_to_ms_nearest(c.seconds), c.nearest);
    EXPECT_EQ(seconds_on_ms_grid(c.seconds), c.on_grid);
  }
  EXPECT_TRUE(std::isnan(seconds_to_ms_nearest(std::nan(""))));
}

TEST(MediaTime, WholeUnitRules) {
  struct Case {
    std::int64_t value;
    double seconds_of_ms;
    std::int64_t floor;  // also of a microsecond value into milliseconds
    std::int64_t truncated;
  };
  const Case cases[] = {
      {0, 0.0, 0, 0},
      {1500, 1.5, 1, 1},
      {999, 0.999, 0, 0},
      {-1, -0.001, -1, 0},
      {-1000, -1.0, -1, -1},
      {-1500, -1.5, -2, -1},
      {9'007'199'254'740'993, 9007199254740.992, 9'007'199'254'740, 9'007'199'254'740},
      {I64_MIN, -9223372036854775.808, -9'223'372'036'854'776, -9'223'372'036'854'775},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ms_to_seconds(c.value), c.seconds_of_ms);
    EXPECT_EQ(ms_to_seconds_floor(c.value), c.floor);
    EXPECT_EQ(us_to_ms_floor(c.value), c.floor);
    EXPECT_EQ(us_to_ms_truncated(c.value), c.truncated);
  }
  EXPECT_EQ(us_to_seconds(-1'500'000), -1.5);
  EXPECT_EQ(us_to_seconds(33'367), 0.033367);
}

TEST(MediaTime, WholeMillisecondsAndMicrosecondsRoundHalvesAwayAndSaturate) {
  struct Case {
    double seconds;
    std::int64_t ms;
    std::int64_t us;
  };
  const Case cases[] = {
      {0.0000015, 0, 2},         {-0.0000025, 0, -3},       {0.0015, 2, 1'500},         {-0.0025, -3, -2'500},
      {1.001, 1'001, 1'001'000}, {1e300, I64_MAX, I64_MAX}, {-1e300, I64_MIN, I64_MIN}, {std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(whole_ms_nearest(c.seconds), c.ms);
    EXPECT_EQ(whole_us_nearest(c.seconds), c.us);
  }
}

// Each end of a range goes to its nearest frame (halves away from zero), at NTSC, PAL and film rates.
TEST(MediaTime, RangesRoundToTheNearestFrames) {
  constexpr FrameRate NTSC{30000, 1001};
  constexpr FrameRate PAL{25, 1};
  constexpr FrameRate FILM{24000, 1001};
  struct Case {
    FrameRate rate;
    double start;
    double end;
    std::optional<FrameSpan> frames;
  };
  const Case cases[] = {
      {NTSC, 1.001, 2.002, FrameSpan{30, 60}},  // both ends exactly on frames
      {NTSC, 2.28, 3.2, FrameSpan{68, 96}},     // 68.33 and 95.90 frames
      {NTSC, 0.0, 0.0166, std::nullopt},        // 0.4975 frames: both ends at frame 0
      {NTSC, 0.0, 0.0167, FrameSpan{0, 1}},     // 0.5005 frames
      {PAL, 0.02, 0.06, FrameSpan{1, 2}},       // halves: 0.5 and 1.5 frames go up
      {PAL, 0.02, 0.0399, std::nullopt},       {PAL, -0.06, 0.02, FrameSpan{-2, 1}},  // -1.5 goes down, away from zero
      {FILM, 1.001, 1.043, FrameSpan{24, 25}}, {FILM, 3600.0, 7200.0, FrameSpan{86314, 172627}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate.numerator << "/" << c.rate.denominator << " " << c.start);
    EXPECT_EQ(frame_span(c.start, c.end, c.rate), c.frames);
  }

  EXPECT_EQ(frame_nearest(16'683, NTSC), 0);  // frame 1 starts at 33366.67 µs, half-way is 16683.33
  EXPECT_EQ(frame_nearest(16'684, NTSC), 1);
  EXPECT_EQ(frame_nearest(-20'000, PAL), -1);
  EXPECT_EQ(frame_nearest(-19'999, PAL), 0);
  EXPECT_EQ(frame_microseconds(1, NTSC), 33'367);  // 33366.67 µs, nearest
  EXPECT_EQ(frame_microseconds(-1, NTSC), -33'367);
  EXPECT_EQ(frame_microseconds(1, FILM), 41'708);  // 41708.33 µs
  EXPECT_EQ(frame_seconds(90, NTSC), 3.003);
  EXPECT_EQ(frame_nearest(I64_MAX, {1, 1}), 9'223'372'036'855);
}

}  // namespace
}  // namespace tamrix::media_time
