// What one media export tells ffmpeg: the input window, the filter graph that cuts the kept ranges
// and joins them, the stream mapping, the encoders and bit rates per format, and the order of it all.
//
// The input is read once: ffmpeg seeks to the first kept second and reads only up to the last, and
// the graph cuts within that window. A picture export's kept ranges lie on the video's frame grid
// (media_time.hpp), and picture and sound are cut at those same instants (the sound to within half
// a millisecond); an audio-only export cuts at the exact times to within the same.
//
// Cost. Each stream passes through one fixed chain whatever the number of cuts: the picture through
// a `select` that keeps the frames whose time lies in a kept range (cut half a frame before each
// kept frame boundary, so no rounding of a timestamp can move a frame across), the sound, split
// into chunks of a thousandth of a second, through an `aselect` that keeps the chunks of the kept
// ranges. Both tests are balanced trees of comparisons, a few per frame, and nothing is held back
// for later, so neither time nor memory grows with the cut list (a graph of one filter per piece
// costs ffmpeg a filter scan per frame and tens of kilobytes per piece). The sound's chunks are
// chosen so that it is never more than half a chunk off its picture at any cut, however many there
// are. The joined streams are stamped afresh (the picture at the grid's rate, the sound by its
// sample count). The graph travels in a script file, which has no length limit. A target frame size
// scales the picture down to fit and pads it with black, centred; the pixel format is always
// yuv420p, which every player reads. No container option is given: ffmpeg takes the container
// from the temporary file's extension.
//
// Times are written in fixed notation with six decimals ("2.500000"). No state; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_segments.hpp"
#include "support/media_time.hpp"

namespace tamrix::exporting {

inline constexpr std::string_view DEFAULT_VIDEO_BITRATE = "8M";
inline constexpr std::string_view DEFAULT_AUDIO_BITRATE = "192k";

// The sampling rate the sound is resampled to when the probe gives none.
inline constexpr std::uint32_t FALLBACK_SAMPLE_RATE = 48000;
// The sound is cut in chunks of this fraction of a second.
inline constexpr std::uint32_t SOUND_CHUNKS_PER_SECOND = 1000;

struct ExportInputWindow {
  double start = 0;
  double duration = 0;
  bool operator==(const ExportInputWindow&) const = default;
};

// Everything the argument list is made of, supplied by the media export job.
struct ExportRenderPlan {
  std::filesystem::path source;
  std::filesystem::path temporary;
  std::vector<KeptRange> kept;  // sorted, merged, not empty; on `frame_rate`'s grid when that is set
  bool audio_only = false;
  std::string format_id;
  bool has_video = false;
  bool has_audio = false;
  std::optional<ExportResolution> resolution;
  std::optional<std::string> bitrate;
  std::string video_encoder;                        // "libx264" or "libvpx-vp9"; empty for audio-only formats
  std::optional<media_time::FrameRate> frame_rate;  // set for picture exports
  std::optional<std::uint32_t> sample_rate;         // the source's, when known
};

// A picture export reads from half a frame before its first kept frame to half a frame after its
// last, an audio-only export exactly its kept span.
ExportInputWindow export_input_window(const ExportRenderPlan& plan);
std::string build_export_filter_graph(const ExportRenderPlan& plan);
// The samples of one sound chunk at `sample_rate` (at least 1).
std::int64_t sound_chunk_samples(std::uint32_t sample_rate);
std::vector<std::string> build_export_map_args(bool audio_only, bool has_audio);
std::vector<std::string> build_export_encoder_args(bool audio_only, std::string_view format_id,
                                                   const std::optional<std::string>& bitrate,
                                                   std::string_view video_encoder);
std::vector<std::string> build_export_container_args(bool audio_only, std::string_view format_id);

// The video encoder of a format: none for audio-only formats, libvpx-vp9 for webm, else libx264.
std::string export_video_encoder(std::string_view format_id);

// The whole list after the program, with the graph read from `graph_script` (the caller writes
// build_export_filter_graph there). The progress channel ("-progress", "-nostats") is the runner's
// (media/ffmpeg.hpp), which adds it with its own options; every path is given as a "file:" path so
// that no name can be read as an option or a protocol.
std::vector<std::string> build_export_args(const ExportRenderPlan& plan, const std::filesystem::path& graph_script);

}  // namespace tamrix::exporting
