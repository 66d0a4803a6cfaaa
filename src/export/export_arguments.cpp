#include "export/export_arguments.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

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

// A test that `x` lies in one of `ranges` ([lo, hi), sorted, disjoint, not empty): a balanced tree
// of comparisons, so each frame costs a few of them however many ranges there are.
std::string in_ranges(std::string_view x, std::span<const std::pair<std::string, std::string>> ranges) {
  if (ranges.size() == 1) {
    return "gte(" + std::string(x) + "," + ranges[0].first + ")*lt(" + std::string(x) + "," + ranges[0].second + ")";
  }
  const std::size_t middle = ranges.size() / 2;
  return "if(lt(" + std::string(x) + "," + ranges[middle].first + ")," + in_ranges(x, ranges.first(middle)) + "," +
         in_ranges(x, ranges.subspan(middle)) + ")";
}

// The sound's chunks to keep, [first, after last) counted from the window's start: each kept range
// starts at the chunk nearest its first sample, and each ends where the sound kept so far is
// nearest to the picture kept so far once the next range starts, so no cut moves the sound more
// than half a chunk off its picture and the error never adds up.
std::vector<std::pair<std::int64_t, std::int64_t>> kept_chunks(std::span<const KeptRange> kept, double window_start,
                                                               std::uint32_t sample_rate, std::int64_t chunk) {
  const auto nearest_chunk = [chunk](double samples) {
    return static_cast<std::int64_t>(std::llround(samples / static_cast<double>(chunk)));
  };
  std::vector<std::pair<std::int64_t, std::int64_t>> chunks;
  double picture_kept = 0;      // seconds of output before the current range
  std::int64_t sound_kept = 0;  // chunks of output before the previous range
  for (const KeptRange& range : kept) {
    const double first_sample = (range.start - window_start) * sample_rate;
    const std::int64_t first = std::max<std::int64_t>(0, nearest_chunk(first_sample));
    if (!chunks.empty()) {
      // The output sample at which this range's first source sample must be heard, moved by the
      // part of a chunk by which `first` misses that sample.
      const double target = picture_kept * sample_rate + static_cast<double>(first * chunk) - first_sample;
      auto& previous = chunks.back();
      previous.second = std::clamp(previous.first + nearest_chunk(target) - sound_kept, previous.first, first);
      sound_kept += previous.second - previous.first;
    }
    chunks.push_back({first, first});
    picture_kept += range.length();
  }
  const double last_sample = (kept.back().end - window_start) * sample_rate;
  chunks.back().second = std::max(chunks.back().first, nearest_chunk(last_sample));
  std::erase_if(chunks, [](const auto& c) { return c.second <= c.first; });
  return chunks;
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
  std::string graph;

  if (cuts_picture(plan)) {
    const media_time::FrameRate rate = grid_rate(plan);
    const double half = half_frame(plan);
    std::vector<std::pair<std::string, std::string>> ranges;
    ranges.reserve(plan.kept.size());
    for (const KeptRange& range : plan.kept) {
      ranges.push_back({seconds_text(std::max(0.0, range.start - half - window.start)),
                        seconds_text(range.end - half - window.start)});
    }
    graph += "[0:v]select=expr='" + in_ranges("t", ranges) + "',setpts=N*" + std::to_string(rate.denominator) + "/(" +
             std::to_string(rate.numerator) + "*TB)";
    if (plan.resolution) {
      const std::string w = std::to_string(plan.resolution->width);
      const std::string h = std::to_string(plan.resolution->height);
      graph += ",scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
               ":(ow-iw)/2:(oh-ih)/2:black";
    }
    graph += ",setsar=1,format=yuv420p[vout]";
  }

  if (plan.has_audio) {
    const std::uint32_t sample_rate = plan.sample_rate.value_or(FALLBACK_SAMPLE_RATE);
    const std::int64_t chunk = sound_chunk_samples(sample_rate);
    std::vector<std::pair<std::string, std::string>> ranges;
    for (const auto& [first, after_last] : kept_chunks(plan.kept, window.start, sample_rate, chunk)) {
      ranges.push_back({std::to_string(first), std::to_string(after_last)});
    }
    if (!graph.empty()) graph += ';';
    graph += "[0:a]";
    if (!plan.sample_rate) graph += "aresample=" + std::to_string(FALLBACK_SAMPLE_RATE) + ",";
    graph += "asetnsamples=n=" + std::to_string(chunk) + ":p=0,";
    // Ranges shorter than half a chunk keep no sound; with none at all the sound is empty.
    graph += ranges.empty() ? std::string("aselect=expr=0") : "aselect=expr='" + in_ranges("n", ranges) + "'";
    graph += ",asetpts=N/SR/TB[aout]";
  }
  return graph;
}

std::int64_t sound_chunk_samples(std::uint32_t sample_rate) {
  return std::max<std::int64_t>(1, sample_rate / SOUND_CHUNKS_PER_SECOND);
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
