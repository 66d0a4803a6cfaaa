// Time helpers: Unix times for stored rows and the fixed-offset civil time used by log lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "support/result.hpp"

namespace tamrix::time {

using SystemTime = std::chrono::system_clock::time_point;

// The one wall clock: every stored time, log line and kept-aside file name reads it here.
SystemTime now();
// Whole seconds since 1970-01-01 UTC; 0 when the clock reads earlier.
std::int64_t unix_seconds_now();
// Whole milliseconds since 1970-01-01 UTC (sub-second part truncated); 0 when the clock reads earlier.
std::int64_t unix_millis_now();
// Whole seconds since 1970-01-01 UTC, or "System clock is before Unix epoch: <seconds>s".
Result<std::int64_t> unix_seconds_checked();

// "YYYY-MM-DD HH:MM:SS.mmm" of `t` shifted by a fixed offset (no time zone rules), milliseconds
// truncated. Nothing for years outside 0000-9999.
std::string format_fixed_offset(SystemTime t, std::chrono::minutes offset);

// RFC 3339 in UTC with microseconds: "2026-12-16T00:35:12.123456+00:00".
std::string rfc3339_utc(SystemTime t);

// Whole seconds since the Unix epoch as "YYYYMMDD-HHMMSS" in UTC, for names of kept-aside files.
std::string compact_utc_stamp(SystemTime t);

}  // namespace tamrix::time
