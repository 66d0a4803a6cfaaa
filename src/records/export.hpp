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
  using T = tamrix::exporting::ExportSegmentInput;
  static constexpr std::string_view name = "ExportSegmentInput";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("start", &T::start),
      field("end", &T::end),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportMediaRequest> {
  using T = tamrix::exporting::ExportMediaRequest;
  static constexpr std::string_view name = "ExportMediaRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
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

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportMediaResult> {
  using T = tamrix::exporting::ExportMediaResult;
  static constexpr std::string_view name = "ExportMediaResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePath", &T::output_file_path),
      field("format", &T::format),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportTimelineRequest> {
  using T = tamrix::exporting::ExportTimelineRequest;
  static constexpr std::string_view name = "ExportTimelineRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &T::media_file_path),
      field("outputFilePath", &T::output_file_path),
      field("timelineName", &T::timeline_name),
      field("mode", &T::mode),
      field("segments", &T::segments),
      field("format", &T::format),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportTimelineResult> {
  using T = tamrix::exporting::ExportTimelineResult;
  static constexpr std::string_view name = "ExportTimelineResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePath", &T::output_file_path),
      field("format", &T::format),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportShotInput> {
  using T = tamrix::exporting::ExportShotInput;
  static constexpr std::string_view name = "ExportShotInput";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("shotIndex", &T::shot_index),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportShotsRequest> {
  using T = tamrix::exporting::ExportShotsRequest;
  static constexpr std::string_view name = "ExportShotsRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &T::media_file_path),
      field("outputDirectory", &T::output_directory),
      field("fileName", &T::file_name),
      field("mergeShots", &T::merge_shots),
      field("shots", &T::shots),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportShotsResult> {
  using T = tamrix::exporting::ExportShotsResult;
  static constexpr std::string_view name = "ExportShotsResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("outputFilePaths", &T::output_file_paths),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::ExportVideoFrameRequest> {
  using T = tamrix::exporting::ExportVideoFrameRequest;
  static constexpr std::string_view name = "ExportVideoFrameRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFilePath", &T::media_file_path),
      field("outputDirectory", &T::output_directory),
      field("timestampSeconds", &T::timestamp_seconds),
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
  using T = tamrix::exporting::DavinciSubtitle;
  static constexpr std::string_view name = "DavinciSubtitle";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("startSeconds", &T::start_seconds),
      field("endSeconds", &T::end_seconds),
      field("text", &T::text),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciClip> {
  using T = tamrix::exporting::DavinciClip;
  static constexpr std::string_view name = "DavinciClip";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("startSeconds", &T::start_seconds),
      field("endSeconds", &T::end_seconds),
      field("text", &T::text),
      field("subtitles", &T::subtitles, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciInsertClipsRequest> {
  using T = tamrix::exporting::DavinciInsertClipsRequest;
  static constexpr std::string_view name = "DavinciInsertClipsRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("sourceFilePath", &T::source_file_path),
      field("clips", &T::clips),
      field("compactTimeline", &T::compact_timeline, may_be_absent),
      field("autoAddSubtitles", &T::auto_add_subtitles, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciTimelineHighlight> {
  using T = tamrix::exporting::DavinciTimelineHighlight;
  static constexpr std::string_view name = "DavinciTimelineHighlight";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("clipPath", &T::clip_path),
      field("inSeconds", &T::in_seconds),
      field("outSeconds", &T::out_seconds),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciCreateTimelineRequest> {
  using T = tamrix::exporting::DavinciCreateTimelineRequest;
  static constexpr std::string_view name = "DavinciCreateTimelineRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("name", &T::name),
      field("highlights", &T::highlights),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::SocketSendResult> {
  using T = tamrix::exporting::SocketSendResult;
  static constexpr std::string_view name = "SocketSendResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("clientCount", &T::client_count),
      field("clipCount", &T::clip_count),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciPluginInstallation> {
  using T = tamrix::exporting::DavinciPluginInstallation;
  static constexpr std::string_view name = "DavinciPluginInstallation";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/export.hpp");
  static constexpr auto list = std::tuple{
      field("latestVersion", &T::latest_version),
      field("downloadUrl", &T::download_url),
      field("installedVersions", &T::installed_versions),
      field("pluginDirectory", &T::plugin_directory),
  };
};
