// The requests of media, shot, frame and timeline export as the interface sends them and as the
// export tasks store them, and their results. Segment bounds travel as text (the export reads them,
// see export_segments.hpp), shot bounds as int32 milliseconds, a frame's position as float seconds.
// The readers check form only; what the values mean is decided by the export itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::exporting {

// Highlight keeps the listed ranges, Delete keeps what lies between and around them. An empty list
// is refused for Highlight and keeps the whole media for Delete (compute_kept_ranges).
enum class ExportMode { Highlight, Delete };

// One listed range. A bound is written as seconds ("90.5") or with colons ("1:30.5", "0:01:30.5").
// The order of the two bounds is not checked here but in compute_kept_ranges, after both are
// limited to the media's length.
struct ExportSegmentInput {
  std::string start;
  std::string end;
  // Compares the texts, not the times: "90" and "1:30" are unequal although both read as 90
  // seconds.
  bool operator==(const ExportSegmentInput&) const = default;
};

// An absent output path, resolution or bit rate is distinct from an empty text.
// resolve_export_output_path answers an absent path with an unused name in the source's folder.
struct ExportMediaRequest {
  std::string media_file_path;
  std::optional<std::string> output_file_path;
  ExportMode mode = ExportMode::Highlight;
  std::vector<ExportSegmentInput> segments;
  // Width and height joined by an "x", such as "1280x720"; parse_export_resolution refuses a zero
  // on either side.
  std::optional<std::string> resolution;
  std::optional<std::string> bitrate;
  // Free text at this stage: normalize_export_format trims it and lowers its case, so " MP4 "
  // becomes "mp4".
  std::string format;
  bool operator==(const ExportMediaRequest&) const = default;
};

// Carries the path because a request without one does not tell where the file went.
struct ExportMediaResult {
  std::string output_file_path;
  std::string format;
  bool operator==(const ExportMediaResult&) const = default;
};

// Has a timeline name where ExportMediaRequest has none, and no resolution or bit rate, so neither
// can be asked for here.
struct ExportTimelineRequest {
  std::string media_file_path;
  std::optional<std::string> output_file_path;
  std::string timeline_name;
  ExportMode mode = ExportMode::Highlight;
  std::vector<ExportSegmentInput> segments;
  std::string format;
  bool operator==(const ExportTimelineRequest&) const = default;
};

// Same shape as ExportMediaResult, registered as a type of its own.
struct ExportTimelineResult {
  std::string output_file_path;
  std::string format;
  bool operator==(const ExportTimelineResult&) const = default;
};

// Whole milliseconds in 32 signed bits reach to about 24.8 days. A default-built shot is the empty
// range 0 to 0.
struct ExportShotInput {
  std::int32_t shot_index = 0;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  bool operator==(const ExportShotInput&) const = default;
};

// Names a folder and a file name in place of one output path, since the result can list several
// files. Shots stay separate unless `merge_shots` is set.
struct ExportShotsRequest {
  std::string media_file_path;
  std::string output_directory;
  std::string file_name;
  bool merge_shots = false;
  std::vector<ExportShotInput> shots;
  bool operator==(const ExportShotsRequest&) const = default;
};

// A list even when only one file was written, so readers must not count on a single path.
struct ExportShotsResult {
  std::vector<std::string> output_file_paths;
  bool operator==(const ExportShotsResult&) const = default;
};

// The position is in seconds, unlike the bounds of ExportShotInput: 1.5 here is the instant 1500
// there.
struct ExportVideoFrameRequest {
  std::string media_file_path;
  std::string output_directory;
  double timestamp_seconds = 0;
  bool operator==(const ExportVideoFrameRequest&) const = default;
};

}  // namespace tamrix::exporting

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::EnumNames<tamrix::exporting::ExportMode> {
  // `name` and the texts in `values` are written out by hand, so renaming an enumerator changes
  // neither. Changing a text does change what the interface must send and what stored tasks must
  // contain.
  static constexpr std::string_view name = "ExportMode";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/export_request.hpp");
  static constexpr std::array values{
      std::pair{exporting::ExportMode::Highlight, std::string_view("highlight")},
      std::pair{exporting::ExportMode::Delete, std::string_view("delete")},
  };
};

// Each entry ties a key to a member pointer. A renamed member stops the build until its entry
// follows, while a changed key compiles and parts from what the interface sends.
template <>
struct tamrix::records::Fields<tamrix::exporting::ExportSegmentInput> {
  using T = tamrix::exporting::ExportSegmentInput;
  static constexpr std::string_view name = "ExportSegmentInput";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/export_request.hpp");
  static constexpr auto list = std::tuple{
      field("start", &T::start),
      field("end", &T::end),
  };
};

// The camel-case keys are spelled out, not derived from the member names. The optional members are
// listed like the others; only their type marks them as optional.
template <>
struct tamrix::records::Fields<tamrix::exporting::ExportMediaRequest> {
  using T = tamrix::exporting::ExportMediaRequest;
  static constexpr std::string_view name = "ExportMediaRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/export_request.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &T::media_file_path),
      field("outputFilePath", &T::output_file_path),
      field("mode", &T::mode),
      field("segments", &T::segments),
      field("resolution", &T::resolution),
      field("bitrate", &T::bitrate),
      field("format", &T::format),
  };
};

// A member added to the struct does not appear here by itself; it needs its own entry.
template <>
struct tamrix::records::Fields<tamrix::exporting::ExportMediaResult> {
  using T = tamrix::exporting::ExportMediaResult;
  static constexpr std::string_view name = "ExportMediaResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/export_request.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePath", &T::output_file_path),
      field("format", &T::format),
  };
};

// `timelineName` stands between the output path and the mode, as in the struct.
template <>
struct tamrix::records::Fields<tamrix::exporting::ExportTimelineRequest> {
  using T = tamrix::exporting::ExportTimelineRequest;
  static constexpr std::string_view name = "ExportTimelineRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/export_request.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &T::media_file_path),
      field("outputFilePath", &T::output_file_path),
      field("timelineName", &T::timeline_name),
      field("mode", &T::mode),
      field("segments", &T::segments),
      field("format", &T::format),
  };
};

// Needed although the keys equal those of ExportMediaResult: a specialisation covers exactly one
// type, and equal shape does not make two structs one type.
template <>
struct tamrix::records::Fields<tamrix::exporting::ExportTimelineResult> {
  using T = tamrix::exporting::ExportTimelineResult;
  static constexpr std::string_view name = "ExportTimelineResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/export_request.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePath", &T::output_file_path),
      field("format", &T::format),
  };
};

// The unit is part of the keys "startMs" and "endMs", so a change of unit calls for new keys as
// well.
template <>
struct tamrix::records::Fields<tamrix::exporting::ExportShotInput> {
  using T = tamrix::exporting::ExportShotInput;
  static constexpr std::string_view name = "ExportShotInput";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/export_request.hpp");
  static constexpr auto list = std::tuple{
      field("shotIndex", &T::shot_index),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
  };
};

// The table of the element type ExportShotInput stands above this one; the language wants an
// explicit specialisation declared before anything would instantiate it implicitly.
template <>
struct tamrix::records::Fields<tamrix::exporting::ExportShotsRequest> {
  using T = tamrix::exporting::ExportShotsRequest;
  static constexpr std::string_view name = "ExportShotsRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/export_request.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &T::media_file_path),
      field("outputDirectory", &T::output_directory),
      field("fileName", &T::file_name),
      field("mergeShots", &T::merge_shots),
      field("shots", &T::shots),
  };
};

// One field still makes a tuple, so code that walks `list` needs no special case.
template <>
struct tamrix::records::Fields<tamrix::exporting::ExportShotsResult> {
  using T = tamrix::exporting::ExportShotsResult;
  static constexpr std::string_view name = "ExportShotsResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/export_request.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePaths", &T::output_file_paths),
  };
};

// Here too the key names its unit, seconds as a floating-point number.
template <>
struct tamrix::records::Fields<tamrix::exporting::ExportVideoFrameRequest> {
  using T = tamrix::exporting::ExportVideoFrameRequest;
  static constexpr std::string_view name = "ExportVideoFrameRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/export_request.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &T::media_file_path),
      field("outputDirectory", &T::output_directory),
      field("timestampSeconds", &T::timestamp_seconds),
  };
};
