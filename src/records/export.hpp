// Interface records of export (media, timeline, frame, shots) and of the DaVinci Resolve bridge.
// Export segment bounds travel as text, shot bounds as int32 milliseconds, frame and DaVinci times as
// float seconds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::exporting {

enum class ExportMode { Highlight, Delete };

struct ExportSegmentInput {
  std::string start;
  std::string end;
  bool operator==(const ExportSegmentInput&) const = default;
};

struct ExportMediaRequest {
  std::string media_file_path;
  std::optional<std::string> output_file_path;
  ExportMode mode = ExportMode::Highlight;
  std::vector<ExportSegmentInput> segments;
  std::optional<std::string> resolution;
  std::optional<std::string> bitrate;
  std::string format;
  bool operator==(const ExportMediaRequest&) const = default;
};

struct ExportMediaResult {
  std::string output_file_path;
  std::string format;
  bool operator==(const ExportMediaResult&) const = default;
};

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

struct ExportShotInput {
  std::int32_t shot_index = 0;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  bool operator==(const ExportShotInput&) const = default;
};

struct ExportShotsRequest {
  std::string media_file_path;
  std::string output_directory;
  std::string file_name;
  bool merge_shots = false;
  std::vector<ExportShotInput> shots;
  bool operator==(const ExportShotsRequest&) const = default;
};

struct ExportShotsResult {
  std::vector<std::string> output_file_paths;
  bool operator==(const ExportShotsResult&) const = default;
};

struct ExportVideoFrameRequest {
  std::string media_file_path;
  std::string output_directory;
  double timestamp_seconds = 0;
  bool operator==(const ExportVideoFrameRequest&) const = default;
};

enum class DavinciConnectionStatus { Connected, Disconnected };

struct DavinciSubtitle {
  double start_seconds = 0;
  double end_seconds = 0;
  std::string text;
  bool operator==(const DavinciSubtitle&) const = default;
};

struct DavinciClip {
  double start_seconds = 0;
  double end_seconds = 0;
  std::string text;
  std::vector<DavinciSubtitle> subtitles;  // left out by the interface: none
  bool operator==(const DavinciClip&) const = default;
};

struct DavinciInsertClipsRequest {
  std::string source_file_path;
  std::vector<DavinciClip> clips;
  bool compact_timeline = true;     // left out: true
  bool auto_add_subtitles = false;  // left out: false
  bool operator==(const DavinciInsertClipsRequest&) const = default;
};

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

struct SocketSendResult {
  std::uint32_t client_count = 0;
  std::uint32_t clip_count = 0;
  bool operator==(const SocketSendResult&) const = default;
};

struct DavinciPluginInstallation {
  std::optional<std::string> latest_version;
  std::optional<std::string> download_url;
  std::vector<std::string> installed_versions;
  std::string plugin_directory;
  bool operator==(const DavinciPluginInstallation&) const = default;
};

}  // namespace tamrix::exporting

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::EnumNames<tamrix::exporting::ExportMode> {
  static constexpr std::string_view name = "ExportMode";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr std::array values{
      std::pair{exporting::ExportMode::Highlight, std::string_view("highlight")},
      std::pair{exporting::ExportMode::Delete, std::string_view("delete")},
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportSegmentInput> {
  static constexpr std::string_view name = "ExportSegmentInput";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("start", &exporting::ExportSegmentInput::start),
      field("end", &exporting::ExportSegmentInput::end),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportMediaRequest> {
  static constexpr std::string_view name = "ExportMediaRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &exporting::ExportMediaRequest::media_file_path),
      field("outputFilePath", &exporting::ExportMediaRequest::output_file_path),
      field("mode", &exporting::ExportMediaRequest::mode),
      field("segments", &exporting::ExportMediaRequest::segments),
      field("resolution", &exporting::ExportMediaRequest::resolution),
      field("bitrate", &exporting::ExportMediaRequest::bitrate),
      field("format", &exporting::ExportMediaRequest::format),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportMediaResult> {
  static constexpr std::string_view name = "ExportMediaResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePath", &exporting::ExportMediaResult::output_file_path),
      field("format", &exporting::ExportMediaResult::format),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportTimelineRequest> {
  static constexpr std::string_view name = "ExportTimelineRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &exporting::ExportTimelineRequest::media_file_path),
      field("outputFilePath", &exporting::ExportTimelineRequest::output_file_path),
      field("timelineName", &exporting::ExportTimelineRequest::timeline_name),
      field("mode", &exporting::ExportTimelineRequest::mode),
      field("segments", &exporting::ExportTimelineRequest::segments),
      field("format", &exporting::ExportTimelineRequest::format),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportTimelineResult> {
  static constexpr std::string_view name = "ExportTimelineResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePath", &exporting::ExportTimelineResult::output_file_path),
      field("format", &exporting::ExportTimelineResult::format),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportShotInput> {
  static constexpr std::string_view name = "ExportShotInput";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("shotIndex", &exporting::ExportShotInput::shot_index),
      field("startMs", &exporting::ExportShotInput::start_ms),
      field("endMs", &exporting::ExportShotInput::end_ms),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportShotsRequest> {
  static constexpr std::string_view name = "ExportShotsRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &exporting::ExportShotsRequest::media_file_path),
      field("outputDirectory", &exporting::ExportShotsRequest::output_directory),
      field("fileName", &exporting::ExportShotsRequest::file_name),
      field("mergeShots", &exporting::ExportShotsRequest::merge_shots),
      field("shots", &exporting::ExportShotsRequest::shots),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportShotsResult> {
  static constexpr std::string_view name = "ExportShotsResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePaths", &exporting::ExportShotsResult::output_file_paths),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportVideoFrameRequest> {
  static constexpr std::string_view name = "ExportVideoFrameRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &exporting::ExportVideoFrameRequest::media_file_path),
      field("outputDirectory", &exporting::ExportVideoFrameRequest::output_directory),
      field("timestampSeconds", &exporting::ExportVideoFrameRequest::timestamp_seconds),
  };
};

template <>
struct tamrix::records::EnumNames<tamrix::exporting::DavinciConnectionStatus> {
  static constexpr std::string_view name = "DavinciConnectionStatus";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr std::array values{
      std::pair{exporting::DavinciConnectionStatus::Connected, std::string_view("connected")},
      std::pair{exporting::DavinciConnectionStatus::Disconnected, std::string_view("disconnected")},
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciSubtitle> {
  static constexpr std::string_view name = "DavinciSubtitle";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("startSeconds", &exporting::DavinciSubtitle::start_seconds),
      field("endSeconds", &exporting::DavinciSubtitle::end_seconds),
      field("text", &exporting::DavinciSubtitle::text),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciClip> {
  static constexpr std::string_view name = "DavinciClip";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("startSeconds", &exporting::DavinciClip::start_seconds),
      field("endSeconds", &exporting::DavinciClip::end_seconds),
      field("text", &exporting::DavinciClip::text),
      field("subtitles", &exporting::DavinciClip::subtitles, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciInsertClipsRequest> {
  static constexpr std::string_view name = "DavinciInsertClipsRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("sourceFilePath", &exporting::DavinciInsertClipsRequest::source_file_path),
      field("clips", &exporting::DavinciInsertClipsRequest::clips),
      field("compactTimeline", &exporting::DavinciInsertClipsRequest::compact_timeline, may_be_absent),
      field("autoAddSubtitles", &exporting::DavinciInsertClipsRequest::auto_add_subtitles, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciTimelineHighlight> {
  static constexpr std::string_view name = "DavinciTimelineHighlight";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("clipPath", &exporting::DavinciTimelineHighlight::clip_path),
      field("inSeconds", &exporting::DavinciTimelineHighlight::in_seconds),
      field("outSeconds", &exporting::DavinciTimelineHighlight::out_seconds),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciCreateTimelineRequest> {
  static constexpr std::string_view name = "DavinciCreateTimelineRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("name", &exporting::DavinciCreateTimelineRequest::name),
      field("highlights", &exporting::DavinciCreateTimelineRequest::highlights),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::SocketSendResult> {
  static constexpr std::string_view name = "SocketSendResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("clientCount", &exporting::SocketSendResult::client_count),
      field("clipCount", &exporting::SocketSendResult::clip_count),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciPluginInstallation> {
  static constexpr std::string_view name = "DavinciPluginInstallation";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("latestVersion", &exporting::DavinciPluginInstallation::latest_version),
      field("downloadUrl", &exporting::DavinciPluginInstallation::download_url),
      field("installedVersions", &exporting::DavinciPluginInstallation::installed_versions),
      field("pluginDirectory", &exporting::DavinciPluginInstallation::plugin_directory),
  };
};
