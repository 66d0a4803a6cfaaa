#include "export/otio_writer.hpp"

#include <algorithm>
#include <cmath>

#include "records/indented_text.hpp"

namespace tamrix::exporting {
namespace {

// A frame count as written, in thousandths of a frame: the whole number when it lies within a
// millionth of one, else three decimals. Whole thousandths add and subtract exactly, so the
// comparison with the media's end holds for the values as written.
double written_thousandths(double frames) {
  const double whole = std::round(frames);
  if (std::fabs(frames - whole) < 1e-6) return whole * 1000.0;
  return std::round(frames * 1000.0);
}

OtioRationalTime rational(double thousandths, double rate) {
  OtioRationalTime time;
  time.value = thousandths / 1000.0;
  time.rate = rate;
  return time;
}

OtioTimeRange time_range(double start_thousandths, double duration_thousandths, double rate) {
  OtioTimeRange range;
  range.start_time = rational(start_thousandths, rate);
  range.duration = rational(duration_thousandths, rate);
  return range;
}

}  // namespace

OtioTimeline build_otio_timeline(std::string_view timeline_name, std::string_view media_name,
                                 std::string_view media_url, const TimelineMediaInfo& info,
                                 std::span<const KeptRange> kept) {
  const double rate = info.frame_rate;
  const double available = written_thousandths(info.duration_seconds * rate);
  std::vector<OtioClip> clips;
  clips.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    OtioClip clip;
    clip.name = numbered_clip_name(media_name, i + 1, kept.size() == 1);
    OtioExternalReference reference;
    reference.target_url = std::string(media_url);
    reference.available_range = time_range(0, available, rate);
    clip.media_references.emplace(std::string(OTIO_MEDIA_KEY), std::move(reference));
    clip.active_media_reference_key = std::string(OTIO_MEDIA_KEY);
    // The length from the difference, not from two rounded ends.
    const double start = written_thousandths(kept[i].start * rate);
    const double length = std::min(written_thousandths((kept[i].end - kept[i].start) * rate), available - start);
    clip.source_range = time_range(start, length, rate);
    clips.push_back(std::move(clip));
  }
  OtioTimeline timeline;
  timeline.name = std::string(timeline_name);
  // Importers map tracks one to one, so picture and sound each get theirs, with the same clips.
  const auto add_track = [&](std::string name, std::string kind) {
    OtioTrack track;
    track.name = std::move(name);
    track.kind = std::move(kind);
    track.children = clips;
    timeline.tracks.children.push_back(std::move(track));
  };
  if (info.has_video) add_track("Video Track", "Video");
  if (info.has_audio || !info.has_video) add_track("Audio Track", "Audio");
  return timeline;
}

Result<std::string> otio_document_text(const OtioTimeline& timeline) {
  try {
    return records::write_indented_text(timeline);
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

}  // namespace tamrix::exporting
