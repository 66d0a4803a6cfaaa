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
