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

// Floor and ceiling of a / b for b > 0.
Wide floor_div_wide(Wide a, Wide b) { return a / b - ((a % b != 0) && (a < 0) ? 1 : 0); }
Wide ceil_div_wide(Wide a, Wide b) { return a / b + ((a % b != 0) && (a > 0) ? 1 : 0); }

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
std::int64_t frame_at_or_after(std::int64_t us, FrameRate rate) {
  return saturate_wide(ceil_div_wide(Wide{us} * rate.numerator, Wide{rate.denominator} * US_PER_SECOND));
}

std::int64_t frame_at_or_before(std::int64_t us, FrameRate rate) {
  return saturate_wide(floor_div_wide(Wide{us} * rate.numerator, Wide{rate.denominator} * US_PER_SECOND));
}

double frame_seconds(std::int64_t frame, FrameRate rate) {
  return static_cast<double>(frame) * static_cast<double>(rate.denominator) / static_cast<double>(rate.numerator);
}

std::int64_t frame_microseconds(std::int64_t frame, FrameRate rate) {
  const Wide scaled = Wide{frame} * rate.denominator * US_PER_SECOND;
  const Wide n = rate.numerator;
  // Nearest, halves away from zero.
  return saturate_wide(scaled >= 0 ? (scaled * 2 + n) / (n * 2) : -((-scaled * 2 + n) / (n * 2)));
}

std::optional<FrameSpan> frame_span(double start_seconds, double end_seconds, FrameRate rate) {
  const FrameSpan span{frame_at_or_after(whole_us_nearest(start_seconds), rate),
                       frame_at_or_before(whole_us_nearest(end_seconds), rate)};
  if (span.end <= span.start) return std::nullopt;
  return span;
}

}  // namespace tamrix::media_time
