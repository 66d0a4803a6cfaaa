/*
 * Reads the system clock through now() and turns time points into Unix counts or civil-time text.
 * The three formatters share to_civil, which splits a time into a date and the milliseconds of
 * that day, and each derives its clock fields from that one number.
 */
#include "support/time.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tamrix::time {

SystemTime now() { return std::chrono::system_clock::now(); }

std::int64_t unix_seconds_now() {
  // The cast truncates toward zero and max lifts any negative count to 0.
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count());
}

std::int64_t unix_millis_now() {
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count());
}

Result<std::int64_t> unix_seconds_checked() {
  const auto since = now().time_since_epoch();
  // Tested in the clock's own ticks: half a second before the epoch would truncate to 0 whole
  // seconds and pass unnoticed.
  if (since.count() < 0) {
    const auto before = std::chrono::duration<double>(-since).count();
    return failure("System clock is before Unix epoch: " + std::to_string(before) + "s");
  }
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

namespace {
struct Civil {
  int year;
  unsigned month, day;
  std::int64_t ms_of_day;
};

Civil to_civil(SystemTime t, std::chrono::minutes offset) {
  using namespace std::chrono;
  // Rounding down keeps ms_of_day within 0 to 86399999 before 1970 too: one millisecond before the
  // epoch is day -1 with 86399999, thus 1969-12-31 23:59:59.999.
  auto ms = floor<milliseconds>(t.time_since_epoch()) + offset;
  auto days = floor<std::chrono::days>(ms);
  year_month_day ymd{sys_days{days}};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
          (ms - days).count()};
}
}  // namespace

std::string format_fixed_offset(SystemTime t, std::chrono::minutes offset) {
  Civil c = to_civil(t, offset);
  if (c.year < 0 || c.year > 9999) return {};
  std::int64_t ms = c.ms_of_day;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", c.year, c.month, c.day, ms / 3600000,
                     (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000);
}

std::string compact_utc_stamp(SystemTime t) {
  Civil c = to_civil(t, std::chrono::minutes{0});
  std::int64_t s = c.ms_of_day / 1000;
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", c.year, c.month, c.day, s / 3600, (s / 60) % 60, s % 60);
}

std::string rfc3339_utc(SystemTime t) {
  const Civil c = to_civil(t, std::chrono::minutes{0});
  const std::int64_t s = c.ms_of_day / 1000;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  // The remainder is negative before 1970, so it is shifted into range: -1 microsecond becomes
  // 999999, matching the second 59 that to_civil's rounding down gives.
  const std::int64_t fraction = ((micros % 1000000) + 1000000) % 1000000;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}+00:00", c.year, c.month, c.day, s / 3600, (s / 60) % 60,
                     s % 60, fraction);
}

}  // namespace tamrix::time
