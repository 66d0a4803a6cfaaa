#include "media/derived_video.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include <unistd.h>

#include "media/ffmpeg.hpp"
#include "media/index_layout.hpp"
#include "media/source_stamp.hpp"
#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::media {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view NON_ZERO_EXIT = "ffmpeg exited with a non-zero status";

// An optional sign, then decimal digits only; anything else (a blank, a decimal point, an
// overflow) gives nothing.
std::optional<std::int64_t> parse_signed_decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulated as a negative number so that the most negative value fits.
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

std::int64_t metadata_number(const workspace::MediaMetadata& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return 0;
  return parse_signed_decimal(it->second).value_or(0);
}

std::string metadata_lower(const workspace::MediaMetadata& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : text::to_lower(it->second);
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::optional<stdfs::file_time_type> modification_time(const stdfs::path& p, std::error_code& ec) {
  auto t = stdfs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

}  // namespace

bool needs_proxy_video(const workspace::MediaMetadata* metadata) {
  if (metadata == nullptr) return false;
  if (metadata_number(*metadata, "width") >= PROXY_MIN_WIDTH ||
      metadata_number(*metadata, "bitrate_kbps") > PROXY_MAX_BITRATE_KBPS) {
    return true;
  }
  const std::string codec = metadata_lower(*metadata, "video_codec");
  return contains(codec, "4:2:2") || contains(codec, "prores") || (contains(codec, "hevc") && contains(codec, "10"));
}

bool needs_compatible_preview(const workspace::MediaMetadata* metadata) {
  if (metadata == nullptr) return false;
  const std::string codec = metadata_lower(*metadata, "video_codec");
  if (contains(codec, "4:2:2") || contains(codec, "4:4:4")) return true;
  return contains(codec, "h264") && (contains(metadata_lower(*metadata, "container_brand"), "quicktime") ||
                                     metadata_lower(*metadata, "file_extension") == "mov");
}

Result<stdfs::path> proxy_video_path(const stdfs::path& root, std::string_view relative_path) {
  auto validated = workspace::validate_workspace_relative_path(relative_path);
  if (!validated) return failure(validated.error());
  const stdfs::path mirrored = workspace::join_relative_path(root / ".tamrix" / "proxy" / "v2", *validated);
  return mirrored.parent_path() / fs::fitting_file_name(mirrored.filename().native(), ".mp4");
}

stdfs::path preview_video_path(const stdfs::path& root, std::string_view relative_path) {
  char name[64];
  std::snprintf(name, sizeof name, "video-preview-%016llx.mp4",
                static_cast<unsigned long long>(text_hash(relative_path)));
  return root / ".tamrix" / "previews" / name;
}

std::optional<std::string> derived_video_stamp(const stdfs::path& source) {
  return source_stamp(source, fs::path_text(source));
}

Result<bool> is_derived_video_stale(const stdfs::path& source, const stdfs::path& derived, std::string_view kind) {
  std::error_code ec;
  if (!stdfs::exists(stdfs::status(derived, ec))) return true;
  const auto source_time = modification_time(source, ec);
  if (!source_time) {
    return failure("Failed to inspect source video modification time " + fs::path_text(source) + ": " + ec.message());
  }
  const auto derived_time = modification_time(derived, ec);
  if (!derived_time) {
    return failure("Failed to inspect " + std::string(kind) + " video modification time " + fs::path_text(derived) +
                   ": " + ec.message());
  }
  if (*derived_time < *source_time) return true;
  return !source_stamp_matches(derived, derived_video_stamp(source));
}

Result<std::optional<stdfs::path>> current_derived_video_path(const stdfs::path& source, const stdfs::path& derived,
                                                              std::string_view kind) {
  std::error_code ec;
  if (!stdfs::exists(stdfs::status(derived, ec))) return std::optional<stdfs::path>();
  auto stale = is_derived_video_stale(source, derived, kind);
  if (!stale) return failure(stale.error());
  if (*stale) return std::optional<stdfs::path>();
  return std::optional<stdfs::path>(derived);
}

stdfs::path derived_video_temp_path(const stdfs::path& folder, std::string_view prefix) {
  const auto since_epoch = time::now().time_since_epoch();
  const auto nanos =
      since_epoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return folder / ("." + std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(nanos) + ".mp4");
}

Status finalize_derived_video(const stdfs::path& temp, const stdfs::path& target, const stdfs::path& source,
                              std::string_view failed_text) {
  const auto stamp = derived_video_stamp(source);
  remove_source_stamp(target);
  std::error_code ec;
  // One rename replaces the old file, so it stays whole and usable until the new one is in place.
  stdfs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    stdfs::remove(temp, ignored);
    return failure(std::string(failed_text) + " " + fs::path_text(target) + ": " + ec.message());
  }
  // Without a stamp the file is only judged stale at the next check and made again.
  if (stamp) (void)write_source_stamp(target, *stamp);
  return {};
}

Status create_preview_video(const stdfs::path& source, const stdfs::path& preview) {
  auto stale = is_derived_video_stale(source, preview);
  if (!stale) return failure(stale.error());
  if (!*stale) return {};
  if (!preview.has_parent_path()) return failure("Preview file has no parent directory: " + fs::path_text(preview));
  const stdfs::path folder = preview.parent_path();
  std::error_code ec = fs::create_directories_in_workspace(folder);
  if (ec) return failure("Failed to create preview directory " + fs::path_text(folder) + ": " + ec.message());
  auto ffmpeg = resolve_ffmpeg_path();
  if (!ffmpeg) return failure(ffmpeg.error());
  const stdfs::path temp = derived_video_temp_path(folder, "video-preview");

  FfmpegRun run;
  run.args = {"-y",
              "-i",
              file_arg(source),
              "-c:v",
              "libx264",
              "-preset",
              "ultrafast",
              "-pix_fmt",
              "yuv420p",
              "-movflags",
              "+faststart",
              "-vf",
              "scale=1920:-2:force_original_aspect_ratio=decrease,format=yuv420p",
              "-c:a",
              "aac",
              "-b:a",
              "128k",
              file_arg(temp)};
  run.expected_output = temp;
  auto ran = run_ffmpeg(*ffmpeg, run);
  if (!ran) {
    std::error_code ignored;
    stdfs::remove(temp, ignored);
    if (ran.error().kind == FfmpegFailure::Kind::Start) {
      return failure("Failed to start ffmpeg for compatible preview " + fs::path_text(source) + ": " +
                     ran.error().detail);
    }
    std::string detail(text::trim(ran.error().detail));
    if (detail.empty()) detail = NON_ZERO_EXIT;
    return failure("Failed to create compatible video preview for " + fs::path_text(source) + ": " + detail);
  }
  return finalize_derived_video(temp, preview, source, "Failed to finalize compatible preview");
}

std::optional<int> ffmpeg_progress_percent(std::string_view line, std::optional<std::int64_t> duration_ms) {
  if (!duration_ms || *duration_ms <= 0 || line.size() < 12) return std::nullopt;
  if (!line.starts_with("out_time_ms=") && !line.starts_with("out_time_us=")) return std::nullopt;
  // Both keys carry microseconds.
  const auto micros = parse_signed_decimal(line.substr(12));
  if (!micros) return std::nullopt;
  const double ms = static_cast<double>(media_time::us_to_ms_truncated(*micros));
  const double ratio = std::clamp(ms / static_cast<double>(*duration_ms), 0.0, 0.99);
  return static_cast<int>(std::lround(ratio * 100.0));
}

}  // namespace tamrix::media
