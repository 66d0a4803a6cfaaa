// Interface records of the DaVinci Resolve bridge: the connection state, clips and subtitles sent
// to the plug-in, the timeline request, and the plug-in's installation. DaVinci times are float
// seconds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::exporting {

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
