// Media time: positions and ranges inside a media file, in the four units the system carries them
// in — seconds (documents, cut lists, stored highlight and voice rows), whole milliseconds (stored
// transcript rows), whole microseconds (decoded frame times) and frames at a rational rate
// (timelines). Every conversion between them lives here, each under the rounding rule it keeps:
//
//   exact      a division into seconds, as precise as a double allows
//   unrounded  a multiplication that keeps the fraction (for comparisons and stored reals)
//   nearest    the nearest whole unit, halves away from zero
//   floor      the whole unit at or before the time (also for negative times)
//   truncated  the fraction dropped (toward zero)
//
// Stored values and answers depend on these rules bit for bit, so a caller picks the one its value
// has always had rather than the one that reads best.
//
// Cut lists arrive in (milli)seconds, which almost never fall on a frame; exports and timelines must
// agree on which frames a kept range holds, so each end of a range goes to its nearest frame
// boundary (halves away from zero) and a range that keeps no frame that way is dropped. Seconds are
// taken to whole microseconds first (nearest), so a millisecond time that lies exactly on a frame
// boundary, or exactly half-way between two, is never pushed across by binary rounding. Frame
// arithmetic is exact integer arithmetic on the rate's fraction. No state; thread-safe.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace tamrix::media_time {

// The units a span can be in (stored rows keep milliseconds as plain `_ms` integers). A span's ends
// stay plain numbers, as records carry them; the unit in the type keeps a microsecond range from
// being passed where a frame range is expected.
struct Seconds {
  using Rep = double;
};
struct Microseconds {
  using Rep = std::int64_t;
};
struct Frames {
  using Rep = std::int64_t;
};

// [start, end) of a media file in `Unit`.
template <class Unit>
struct Span {
  typename Unit::Rep start = 0;
  typename Unit::Rep end = 0;
  typename Unit::Rep length() const { return end - start; }
  bool operator==(const Span&) const = default;
};

using SecondsSpan = Span<Seconds>;
using MicrosecondsSpan = Span<Microseconds>;
// Length > 0 once built by `frame_span`.
using FrameSpan = Span<Frames>;

// Frames per second as a fraction, both terms > 0 (30000/1001 for NTSC video).
struct FrameRate {
  std::int64_t numerator = 30;
  std::int64_t denominator = 1;
  double fps() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
  bool operator==(const FrameRate&) const = default;
};

// Exact.
constexpr double ms_to_seconds(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }
constexpr double us_to_seconds(std::int64_t us) { return static_cast<double>(us) / 1'000'000.0; }

// Unrounded milliseconds of `seconds`.
constexpr double seconds_to_ms(double seconds) { return seconds * 1000.0; }
// Nearest whole milliseconds of `seconds`, still a double (NaN and huge values pass through).
inline double seconds_to_ms_nearest(double seconds) { return std::round(seconds * 1000.0); }
// `seconds` moved to the nearest whole millisecond, in seconds.
inline double seconds_on_ms_grid(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }
// The nearest whole number of an already scaled time (frames, milliseconds …), saturating at the
// 64-bit limits; NaN is 0.
std::int64_t round_saturating(double value);
// Nearest whole milliseconds and microseconds of `seconds`, saturating; NaN is 0.
std::int64_t whole_ms_nearest(double seconds);
std::int64_t whole_us_nearest(double seconds);

// Floor.
constexpr std::int64_t ms_to_seconds_floor(std::int64_t ms) { return ms / 1000 - (ms % 1000 < 0 ? 1 : 0); }
constexpr std::int64_t us_to_ms_floor(std::int64_t us) { return us / 1000 - (us % 1000 < 0 ? 1 : 0); }
// Truncated.
constexpr std::int64_t us_to_ms_truncated(std::int64_t us) { return us / 1000; }

// The frame boundary nearest to `us` (halves away from zero), saturating.
std::int64_t frame_nearest(std::int64_t us, FrameRate rate);
// The frame boundary nearest to `seconds`, taken to whole microseconds first. The one rule for both
// ends of a range and for the end of the media, so a range that ends with the media never ends a
// frame past it.
std::int64_t frame_at(double seconds, FrameRate rate);

// The time at which frame `frame` starts, in seconds and in whole microseconds (nearest).
double frame_seconds(std::int64_t frame, FrameRate rate);
std::int64_t frame_microseconds(std::int64_t frame, FrameRate rate);

// The frames of [start, end) seconds, each end at its nearest frame; nothing when they meet.
std::optional<FrameSpan> frame_span(double start_seconds, double end_seconds, FrameRate rate);

}  // namespace tamrix::media_time
