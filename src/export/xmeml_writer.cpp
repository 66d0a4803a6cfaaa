/*
 * Builds the whole document by appending to one string, from top to bottom. `write_xmeml` works
 * out the ranges, the rate block, the media length and the escaped texts once, then has
 * `write_xmeml_clipitems` list the same ranges for each track. Since the tracks share ranges and
 * order, a clip number means the same range in each of them, and `links` can name clipitems that
 * are not written yet.
 */
#include "export/xmeml_writer.hpp"

namespace tamrix::exporting {
namespace {

// Copies `value` verbatim, so text must be escaped before it gets here, and only once.
void element(std::string& out, std::string_view name, std::string_view value) {
  out += '<';
  out += name;
  out += '>';
  out += value;
  out += "</";
  out += name;
  out += '>';
}

void element(std::string& out, std::string_view name, std::int64_t value) { element(out, name, std::to_string(value)); }

// A rate of 29.97 with the denominator 1001 gives timebase 30 and TRUE; 25 over 1 gives 25 and
// FALSE.
std::string rate_block(const TimelineMediaInfo& info) {
  return "<rate><timebase>" + std::to_string(whole_frame_rate(info.frame_rate)) + "</timebase><ntsc>" +
         (info.frame_rate_denominator == 1001 ? "TRUE" : "FALSE") + "</ntsc></rate>";
}

// The clipitem and the links to it both take the id from here, so the two cannot drift apart. Clip
// 3 is `audio-clipitem-3` on the first audio track and `audio-2-clipitem-3` on the second.
std::string clipitem_id(std::string_view media_type, std::size_t track, std::size_t clip) {
  // The first audio track keeps the plain name, so a mono or a picture-only document reads as before.
  std::string id(media_type);
  if (track > 1) id += "-" + std::to_string(track);
  return id + "-clipitem-" + std::to_string(clip);
}

// The clip's links: the video clipitem and every audio clipitem of the same range, itself included,
// so that an editor moves picture and sound together.
std::string links(const XmemlTracks& tracks, std::size_t clip) {
  std::string out;
  const auto link = [&](std::string_view type, std::size_t track) {
    out += "<link><linkclipref>" + clipitem_id(type, track, clip) + "</linkclipref><mediatype>" + std::string(type) +
           "</mediatype><trackindex>" + std::to_string(track) + "</trackindex><clipindex>" + std::to_string(clip) +
           "</clipindex></link>";
  };
  if (tracks.video) link("video", 1);
  for (std::size_t t = 1; t <= tracks.audio; ++t) link("audio", t);
  return out;
}

}  // namespace

std::string xmeml_file_url(std::string_view media_url) {
  constexpr std::string_view LOCAL = "file:///";
  if (!media_url.starts_with(LOCAL)) return std::string(media_url);
  return "file://localhost/" + std::string(media_url.substr(LOCAL.size()));
}

void write_xmeml_clipitems(std::string& out, std::string_view media_type, std::size_t track, const XmemlTracks& tracks,
                           std::string_view escaped_media_name, std::string_view escaped_media_url,
                           std::string_view rate, std::int64_t media_length, std::span<const FrameRange> ranges,
                           bool full_file) {
  // Ranges of 20 frames from 10 and 15 frames from 50 give start 0, end 20, in 10, out 30, then
  // start 20, end 35, in 50, out 65. Ends are exclusive, so each clip starts where the previous
  // one ends.
  std::int64_t position = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const FrameRange& range = ranges[i];
    out += "      <clipitem id=\"" + clipitem_id(media_type, track, i + 1) + "\">";
    element(out, "name", numbered_clip_name(escaped_media_name, i + 1, ranges.size() == 1));
    element(out, "duration", media_length);
    out += rate;
    element(out, "start", position);
    element(out, "end", position + range.length());
    element(out, "in", range.start);
    element(out, "out", range.start + range.length());
    if (full_file && i == 0) {
      out += "<file id=\"file-1\">";
      element(out, "name", escaped_media_name);
      element(out, "pathurl", escaped_media_url);
      element(out, "duration", media_length);
      out += rate;
      out += "</file>";
    } else {
      out += "<file id=\"file-1\" />";
    }
    out += "<sourcetrack><mediatype>";
    out += media_type;
    out += "</mediatype><trackindex>" + std::to_string(track) + "</trackindex></sourcetrack>";
    // Two audio tracks without a picture get no links.
    if (tracks.video && tracks.audio > 0) out += links(tracks, i + 1);
    out += "</clipitem>\n";
    position += range.length();
  }
}

std::string write_xmeml(std::string_view timeline_name, std::string_view media_name, std::string_view media_url,
                        const TimelineMediaInfo& info, std::span<const KeptRange> kept) {
  const std::vector<FrameRange> ranges = frame_ranges(kept, info);
  const std::string rate = rate_block(info);
  const std::string name = escape_xml(media_name);
  // Percent-encoding leaves an ampersand in a path as it is, so the URL still needs XML escaping.
  const std::string url = escape_xml(xmeml_file_url(media_url));
  const std::int64_t media_length = media_length_frames(info);

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n";
  out += "  <sequence id=\"sequence-1\">";
  element(out, "name", escape_xml(timeline_name));
  element(out, "duration", total_length_frames(ranges));
  out += rate;
  out += "<media>\n";
  // A stereo source gets a track per channel, as editors lay out a two-channel file.
  const XmemlTracks tracks{info.has_video, info.has_audio ? (info.audio_channels == 2 ? 2u : 1u) : 0u};
  if (info.has_video) {
    out += "    <video><format><samplecharacteristics>" + rate;
    if (info.width) element(out, "width", static_cast<std::int64_t>(*info.width));
    if (info.height) element(out, "height", static_cast<std::int64_t>(*info.height));
    out += "<pixelaspectratio>square</pixelaspectratio></samplecharacteristics></format><track>\n";
    write_xmeml_clipitems(out, "video", 1, tracks, name, url, rate, media_length, ranges, true);
    out += "    </track></video>\n";
  }
  if (info.has_audio) {
    out += "    <audio><format><samplecharacteristics><depth>16</depth><samplerate>";
    out += std::to_string(info.sample_rate.value_or(48000));
    out += "</samplerate></samplecharacteristics></format>";
    // Only a count of exactly two gives two tracks; an unknown count, mono or six channels give
    // one.
    for (std::size_t t = 1; t <= tracks.audio; ++t) {
      out += "<track>\n";
      // A video track has already written the full file element, so audio writes it only without a
      // picture, on its first track.
      write_xmeml_clipitems(out, "audio", t, tracks, name, url, rate, media_length, ranges, !info.has_video && t == 1);
      out += "    </track>";
    }
    out += "</audio>\n";
  }
  out += "  </media></sequence>\n</xmeml>\n";
  return out;
}

}  // namespace tamrix::exporting
