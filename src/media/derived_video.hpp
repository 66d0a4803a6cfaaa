// Proxy and preview videos: which lighter file the player is given in place of a workspace video,
// where it lives, and whether an existing one may still be used.
//
// A heavy source (3840 pixels wide or more, above 50000 kb/s, ProRes, 4:2:2, 10-bit HEVC) plays
// from a proxy, an encode made by the proxy encoder of the workspace files; a format the player
// handles badly (4:4:4, H.264 in a QuickTime container) plays from a compatible preview, an H.264
// and AAC MP4 made here; every other video plays from itself. The decisions read the index
// metadata keys "width", "bitrate_kbps", "video_codec", "container_brand" and "file_extension".
//
//   <root>/.tamrix/proxy/v2/<relative path>.mp4        proxy of <relative path>
//   <root>/.tamrix/previews/video-preview-<h>.mp4      compatible preview, h = 16 hex digits
//
// The proxy name keeps the source's whole file name and adds ".mp4", so two sources that differ
// only in their extension (clip.mov, clip.mxf) get two proxies; a name too long for that is
// shortened with its hash (support/file_names.hpp). The preview name is the hash of the
// relative path text exactly as the interface sent it.
//
// Freshness. A derived video is current when it exists, is not older than its source, and the
// source stamp beside it (source_stamp.hpp) names this very source with its present size and
// modification time; anything else is stale and is made again. A derived video is always written
// under a temporary name in its own folder and renamed over the old one when complete, so the old
// file stays usable until then and no reader ever sees half a file.
//
// Failure texts are plain English, as listed with each operation.
//
// Thread-safety: no state. Two builds of one derived video at once each write their own temporary
// file; the later rename wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "workspace/media_files.hpp"

namespace tamrix::media {

inline constexpr std::int64_t PROXY_MIN_WIDTH = 3840;
inline constexpr std::int64_t PROXY_MAX_BITRATE_KBPS = 50000;

bool needs_proxy_video(const workspace::MediaMetadata* metadata);
bool needs_compatible_preview(const workspace::MediaMetadata* metadata);

// The proxy of a relative path; fails with the relative-path rule's texts.
Result<std::filesystem::path> proxy_video_path(const std::filesystem::path& root, std::string_view relative_path);
// The preview of a relative path text, which is not validated here.
std::filesystem::path preview_video_path(const std::filesystem::path& root, std::string_view relative_path);

// The stamp a derived video of `source` carries: the source's path and its present size and time.
std::optional<std::string> derived_video_stamp(const std::filesystem::path& source);

// True when `derived` cannot be used for `source` (see Freshness). `kind` names the derived file in
// the failure "Failed to inspect <kind> video modification time <derived>: <e>"; the source's
// failure is "Failed to inspect source video modification time <source>: <e>".
Result<bool> is_derived_video_stale(const std::filesystem::path& source, const std::filesystem::path& derived,
                                    std::string_view kind = "preview");
// `derived` when it exists and is current, else nothing.
Result<std::optional<std::filesystem::path>> current_derived_video_path(const std::filesystem::path& source,
                                                                        const std::filesystem::path& derived,
                                                                        std::string_view kind = "preview");

// A temporary name in `folder` for one build: ".<prefix>-<process id>-<nanoseconds>.mp4".
std::filesystem::path derived_video_temp_path(const std::filesystem::path& folder, std::string_view prefix);
// Renames the finished `temp` over `target` in one step and stamps it for `source`. On failure the
// temporary file is removed and the failure is "<failed_text> <target>: <e>".
Status finalize_derived_video(const std::filesystem::path& temp, const std::filesystem::path& target,
                              const std::filesystem::path& source, std::string_view failed_text);

// Makes the compatible preview of `source` unless a current one exists. Failures: "Preview file
// has no parent directory: <p>", "Failed to create preview directory <d>: <e>", the ffmpeg lookup's,
// "Failed to start ffmpeg for compatible preview <s>: <e>", "Failed to create compatible video
// preview for <s>: <ffmpeg's report, or 'ffmpeg exited with a non-zero status'>", "Failed to
// finalize compatible preview <p>: <e>".
Status create_preview_video(const std::filesystem::path& source, const std::filesystem::path& preview);

// The percentage (0 to 99) of one "-progress" line "out_time_ms=<microseconds>" (or out_time_us)
// for a media of `duration_ms`; nothing for any other line or without a positive duration.
std::optional<int> ffmpeg_progress_percent(std::string_view line, std::optional<std::int64_t> duration_ms);

}  // namespace tamrix::media
