#include "export/otio_writer.hpp"

#include <cmath>

#include "records/indented_text.hpp"

namespace tamrix::exporting {
namespace {

OtioRationalTime rational(double frames, double rate) {
  OtioRationalTime time;
  time.value = otio_frames(frames);
  time.rate = rate;
  return time;
}

OtioTimeRange time_range(double start_frames, double duration_frames, double rate) {
  OtioTimeRange range;
  range.start_time = rational(start_frames, rate);
  range.duration = rational(duration_frames, rate);
  return range;
}

}  // namespace

double otio_frames(double frames) {
  // std::round takes halves away from zero, as every rounding of the timeline model.
  const double whole = std::round(frames);
  if (std::fabs(frames - whole) < 1e-6) return whole;
  return std::round(frames * 1000.0) / 1000.0;
}

OtioTimeline build_otio_timeline(std::string_view timeline_name, std::string_view media_name, std::string_view media_url,
                                 const TimelineMediaInfo& info, std::span<const KeptRange> kept) {
  const double rate = info.frame_rate;
  OtioTrack track;
  track.name = info.has_video ? "Video Track" : "Audio Track";
  track.kind = info.has_video ? "Video" : "Audio";
  track.children.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    OtioClip clip;
    clip.name = numbered_clip_name(media_name, i + 1, kept.size() == 1);
    OtioExternalReference reference;
    reference.target_url = std::string(media_url);
    reference.available_range = time_range(0, info.duration_seconds * rate, rate);
    clip.media_references.emplace(std::string(OTIO_MEDIA_KEY), std::move(reference));
    clip.active_media_reference_key = std::string(OTIO_MEDIA_KEY);
    // The length comes from the difference in seconds, so a clip is never a rounding step off.
    clip.source_range = time_range(kept[i].start * rate, (kept[i].end - kept[i].start) * rate, rate);
    track.children.push_back(std::move(clip));
  }
  OtioTimeline timeline;
  timeline.name = std::string(timeline_name);
  timeline.tracks.children.push_back(std::move(track));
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
