// The timeline that every timeline writer places: one source media file whose kept ranges follow
// each other from time zero. This header holds what the writers share, so that each of them turns
// the same numbers into its own document: the media description taken from the probe
// (`TimelineMediaInfo`), whole-frame ranges, the names and the media's file URL, and XML escaping.
//
// Kept ranges become frames through export_segments' `kept_frame_spans` (each end at its nearest
// frame; a range whose ends meet has none), the same frames the media export cuts, so the
// frame-based writers place exactly what an exported file would hold. The media's own length is
// the frame its duration ends on by that same rule (`media_time::frame_at`): a product of the
// duration and a floating-point rate can fall just short of a half frame where the range's end
// does not, and a clip ending with the media would then end one frame past it.
//
// No state; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_segments.hpp"
#include "media/probe.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

// The rate used when the media has no video stream or the probe gives no rate.
inline constexpr double FALLBACK_FRAME_RATE = 30.0;

struct TimelineMediaInfo {
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint16_t> audio_channels;
  double duration_seconds = 0;  // > 0
  double frame_rate = FALLBACK_FRAME_RATE;
  std::uint32_t frame_rate_numerator = 30;
  std::uint32_t frame_rate_denominator = 1;  // 1001 marks an NTSC rate
  bool has_video = false;
  bool has_audio = false;
  media_time::FrameRate rate() const { return {frame_rate_numerator, frame_rate_denominator}; }
  bool operator==(const TimelineMediaInfo&) const = default;
};

// One kept range in whole frames; length > 0.
using FrameRange = media_time::FrameSpan;

// The first video stream's rate when it is a usable fraction (both terms and the value > 0).
std::optional<media_time::FrameRate> probe_frame_rate(const media::MediaProbe& probe);

// The media description from a probe that reported a duration above 0 (`duration_ms`).
TimelineMediaInfo timeline_media_info(const media::MediaProbe& probe, std::int64_t duration_ms);

using media_time::round_saturating;
// The kept ranges in frames (`kept_frame_spans` at the media's rate).
std::vector<FrameRange> frame_ranges(std::span<const KeptRange> kept, const TimelineMediaInfo& info);
// The whole media in frames: the frame its duration ends on, so no kept range ends past it.
std::int64_t media_length_frames(const TimelineMediaInfo& info);
// The sum of the frame ranges' lengths.
std::int64_t total_length_frames(std::span<const FrameRange> ranges);
// The frame rate rounded to a whole number, clamped to 1 .. 4294967295 (not a number: 1).
std::uint32_t whole_frame_rate(double frame_rate);

// A clip's name: the media name alone when it is the only clip, else "<media>_<NN>" (two digits at least).
std::string numbered_clip_name(std::string_view media_name, std::size_t number, bool only_clip);

// The file name without its last extension (a dotted name without another dot stays whole) when it is
// valid text and not blank; else `fallback`. A usable stem is returned untrimmed.
std::string timeline_stem_or(const std::filesystem::path& path, std::string_view fallback);
// The trimmed timelineName, or the media's stem, or "Timeline".
std::string timeline_display_name(std::string_view timeline_name, const std::filesystem::path& media);
// The media's stem, or "Clip".
std::string timeline_media_name(const std::filesystem::path& media);

// The file URL of an absolute path: file:// followed by the path, each segment percent-encoded with
// the URL standard's path-segment set and non-ASCII as UTF-8 bytes (file:///clips/a%20b.mov).
// Nothing for a relative path or one with a segment that is not valid UTF-8.
std::optional<std::string> media_file_url(const std::filesystem::path& path);

// & " ' < > as entities, "&" first, so an entity already in the text is escaped again.
std::string escape_xml(std::string_view text);

// Creates or truncates `path` and writes `bytes`. Failure: the system's error text.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);
// Removes a temporary file; a file that cannot be removed is left (nothing else can be done).
void discard_file(const std::filesystem::path& path);
// Renames a finished temporary file onto the output, replacing a file there; on failure the
// temporary file is removed. Failure: rust.export_timeline.error.finalize_failed {path: output, error}.
Status finalize_timeline_file(const std::filesystem::path& temporary, const std::filesystem::path& output);

// The failure text of the JianYing package: rust.export_timeline.error.jianying_archive_failed {error}.
std::string jianying_archive_error(std::string_view error);

}  // namespace tamrix::exporting
