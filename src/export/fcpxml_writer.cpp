#include "export/fcpxml_writer.hpp"

#include <limits>
#include <numeric>

namespace tamrix::exporting {
namespace {

// Appends ` name="value"`; the value is written as given (callers escape texts).
void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

void line(std::string& out, int indent, std::string_view text) {
  out.append(static_cast<std::size_t>(indent), ' ');
  out += text;
  out += '\n';
}

std::string audio_rate(std::optional<std::uint32_t> sample_rate) {
  if (sample_rate == 44100u) return "44.1k";
  if (sample_rate == 48000u) return "48k";
  if (sample_rate == 96000u) return "96k";
  return {};
}

}  // namespace

std::string fcpxml_time(std::int64_t frames, const TimelineMediaInfo& info) {
  // Saturating, as every frame count of the timeline model.
  std::int64_t n = 0;
  if (__builtin_mul_overflow(frames, static_cast<std::int64_t>(info.frame_rate_denominator), &n)) {
    n = frames < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  if (n == 0) return "0/1s";
  const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::uint64_t numerator = info.frame_rate_numerator;
  const std::uint64_t g = numerator == 0 ? magnitude : std::gcd(magnitude, numerator);
  return std::to_string(n / static_cast<std::int64_t>(g)) + "/" + std::to_string(numerator / g) + "s";
}

std::string write_fcpxml(std::string_view timeline_name, std::string_view media_name, std::string_view media_url,
                         const TimelineMediaInfo& info, std::span<const KeptRange> kept) {
  const std::vector<FrameRange> ranges = frame_ranges(kept, info);
  const std::string name = escape_xml(timeline_name);
  const std::string url = escape_xml(media_url);
  std::string out;
  line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  line(out, 0, "<!DOCTYPE fcpxml>");
  line(out, 0, "<fcpxml version=\"1.10\">");
  line(out, 2, "<resources>");

  std::string tag = "<format";
  attribute(tag, "id", "r1");
  attribute(tag, "frameDuration",
            std::to_string(info.frame_rate_denominator) + "/" + std::to_string(info.frame_rate_numerator) + "s");
  if (info.width) attribute(tag, "width", std::to_string(*info.width));
  if (info.height) attribute(tag, "height", std::to_string(*info.height));
  line(out, 4, tag + " />");

  tag = "<asset";
  attribute(tag, "id", "r2");
  attribute(tag, "name", escape_xml(media_name));
  attribute(tag, "uid", url);
  attribute(tag, "start", "0s");
  attribute(tag, "duration", fcpxml_time(media_length_frames(info), info));
  attribute(tag, "hasVideo", info.has_video ? "1" : "0");
  attribute(tag, "hasAudio", info.has_audio ? "1" : "0");
  if (info.has_video) attribute(tag, "format", "r1");
  if (const std::string rate = audio_rate(info.sample_rate); !rate.empty()) attribute(tag, "audioRate", rate);
  line(out, 4, tag + ">");
  tag = "<media-rep";
  attribute(tag, "kind", "original-media");
  attribute(tag, "src", url);
  line(out, 6, tag + " />");
  line(out, 4, "</asset>");
  line(out, 2, "</resources>");

  line(out, 2, "<library>");
  tag = "<event";
  attribute(tag, "name", name);
  line(out, 4, tag + ">");
  tag = "<project";
  attribute(tag, "name", name);
  line(out, 6, tag + ">");
  tag = "<sequence";
  attribute(tag, "duration", fcpxml_time(total_length_frames(ranges), info));
  attribute(tag, "tcStart", "0s");
  attribute(tag, "tcFormat", "NDF");
  attribute(tag, "format", "r1");
  line(out, 8, tag + ">");
  line(out, 10, "<spine>");
  std::int64_t offset = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    tag = "<asset-clip";
    // Named by the kept ranges, numbered by the clips written.
    attribute(tag, "name", escape_xml(numbered_clip_name(media_name, i + 1, kept.size() == 1)));
    attribute(tag, "ref", "r2");
    attribute(tag, "offset", fcpxml_time(offset, info));
    attribute(tag, "start", fcpxml_time(ranges[i].start, info));
    attribute(tag, "duration", fcpxml_time(ranges[i].length(), info));
    line(out, 12, tag + " />");
    offset += ranges[i].length();
  }
  line(out, 10, "</spine>");
  line(out, 8, "</sequence>");
  line(out, 6, "</project>");
  line(out, 4, "</event>");
  line(out, 2, "</library>");
  line(out, 0, "</fcpxml>");
  return out;
}

}  // namespace tamrix::exporting
