#include "export/export_arguments.hpp"

#include <algorithm>
#include <cmath>

#include "media/ffmpeg.hpp"

namespace tamrix::exporting {
namespace {

std::string seconds_text(double seconds) { return media::format_seek_seconds(seconds); }

bool is_mp4_family(std::string_view format_id) {
  return format_id == "mp4" || format_id == "mov" || format_id == "mkv";
}

bool cuts_picture(const ExportRenderPlan& plan) { return !plan.audio_only && plan.has_video; }

// The frame grid of a picture export (the fallback rate when the source gave none).
media_time::FrameRate grid_rate(const ExportRenderPlan& plan) {
  return plan.frame_rate.value_or(media_time::FrameRate{});
}

// Half a frame of the grid, the margin that keeps every cut point between two frames.
double half_frame(const ExportRenderPlan& plan) { return 0.5 * media_time::frame_seconds(1, grid_rate(plan)); }

std::string label(std::string_view prefix, std::size_t i) {
  return "[" + std::string(prefix) + std::to_string(i) + "]";
}

// Every kept range's start and end through `point`, joined by "|".
std::string cut_points(std::span<const KeptRange> kept, const auto& point) {
  std::string out;
  for (const KeptRange& range : kept) {
    for (const double t : {range.start, range.end}) {
      if (!out.empty()) out += '|';
      out += point(t);
    }
  }
  return out;
}

// One stream cut into its 2n+1 pieces (before, kept, between, …, kept, after): the kept pieces
// (odd) joined by concat, the others drained into a sink.
std::string cut_chain(std::string_view input, std::string_view splitter, const std::string& points,
                      std::string_view prefix, std::string_view sink, std::size_t ranges, std::string_view join,
                      const std::string& tail) {
  const std::size_t pieces = 2 * ranges + 1;
  std::string out = std::string(input) + std::string(splitter) + points;
  for (std::size_t i = 0; i < pieces; ++i) out += label(prefix, i);
  out += ';';
  for (std::size_t i = 0; i < pieces; i += 2) out += label(prefix, i) + std::string(sink) + ";";
  for (std::size_t i = 1; i < pieces; i += 2) out += label(prefix, i);
  return out + "concat=n=" + std::to_string(ranges) + std::string(join) + tail;
}

}  // namespace

ExportInputWindow export_input_window(const ExportRenderPlan& plan) {
  ExportInputWindow window;
  if (plan.kept.empty()) return window;
  const double margin = cuts_picture(plan) ? half_frame(plan) : 0.0;
  window.start = std::max(0.0, plan.kept.front().start - margin);
  window.duration = plan.kept.back().end + margin - window.start;
  return window;
}

std::string build_export_filter_graph(const ExportRenderPlan& plan) {
  const ExportInputWindow window = export_input_window(plan);
  const std::size_t ranges = plan.kept.size();
  std::string graph;

  if (cuts_picture(plan)) {
    const media_time::FrameRate rate = grid_rate(plan);
    const double half = half_frame(plan);
    const std::string points =
        cut_points(plan.kept, [&](double t) { return seconds_text(std::max(0.0, t - half - window.start)); });
    std::string tail = ",setpts=N*" + std::to_string(rate.denominator) + "/(" + std::to_string(rate.numerator) + "*TB)";
    if (plan.resolution) {
      const std::string w = std::to_string(plan.resolution->width);
      const std::string h = std::to_string(plan.resolution->height);
      tail += ",scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
              ":(ow-iw)/2:(oh-ih)/2:black";
    }
    tail += ",setsar=1,format=yuv420p[vout]";
    graph += cut_chain("[0:v]", "segment=timestamps=", points, "v", "nullsink", ranges, ":v=1:a=0", tail);
  }

  if (plan.has_audio) {
    const std::uint32_t sample_rate = plan.sample_rate.value_or(FALLBACK_SAMPLE_RATE);
    const std::string points = cut_points(plan.kept, [&](double t) {
      return std::to_string(std::max<long long>(0, std::llround((t - window.start) * sample_rate)));
    });
    const std::string input =
        plan.sample_rate ? std::string("[0:a]") : "[0:a]aresample=" + std::to_string(FALLBACK_SAMPLE_RATE) + ",";
    if (!graph.empty()) graph += ';';
    graph +=
        cut_chain(input, "asegment=samples=", points, "a", "anullsink", ranges, ":v=0:a=1", ",asetpts=N/SR/TB[aout]");
  }
  return graph;
}

std::vector<std::string> build_export_map_args(bool audio_only, bool has_audio) {
  if (audio_only) return {"-map", "[aout]"};
  if (has_audio) return {"-map", "[vout]", "-map", "[aout]"};
  return {"-map", "[vout]"};
}

std::vector<std::string> build_export_encoder_args(bool audio_only, std::string_view format_id,
                                                   const std::optional<std::string>& bitrate,
                                                   std::string_view video_encoder) {
  const std::string video_rate = bitrate ? *bitrate : std::string(DEFAULT_VIDEO_BITRATE);
  const std::string audio_rate = bitrate ? *bitrate : std::string(DEFAULT_AUDIO_BITRATE);
  const std::string fixed_audio(DEFAULT_AUDIO_BITRATE);
  if (!audio_only) {
    if (format_id == "webm")
      return {"-c:v", std::string(video_encoder), "-b:v", video_rate, "-c:a", "libopus", "-b:a", fixed_audio};
    return {"-c:v",     std::string(video_encoder), "-preset", "fast", "-b:v", video_rate, "-c:a", "aac", "-b:a",
            fixed_audio};
  }
  if (format_id == "mp3") return {"-c:a", "libmp3lame", "-b:a", audio_rate};
  if (format_id == "ogg") return {"-c:a", "libvorbis", "-b:a", audio_rate};
  if (format_id == "wav") return {"-c:a", "pcm_s16le"};
  if (format_id == "flac") return {"-c:a", "flac"};
  return {"-c:a", "aac", "-b:a", audio_rate};  // m4a, aac
}

std::vector<std::string> build_export_container_args(bool audio_only, std::string_view format_id) {
  if (!audio_only && is_mp4_family(format_id)) return {"-movflags", "+faststart"};
  return {};
}

std::string export_video_encoder(std::string_view format_id) {
  if (is_audio_only_format(format_id)) return {};
  return format_id == "webm" ? "libvpx-vp9" : "libx264";
}

std::vector<std::string> build_export_args(const ExportRenderPlan& plan, const std::filesystem::path& graph_script) {
  const ExportInputWindow window = export_input_window(plan);
  std::vector<std::string> args{"-y"};
  if (!plan.audio_only) args.insert(args.end(), {"-hwaccel", "auto"});
  args.insert(args.end(), {"-ss", seconds_text(window.start), "-t", seconds_text(window.duration), "-i",
                           media::file_arg(plan.source), "-filter_complex_script", media::file_arg(graph_script)});
  const auto append = [&args](std::vector<std::string> more) { args.insert(args.end(), more.begin(), more.end()); };
  append(build_export_map_args(plan.audio_only, plan.has_audio));
  // The output's rate is the grid's, so that the encoder neither doubles nor drops a frame.
  if (cuts_picture(plan)) {
    const media_time::FrameRate rate = grid_rate(plan);
    args.insert(args.end(), {"-r", std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator)});
  }
  append(build_export_encoder_args(plan.audio_only, plan.format_id, plan.bitrate, plan.video_encoder));
  append(build_export_container_args(plan.audio_only, plan.format_id));
  args.push_back(media::file_arg(plan.temporary));
  return args;
}

}  // namespace tamrix::exporting
