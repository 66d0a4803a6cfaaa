// What one media export tells ffmpeg: the input window, the filter graph that trims the kept ranges
// and joins them, the stream mapping, the encoders and bit rates per format, and the order of it all.
//
// The input is read once: ffmpeg seeks to the first kept second and reads only up to the last, and
// the graph cuts within that window (every range shifted by the window's start). Every chain resets
// its time base to microseconds and its timestamps to zero before trimming, so the cuts are exact
// whatever the source's time base. A target frame size scales the picture down to fit and pads it
// with black, centred; the pixel format is always yuv420p, which every player reads. No container
// option is given: ffmpeg takes the container from the temporary file's extension.
//
// Times are written in fixed notation with six decimals ("2.500000"). No state; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_segments.hpp"

namespace tamrix::exporting {

inline constexpr std::string_view DEFAULT_VIDEO_BITRATE = "8M";
inline constexpr std::string_view DEFAULT_AUDIO_BITRATE = "192k";

struct ExportInputWindow {
  double start = 0;
  double duration = 0;
  std::vector<KeptRange> shifted;  // the kept ranges less the window's start
  bool operator==(const ExportInputWindow&) const = default;
};

// Everything the argument list is made of, supplied by the media export job.
struct ExportRenderPlan {
  std::filesystem::path source;
  std::filesystem::path temporary;
  std::vector<KeptRange> kept;  // sorted, merged, not empty
  bool audio_only = false;
  std::string format_id;
  bool has_video = false;
  bool has_audio = false;
  std::optional<ExportResolution> resolution;
  std::optional<std::string> bitrate;
  std::string video_encoder;  // "libx264" or "libvpx-vp9"; empty for audio-only formats
};

ExportInputWindow export_input_window(std::span<const KeptRange> kept);
std::string build_export_filter_graph(std::span<const KeptRange> shifted, bool audio_only, bool has_video,
                                      bool has_audio, const std::optional<ExportResolution>& resolution);
std::vector<std::string> build_export_map_args(bool audio_only, bool has_audio);
std::vector<std::string> build_export_encoder_args(bool audio_only, std::string_view format_id,
                                                   const std::optional<std::string>& bitrate,
                                                   std::string_view video_encoder);
std::vector<std::string> build_export_container_args(bool audio_only, std::string_view format_id);

// The video encoder of a format: none for audio-only formats, libvpx-vp9 for webm, else libx264.
std::string export_video_encoder(std::string_view format_id);

// The whole list after the program. The progress channel ("-progress", "-nostats") is the runner's
// (media/ffmpeg.hpp), which adds it with its own options; both paths are given as "file:" paths so
// that no name can be read as an option or a protocol.
std::vector<std::string> build_export_args(const ExportRenderPlan& plan);

}  // namespace tamrix::exporting
