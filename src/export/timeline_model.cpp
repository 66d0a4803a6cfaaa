/*
 * Holds what the timeline writers have in common: media facts taken from a probe, frame counts,
 * names, URL and XML encoding, and the saving of files. timeline_media_info fills the record whose
 * rate the frame functions then use. write_whole_file and finalize_timeline_file are the two
 * halves of a save and run in that order: the bytes reach the disk under a temporary name, then a
 * rename puts them in place. The functions share no state.
 */
#include "export/timeline_model.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "i18n/messages.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"

namespace tamrix::exporting {

// Reads the first video and the first audio track only. Fields without a source, such as the size
// of a sound-only file or an unusable frame rate, keep the defaults of TimelineMediaInfo.
TimelineMediaInfo timeline_media_info(const media::MediaProbe& probe, std::int64_t duration_ms) {
  TimelineMediaInfo info;
  info.duration_seconds = media_time::ms_to_seconds(duration_ms);
  info.has_video = !probe.video_tracks.empty();
  info.has_audio = !probe.audio_tracks.empty();
  if (info.has_video) {
    const media::VideoTrackInfo& video = probe.video_tracks.front();
    info.width = video.width;
    info.height = video.height;
    if (const auto rate = probe_frame_rate(probe)) {
      // All three rate fields come from the same fraction, so the decimal rate agrees with
      // numerator and denominator: 30000 over 1001 is about 29.97.
      info.frame_rate = rate->fps();
      info.frame_rate_numerator = static_cast<std::uint32_t>(rate->numerator);
      info.frame_rate_denominator = static_cast<std::uint32_t>(rate->denominator);
    }
  }
  if (info.has_audio) {
    info.sample_rate = probe.audio_tracks.front().sample_rate;
    info.audio_channels = probe.audio_tracks.front().channels;
  }
  return info;
}

std::optional<media_time::FrameRate> probe_frame_rate(const media::MediaProbe& probe) {
  if (probe.video_tracks.empty()) return std::nullopt;
  // A rate without a usable fraction would make every frame time meaningless; such a stream
  // counts as one without a rate.
  const auto& rate = probe.video_tracks.front().frame_rate;
  // The finite test is needed besides the comparison, because NaN <= 0 is false and would let NaN
  // through.
  if (!rate || !std::isfinite(rate->fps) || rate->fps <= 0 || rate->numerator <= 0 || rate->denominator <= 0) {
    return std::nullopt;
  }
  return media_time::FrameRate{rate->numerator, rate->denominator};
}

std::vector<FrameRange> frame_ranges(std::span<const KeptRange> kept, const TimelineMediaInfo& info) {
  return kept_frame_spans(kept, info.rate());
}

std::int64_t media_length_frames(const TimelineMediaInfo& info) {
  return media_time::frame_at(info.duration_seconds, info.rate());
}

std::int64_t total_length_frames(std::span<const FrameRange> ranges) {
  std::int64_t total = 0;
  for (const FrameRange& range : ranges) {
    // Signed overflow is undefined, so a sum that does not fit stops at the largest value. An
    // empty list gives 0.
    if (__builtin_add_overflow(total, range.length(), &total)) return std::numeric_limits<std::int64_t>::max();
  }
  return total;
}

// Rounds to the nearest whole rate, at least 1: 29.97 gives 30, 23.976 gives 24 and 0.4 gives 1.
std::uint32_t whole_frame_rate(double frame_rate) {
  // NaN fails both comparisons below and would reach the cast, where the conversion is undefined.
  // Infinity is caught by the upper bound.
  if (std::isnan(frame_rate)) return 1;
  const double rounded = std::round(frame_rate);
  if (rounded < 1) return 1;
  if (rounded >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

std::string numbered_clip_name(std::string_view media_name, std::size_t number, bool only_clip) {
  if (only_clip) return std::string(media_name);
  std::string digits = std::to_string(number);
  // Pads to two digits: 3 becomes "03", while 12 and 100 stay as they are. The size test also
  // keeps the unsigned subtraction from wrapping.
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return std::string(media_name) + "_" + digits;
}

std::string timeline_stem_or(const std::filesystem::path& path, std::string_view fallback) {
  std::string stem = file_stem_or(path, fallback);
  // Catches a stem made only of spaces, as in " .mov". A stem with visible characters is returned
  // untrimmed.
  if (text::trim(stem).empty()) return std::string(fallback);
  return stem;
}

std::string timeline_display_name(std::string_view timeline_name, const std::filesystem::path& media) {
  const std::string_view trimmed = text::trim(timeline_name);
  if (!trimmed.empty()) return std::string(trimmed);
  return timeline_stem_or(media, "Timeline");
}

std::string timeline_media_name(const std::filesystem::path& media) { return timeline_stem_or(media, "Clip"); }

std::optional<std::string> media_file_url(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  static constexpr char HEX[] = "0123456789ABCDEF";
  const auto encoded = [](unsigned char c) {
    // Covers control characters, the space and every byte from 0x7F up, so each byte of a UTF-8
    // letter is escaped separately: é becomes %C3%A9.
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
      case '"':
      case '#':
      case '%':
      case '<':
      case '>':
      case '?':
      case '`':
      case '{':
      case '}': return true;
      default: return false;
    }
  };
  std::string url = "file://";
  // relative_path leaves out the root, which would otherwise come up as a segment of its own and
  // double the slash.
  for (const auto& part : path.relative_path()) {
    const std::string& segment = part.native();
    if (!text::is_valid_utf8(segment)) return std::nullopt;
    url.push_back('/');
    // The bytes must be unsigned: where char is signed, those above 0x7F would be negative and the
    // shift would give a negative index into HEX.
    for (unsigned char c : segment) {
      if (encoded(c)) {
        url.push_back('%');
        url.push_back(HEX[c >> 4]);
        url.push_back(HEX[c & 15]);
      } else {
        url.push_back(static_cast<char>(c));
      }
    }
  }
  // The root itself is the one path whose segments are all empty.
  if (url == "file://") url.push_back('/');
  return url;
}

// Escapes both kinds of quote, so the result fits element text and attributes in either quoting.
// Input is read once into a new string, so an ampersand added here is not escaped again. Other
// bytes pass unchanged.
std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// On failure a partly written file may remain, and removing it is left to the caller, as
// write_timeline_file does. The error is the system's text without the path.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return failure(std::error_code(errno, std::generic_category()).message());
  // On disk before the rename makes it the output, so a crash never leaves an empty document.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0 &&
                       ::fsync(::fileno(file)) == 0;
  // Saved now because fclose may overwrite errno. The close runs even after a failed write, so the
  // handle is released.
  const int write_error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) return failure(std::error_code(write_error, std::generic_category()).message());
  // Closing can report an error of its own, so it counts as a failed write too.
  if (!closed) return failure(std::error_code(errno, std::generic_category()).message());
  return {};
}

void discard_file(const std::filesystem::path& path) {
  // With an error code, remove does not throw, so a cleanup problem cannot replace the failure
  // being reported.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

Status finalize_timeline_file(const std::filesystem::path& temporary, const std::filesystem::path& output) {
  std::error_code ec;
  // On POSIX the rename replaces an existing output in one step, so a reader finds either the old
  // document or the complete new one.
  std::filesystem::rename(temporary, output, ec);
  if (!ec) return {};
  discard_file(temporary);
  return failure(i18n::tr("rust.export_timeline.error.finalize_failed",
                          {{"path", fs::path_text(output)}, {"error", ec.message()}}));
}

// Returns the translated text itself, not a failed Status.
std::string jianying_archive_error(std::string_view error) {
  return i18n::tr("rust.export_timeline.error.jianying_archive_failed", {{"error", std::string(error)}});
}

}  // namespace tamrix::exporting
