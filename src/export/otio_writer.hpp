// The OpenTimelineIO document of a timeline export: one timeline holding a stack with a video track
// (when the media has a picture) and an audio track (when it has sound), both with the same clips:
// one per kept range, a range shorter than a frame included, each pointing at the one source file
// through an external reference.
//
// Every record is written with "OTIO_SCHEMA" first and its keys in the order of its field table;
// nothing else (no metadata, markers, effects or transitions). Times are counted in frames at the
// media's rate (30000/1001 written as 29.97002997…) from the kept seconds themselves: a value
// within a millionth of a whole frame is that frame, any other keeps three decimals, so an
// importer places each cut where the edit put it. A clip's duration is rounded from its range's
// length, but never reaches past the media's available range: two parts rounded up can together
// pass the whole by a thousandth of a frame.
//
// Pure functions of the timeline model; thread-safe.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/timeline_model.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

struct OtioRationalTime {
  std::string otio_schema = "RationalTime.1";
  double value = 0;
  double rate = 0;
};

struct OtioTimeRange {
  std::string otio_schema = "TimeRange.1";
  OtioRationalTime start_time;
  OtioRationalTime duration;
};

struct OtioExternalReference {
  std::string otio_schema = "ExternalReference.1";
  std::string target_url;
  OtioTimeRange available_range;
};

struct OtioClip {
  std::string otio_schema = "Clip.2";
  std::string name;
  std::map<std::string, OtioExternalReference> media_references;
  std::string active_media_reference_key;
  OtioTimeRange source_range;
};

struct OtioTrack {
  std::string otio_schema = "Track.1";
  std::string name;
  std::string kind;
  std::vector<OtioClip> children;
};

struct OtioStack {
  std::string otio_schema = "Stack.1";
  std::vector<OtioTrack> children;
};

struct OtioTimeline {
  std::string otio_schema = "Timeline.1";
  std::string name;
  OtioStack tracks;
};

// The key under which each clip holds its one media reference.
inline constexpr std::string_view OTIO_MEDIA_KEY = "DEFAULT_MEDIA";

OtioTimeline build_otio_timeline(std::string_view timeline_name, std::string_view media_name,
                                 std::string_view media_url, const TimelineMediaInfo& info,
                                 std::span<const KeptRange> kept);

// The document as text: two-space indentation, keys in declared order, no final line feed. A
// failure is the serialiser's own text (the caller words it for the user).
Result<std::string> otio_document_text(const OtioTimeline& timeline);

}  // namespace tamrix::exporting

template <>
struct tamrix::records::Fields<tamrix::exporting::OtioRationalTime> {
  using T = tamrix::exporting::OtioRationalTime;
  static constexpr std::string_view name = "OtioRationalTime";
  static constexpr auto list = std::tuple{
      field("OTIO_SCHEMA", &T::otio_schema),
      field("value", &T::value),
      field("rate", &T::rate),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::OtioTimeRange> {
  using T = tamrix::exporting::OtioTimeRange;
  static constexpr std::string_view name = "OtioTimeRange";
  static constexpr auto list = std::tuple{
      field("OTIO_SCHEMA", &T::otio_schema),
      field("start_time", &T::start_time),
      field("duration", &T::duration),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::OtioExternalReference> {
  using T = tamrix::exporting::OtioExternalReference;
  static constexpr std::string_view name = "OtioExternalReference";
  static constexpr auto list = std::tuple{
      field("OTIO_SCHEMA", &T::otio_schema),
      field("target_url", &T::target_url),
      field("available_range", &T::available_range),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::OtioClip> {
  using T = tamrix::exporting::OtioClip;
  static constexpr std::string_view name = "OtioClip";
  static constexpr auto list = std::tuple{
      field("OTIO_SCHEMA", &T::otio_schema),
      field("name", &T::name),
      field("media_references", &T::media_references),
      field("active_media_reference_key", &T::active_media_reference_key),
      field("source_range", &T::source_range),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::OtioTrack> {
  using T = tamrix::exporting::OtioTrack;
  static constexpr std::string_view name = "OtioTrack";
  static constexpr auto list = std::tuple{
      field("OTIO_SCHEMA", &T::otio_schema),
      field("name", &T::name),
      field("kind", &T::kind),
      field("children", &T::children),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::OtioStack> {
  using T = tamrix::exporting::OtioStack;
  static constexpr std::string_view name = "OtioStack";
  static constexpr auto list = std::tuple{
      field("OTIO_SCHEMA", &T::otio_schema),
      field("children", &T::children),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::OtioTimeline> {
  using T = tamrix::exporting::OtioTimeline;
  static constexpr std::string_view name = "OtioTimeline";
  static constexpr auto list = std::tuple{
      field("OTIO_SCHEMA", &T::otio_schema),
      field("name", &T::name),
      field("tracks", &T::tracks),
  };
};
