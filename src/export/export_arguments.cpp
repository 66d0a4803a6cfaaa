#include "export/export_arguments.hpp"

#include <algorithm>

#include "media/ffmpeg.hpp"

namespace tamrix::exporting {
namespace {

std::string seconds_text(double seconds) { return media::format_seek_seconds(seconds); }

bool is_mp4_family(std::string_view format_id) { return format_id == "mp4" || format_id == "mov" || format_id == "mkv"; }

}  // namespace

ExportInputWindow export_input_window(std::span<const KeptRange> kept) {
  ExportInputWindow window;
  if (kept.empty()) return window;
  double start = kept.front().start;
  double end = 0;
  for (const KeptRange& range : kept) {
    start = std::min(start, range.start);
    end = std::max(end, range.end);
  }
  window.start = start;
  window.duration = end - start;
  window.shifted.reserve(kept.size());
  for (const KeptRange& range : kept) window.shifted.push_back({range.start - start, range.end - start});
  return window;
}

std::string build_export_filter_graph(std::span<const KeptRange> shifted, bool audio_only, bool has_video,
                                      bool has_audio, const std::optional<ExportResolution>& resolution) {
  std::string video_suffix;
  if (resolution) {
    const std::string w = std::to_string(resolution->width);
    const std::string h = std::to_string(resolution->height);
    video_suffix = ",scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
                   ":(ow-iw)/2:(oh-ih)/2:black";
  }
  video_suffix += ",setsar=1,format=yuv420p";

  const bool video_chains = !audio_only && has_video;
  std::string graph;
  std::string labels;
  for (std::size_t i = 0; i < shifted.size(); ++i) {
    const std::string s = seconds_text(shifted[i].start);
    const std::string e = seconds_text(shifted[i].end);
    const std::string n = std::to_string(i);
    if (video_chains) {
      graph += "[0:v]settb=expr=1/1000000,setpts=PTS-STARTPTS,trim=start=" + s + ":end=" + e +
               ",setpts=PTS-STARTPTS" + video_suffix + "[v" + n + "];";
      labels += "[v" + n + "]";
    }
    if (has_audio) {
      graph += "[0:a]asettb=expr=1/1000000,asetpts=PTS-STARTPTS,atrim=start=" + s + ":end=" + e +
               ",asetpts=PTS-STARTPTS[a" + n + "];";
      labels += "[a" + n + "]";
    }
  }
  const std::string count = std::to_string(shifted.size());
  if (audio_only) graph += labels + "concat=n=" + count + ":v=0:a=1[aout]";
  else if (has_audio) graph += labels + "concat=n=" + count + ":v=1:a=1[vout][aout]";
  else graph += labels + "concat=n=" + count + ":v=1:a=0[vout]";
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
    if (format_id == "webm") return {"-c:v", std::string(video_encoder), "-b:v", video_rate, "-c:a", "libopus", "-b:a", fixed_audio};
    return {"-c:v", std::string(video_encoder), "-preset", "fast", "-b:v", video_rate, "-c:a", "aac", "-b:a", fixed_audio};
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

std::vector<std::string> build_export_args(const ExportRenderPlan& plan) {
  const ExportInputWindow window = export_input_window(plan.kept);
  std::vector<std::string> args{"-y"};
  if (!plan.audio_only) args.insert(args.end(), {"-hwaccel", "auto"});
  args.insert(args.end(), {"-ss", seconds_text(window.start), "-t", seconds_text(window.duration), "-i",
                           media::file_arg(plan.source), "-filter_complex",
                           build_export_filter_graph(window.shifted, plan.audio_only, plan.has_video, plan.has_audio,
                                                     plan.resolution)});
  const auto append = [&args](std::vector<std::string> more) { args.insert(args.end(), more.begin(), more.end()); };
  append(build_export_map_args(plan.audio_only, plan.has_audio));
  append(build_export_encoder_args(plan.audio_only, plan.format_id, plan.bitrate, plan.video_encoder));
  append(build_export_container_args(plan.audio_only, plan.format_id));
  args.push_back(media::file_arg(plan.temporary));
  return args;
}

}  // namespace tamrix::exporting
