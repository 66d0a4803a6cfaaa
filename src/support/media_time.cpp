#include "support/media_time.hpp"

#include <cmath>
#include <limits>

namespace tamrix::media_time {
namespace {

__extension__ typedef __int128 Wide;
constexpr Wide US_PER_SECOND = 1'000'000;

std::int64_t saturate_wide(Wide value) {
  if (value > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (value < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// a / b to the nearest integer, halves away from zero, for b > 0.
Wide nearest_div_wide(Wide a, Wide b) { return a >= 0 ? (a * 2 + b) / (b * 2) : -((-a * 2 + b) / (b * 2)); }

}  // namespace

// 2^63 is the first double past the int64 range.
std::int64_t round_saturating(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::int64_t whole_ms_nearest(double seconds) { return round_saturating(seconds * 1000.0); }
std::int64_t whole_us_nearest(double seconds) { return round_saturating(seconds * 1e6); }

// Frame n starts at n × denominator / numerator seconds, so the frame at a time t is
// t × numerator / denominator, here with t in microseconds.
std::int64_t frame_nearest(std::int64_t us, FrameRate rate) {
  return saturate_wide(nearest_div_wide(Wide{us} * rate.numerator, Wide{rate.denominator} * US_PER_SECOND));
}

std::int64_t frame_at(double seconds, FrameRate rate) { return frame_nearest(whole_us_nearest(seconds), rate); }

double frame_seconds(std::int64_t frame, FrameRate rate) {
  return static_cast<double>(frame) * static_cast<double>(rate.denominator) / static_cast<double>(rate.numerator);
}

std::int64_t frame_microseconds(std::int64_t frame, FrameRate rate) {
  return saturate_wide(nearest_div_wide(Wide{frame} * rate.denominator * US_PER_SECOND, rate.numerator));
}

std::optional<FrameSpan> frame_span(double start_seconds, double end_seconds, FrameRate rate) {
  const FrameSpan span{frame_at(start_seconds, rate), frame_at(end_seconds, rate)};
  if (span.end <= span.start) return std::nullopt;
  return span;
}

}  // namespace tamrix::media_time
