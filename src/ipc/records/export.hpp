// Interface records of export (media, timeline, frame, shots) and of the DaVinci Resolve bridge.
// Export segment bounds travel as text, shot bounds as int32 milliseconds, frame and DaVinci times as
// float seconds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipc/records/declared_at.hpp"
#include "records/record.hpp"

namespace tamrix::ipc {

// Highlight comes first, so it has the value 0 and is what a value-initialised mode holds; both
// request records that carry a mode also set it explicitly. A new mode needs its own pair in the
// EnumNames table near the end of the file, because the compiler does not check that the table
// covers every enumerator.
enum class ExportMode { Highlight, Delete };

// The bounds are plain strings, so nothing in the type checks that they parse, are non-empty or
// run in order. Equality is textual too: "1.5" and "1.50" make two different segments even if both
// are read as the same moment.
struct ExportSegmentInput {
  std::string start;
  std::string end;
  bool operator==(const ExportSegmentInput&) const = default;
};

// In the three optional strings, unset and empty are different states: an optional holding "" does
// not compare equal to an empty optional. Code that reads them must check for a value first, since
// dereferencing an unset optional is undefined behaviour.
struct ExportMediaRequest {
  std::string media_file_path;
  std::optional<std::string> output_file_path;
  ExportMode mode = ExportMode::Highlight;
  // Order and duplicates are kept and count in equality, so {A, B} and {B, A} are different
  // requests. An empty list is the default and is representable, so the type alone does not
  // guarantee any segment.
  std::vector<ExportSegmentInput> segments;
  std::optional<std::string> resolution;
  std::optional<std::string> bitrate;
  // Not optional, unlike resolution and bitrate, so a format that was never filled in shows up
  // only as an empty string.
  std::string format;
  bool operator==(const ExportMediaRequest&) const = default;
};

// The path is a plain string although the request's is optional: a caller that named no output
// file reads from here where the output went.
struct ExportMediaResult {
  std::string output_file_path;
  std::string format;
  bool operator==(const ExportMediaResult&) const = default;
};

// Carries a timeline name in place of the resolution and bitrate of ExportMediaRequest. The two
// requests have no common base, so a change to a field they share has to be made in both structs
// and in both field tables.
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

// An int32 millisecond value reaches 2,147,483,647, which is about 24.8 days. The DaVinci records
// count in seconds, so moving a bound between the two needs floating division: 1500 / 1000 in
// integers gives 1, while 1500 / 1000.0 gives 1.5.
struct ExportShotInput {
  // Stored with the shot instead of being taken from its place in the list, so a selection of
  // shots 2 and 5 keeps those numbers although the entries sit at positions 0 and 1.
  std::int32_t shot_index = 0;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  bool operator==(const ExportShotInput&) const = default;
};

// The destination is split into a directory and a file name, where the media and timeline requests
// use one optional path. Neither part is optional here, so a missing value can only appear as an
// empty string.
struct ExportShotsRequest {
  std::string media_file_path;
  std::string output_directory;
  std::string file_name;
  bool merge_shots = false;
  std::vector<ExportShotInput> shots;
  bool operator==(const ExportShotsRequest&) const = default;
};

// A list whether or not merge_shots was set, so a reader should go by its size and not assume one
// path for each requested shot.
struct ExportShotsResult {
  std::vector<std::string> output_file_paths;
  bool operator==(const ExportShotsResult&) const = default;
};

struct ExportVideoFrameRequest {
  std::string media_file_path;
  std::string output_directory;
  // A single point in time with a fractional part: 90.5 is one minute and 30.5 seconds. The
  // defaulted equality compares doubles exactly, so a timestamp computed as 0.1 + 0.2 does not
  // equal one written as 0.3.
  double timestamp_seconds = 0;
  bool operator==(const ExportVideoFrameRequest&) const = default;
};

// Connected has the value 0, so a value-initialised status reads as connected. Code that declares
// a status before it knows the answer should set Disconnected explicitly.
enum class DavinciConnectionStatus { Connected, Disconnected };

// Has the same three leading fields as DavinciClip but is a separate type, which lets a clip own a
// flat list of subtitles with no further nesting.
struct DavinciSubtitle {
  double start_seconds = 0;
  double end_seconds = 0;
  std::string text;
  bool operator==(const DavinciSubtitle&) const = default;
};

// The subtitles are held by value, so copying a clip copies them all. Because the list is a plain
// vector, a clip whose key was left out and one sent with an empty list look the same afterwards.
struct DavinciClip {
  double start_seconds = 0;
  double end_seconds = 0;
  std::string text;
  std::vector<DavinciSubtitle> subtitles;  // left out by the interface: none
  bool operator==(const DavinciClip&) const = default;
};

// The two flags have opposite defaults, so a request built without touching them is compact and
// adds no subtitles. A bool cannot show whether its value was sent or defaulted; code that needs
// to know would require an optional instead.
struct DavinciInsertClipsRequest {
  std::string source_file_path;
  std::vector<DavinciClip> clips;
  bool compact_timeline = true;     // left out: true
  bool auto_add_subtitles = false;  // left out: false
  bool operator==(const DavinciInsertClipsRequest&) const = default;
};

// Each highlight names its own clip file, so one timeline can draw on several sources, whereas
// DavinciInsertClipsRequest has a single source path for all its clips.
struct DavinciTimelineHighlight {
  std::string clip_path;
  double in_seconds = 0;
  double out_seconds = 0;
  bool operator==(const DavinciTimelineHighlight&) const = default;
};

struct DavinciCreateTimelineRequest {
  std::string name;
  std::vector<DavinciTimelineHighlight> highlights;
  bool operator==(const DavinciCreateTimelineRequest&) const = default;
};

// Both counts are unsigned, so subtracting a larger one from a smaller one wraps: 1 - 2 gives
// 4,294,967,295. Compare them before taking a difference.
struct SocketSendResult {
  std::uint32_t client_count = 0;
  std::uint32_t clip_count = 0;
  bool operator==(const SocketSendResult&) const = default;
};

// The latest version and its URL are separate optionals, so one can be set without the other and
// each needs its own check. Versions are strings, and ordering them with < goes character by
// character: "1.10.0" sorts before "1.9.0".
struct DavinciPluginInstallation {
  std::optional<std::string> latest_version;
  std::optional<std::string> download_url;
  std::vector<std::string> installed_versions;
  std::string plugin_directory;
  bool operator==(const DavinciPluginInstallation&) const = default;
};

}  // namespace tamrix::ipc

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::ipc::ExportSegmentInput> {
  // Each record's table is an explicit specialisation, so it must be visible before code first
  // uses Fields for that type. The name is a literal of its own: renaming the struct does not
  // change it.
  static constexpr std::string_view name = "ExportSegmentInput";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  // A tuple and not an array, because entries may point to members of different types. Renaming a
  // member breaks the build here, but a member added to the struct without an entry still compiles
  // and is simply absent from the table.
  static constexpr auto list = std::tuple{
      field("start", &ipc::ExportSegmentInput::start),
      field("end", &ipc::ExportSegmentInput::end),
  };
};

// The optional members are listed without may_be_absent. Being optional in C++ and carrying that
// marker are separate properties, so adding or removing one does not bring the other with it.
template <>
struct tamrix::records::Fields<tamrix::ipc::ExportMediaRequest> {
  static constexpr std::string_view name = "ExportMediaRequest";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &ipc::ExportMediaRequest::media_file_path),
      field("outputFilePath", &ipc::ExportMediaRequest::output_file_path),
      field("mode", &ipc::ExportMediaRequest::mode),
      field("segments", &ipc::ExportMediaRequest::segments),
      field("resolution", &ipc::ExportMediaRequest::resolution),
      field("bitrate", &ipc::ExportMediaRequest::bitrate),
      field("format", &ipc::ExportMediaRequest::format),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::ExportMediaResult> {
  static constexpr std::string_view name = "ExportMediaResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePath", &ipc::ExportMediaResult::output_file_path),
      field("format", &ipc::ExportMediaResult::format),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::ExportTimelineRequest> {
  static constexpr std::string_view name = "ExportTimelineRequest";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &ipc::ExportTimelineRequest::media_file_path),
      field("outputFilePath", &ipc::ExportTimelineRequest::output_file_path),
      field("timelineName", &ipc::ExportTimelineRequest::timeline_name),
      field("mode", &ipc::ExportTimelineRequest::mode),
      field("segments", &ipc::ExportTimelineRequest::segments),
      field("format", &ipc::ExportTimelineRequest::format),
  };
};

// Needed even though the keys match those of ExportMediaResult: specialisations are chosen by
// exact type, and two structs with equal members remain unrelated types.
template <>
struct tamrix::records::Fields<tamrix::ipc::ExportTimelineResult> {
  static constexpr std::string_view name = "ExportTimelineResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePath", &ipc::ExportTimelineResult::output_file_path),
      field("format", &ipc::ExportTimelineResult::format),
  };
};

// The Ms suffix in the keys is the only sign of the unit in this table, as the member type is a
// bare int32. Keep key and member in step if the unit ever changes.
template <>
struct tamrix::records::Fields<tamrix::ipc::ExportShotInput> {
  static constexpr std::string_view name = "ExportShotInput";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("shotIndex", &ipc::ExportShotInput::shot_index),
      field("startMs", &ipc::ExportShotInput::start_ms),
      field("endMs", &ipc::ExportShotInput::end_ms),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::ExportShotsRequest> {
  static constexpr std::string_view name = "ExportShotsRequest";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &ipc::ExportShotsRequest::media_file_path),
      field("outputDirectory", &ipc::ExportShotsRequest::output_directory),
      field("fileName", &ipc::ExportShotsRequest::file_name),
      field("mergeShots", &ipc::ExportShotsRequest::merge_shots),
      field("shots", &ipc::ExportShotsRequest::shots),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::ExportShotsResult> {
  static constexpr std::string_view name = "ExportShotsResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePaths", &ipc::ExportShotsResult::output_file_paths),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::ExportVideoFrameRequest> {
  static constexpr std::string_view name = "ExportVideoFrameRequest";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &ipc::ExportVideoFrameRequest::media_file_path),
      field("outputDirectory", &ipc::ExportVideoFrameRequest::output_directory),
      field("timestampSeconds", &ipc::ExportVideoFrameRequest::timestamp_seconds),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::DavinciSubtitle> {
  static constexpr std::string_view name = "DavinciSubtitle";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("startSeconds", &ipc::DavinciSubtitle::start_seconds),
      field("endSeconds", &ipc::DavinciSubtitle::end_seconds),
      field("text", &ipc::DavinciSubtitle::text),
  };
};

// Only the subtitles entry carries may_be_absent; the member's empty default stands for the
// left-out case.
template <>
struct tamrix::records::Fields<tamrix::ipc::DavinciClip> {
  static constexpr std::string_view name = "DavinciClip";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("startSeconds", &ipc::DavinciClip::start_seconds),
      field("endSeconds", &ipc::DavinciClip::end_seconds),
      field("text", &ipc::DavinciClip::text),
      field("subtitles", &ipc::DavinciClip::subtitles, may_be_absent),
  };
};

// The marker is on the two flags only, not on the path or the clips. The values promised for
// left-out flags are the member initialisers in the struct, so editing an initialiser changes what
// a caller who omits the key gets.
template <>
struct tamrix::records::Fields<tamrix::ipc::DavinciInsertClipsRequest> {
  static constexpr std::string_view name = "DavinciInsertClipsRequest";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("sourceFilePath", &ipc::DavinciInsertClipsRequest::source_file_path),
      field("clips", &ipc::DavinciInsertClipsRequest::clips),
      field("compactTimeline", &ipc::DavinciInsertClipsRequest::compact_timeline, may_be_absent),
      field("autoAddSubtitles", &ipc::DavinciInsertClipsRequest::auto_add_subtitles, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::DavinciTimelineHighlight> {
  static constexpr std::string_view name = "DavinciTimelineHighlight";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("clipPath", &ipc::DavinciTimelineHighlight::clip_path),
      field("inSeconds", &ipc::DavinciTimelineHighlight::in_seconds),
      field("outSeconds", &ipc::DavinciTimelineHighlight::out_seconds),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::DavinciCreateTimelineRequest> {
  static constexpr std::string_view name = "DavinciCreateTimelineRequest";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("name", &ipc::DavinciCreateTimelineRequest::name),
      field("highlights", &ipc::DavinciCreateTimelineRequest::highlights),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::SocketSendResult> {
  static constexpr std::string_view name = "SocketSendResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("clientCount", &ipc::SocketSendResult::client_count),
      field("clipCount", &ipc::SocketSendResult::clip_count),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::DavinciPluginInstallation> {
  static constexpr std::string_view name = "DavinciPluginInstallation";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("latestVersion", &ipc::DavinciPluginInstallation::latest_version),
      field("downloadUrl", &ipc::DavinciPluginInstallation::download_url),
      field("installedVersions", &ipc::DavinciPluginInstallation::installed_versions),
      field("pluginDirectory", &ipc::DavinciPluginInstallation::plugin_directory),
  };
};

template <>
struct tamrix::records::EnumNames<tamrix::ipc::ExportMode> {
  static constexpr std::string_view name = "ExportMode";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  // Wrapping each text in string_view makes the pairs deduce as enum plus string_view; a bare
  // literal would deduce as const char*. The array size comes from the number of pairs, so it
  // needs no edit when one is added.
  static constexpr std::array values{
      std::pair{ipc::ExportMode::Highlight, std::string_view("highlight")},
      std::pair{ipc::ExportMode::Delete, std::string_view("delete")},
  };
};

template <>
struct tamrix::records::EnumNames<tamrix::ipc::DavinciConnectionStatus> {
  static constexpr std::string_view name = "DavinciConnectionStatus";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/export.hpp");
  // Each pair ties the enumerator to its text directly, so reordering the rows does not change
  // which text belongs to which status.
  static constexpr std::array values{
      std::pair{ipc::DavinciConnectionStatus::Connected, std::string_view("connected")},
      std::pair{ipc::DavinciConnectionStatus::Disconnected, std::string_view("disconnected")},
  };
};
