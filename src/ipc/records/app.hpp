// Interface records of the application's own services: preferences, the typed recovery failure, the
// public environment, the hot-word sync result and the embedded player.
//
// AppPreferences is the one record with snake_case keys (it is also the preferences file on disk),
// and RecoveryError's `max_bytes` is the one snake_case variant field.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ipc/records/declared_at.hpp"
#include "records/record.hpp"
#include "settings/env.hpp"

namespace tamrix::ipc {

// The defaults are the record used when no preferences file exists yet.
struct AppPreferences {
  std::string theme = "dark";
  std::uint32_t compact_window_width = 500;
  std::optional<std::string> quick_pane_shortcut;
  std::optional<std::string> language;
  bool operator==(const AppPreferences&) const = default;
};

// The failure value of the recovery commands, sent instead of a text so the interface can match it:
// an object whose "type" names the variant, followed by the variant's fields.
namespace recovery_error {
struct FileNotFound {
  bool operator==(const FileNotFound&) const = default;
};
struct ValidationError {
  std::string message;
  bool operator==(const ValidationError&) const = default;
};
struct DataTooLarge {
  std::uint32_t max_bytes = 0;
  bool operator==(const DataTooLarge&) const = default;
};
struct IoError {
  std::string message;
  bool operator==(const IoError&) const = default;
};
struct ParseError {
  std::string message;
  bool operator==(const ParseError&) const = default;
};
}  // namespace recovery_error

using RecoveryError = std::variant<recovery_error::FileNotFound, recovery_error::ValidationError,
                                   recovery_error::DataTooLarge, recovery_error::IoError, recovery_error::ParseError>;

// The public environment is the environment module's own record.
using AppEnvSnapshot = settings::AppEnvSnapshot;

struct ZentikHotwordSyncResult {
  std::string file_path;
  std::vector<std::string> hotwords;
  bool operator==(const ZentikHotwordSyncResult&) const = default;
};

struct VideoMarginRatio {
  std::optional<double> left;
  std::optional<double> right;
  std::optional<double> top;
  std::optional<double> bottom;
  bool operator==(const VideoMarginRatio&) const = default;
};

struct AvPlayerState {
  bool is_ready_to_play = false;
  double duration_seconds = 0;
  double current_time_seconds = 0;
  bool is_playing = false;
  double volume = 0;
  double playback_rate = 0;
  double natural_width = 0;
  double natural_height = 0;
  bool operator==(const AvPlayerState&) const = default;
};

}  // namespace tamrix::ipc

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::ipc::AppPreferences> {
  static constexpr std::string_view name = "AppPreferences";
  static constexpr std::string_view docs = " Application preferences that persist to disk.\n Only contains settings that should be saved between sessions.";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/app.hpp");
  static constexpr auto list = std::tuple{
      field("theme", &ipc::AppPreferences::theme),
      field("compact_window_width", &ipc::AppPreferences::compact_window_width, may_be_absent),
      field("quick_pane_shortcut", &ipc::AppPreferences::quick_pane_shortcut),
      field("language", &ipc::AppPreferences::language),
  };
};

template <>
struct tamrix::records::Fields<tamrix::settings::AppEnvSnapshot> {
  static constexpr std::string_view name = "AppEnvSnapshot";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/app.hpp");
  static constexpr auto list = std::tuple{
      field("profile", &settings::AppEnvSnapshot::profile),
      field("values", &settings::AppEnvSnapshot::values),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::ZentikHotwordSyncResult> {
  static constexpr std::string_view name = "ZentikHotwordSyncResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/app.hpp");
  static constexpr auto list = std::tuple{
      field("filePath", &ipc::ZentikHotwordSyncResult::file_path),
      field("hotwords", &ipc::ZentikHotwordSyncResult::hotwords),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::VideoMarginRatio> {
  static constexpr std::string_view name = "VideoMarginRatio";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/app.hpp");
  static constexpr auto list = std::tuple{
      field("left", &ipc::VideoMarginRatio::left),
      field("right", &ipc::VideoMarginRatio::right),
      field("top", &ipc::VideoMarginRatio::top),
      field("bottom", &ipc::VideoMarginRatio::bottom),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::AvPlayerState> {
  static constexpr std::string_view name = "AvPlayerState";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/app.hpp");
  static constexpr auto list = std::tuple{
      field("isReadyToPlay", &ipc::AvPlayerState::is_ready_to_play),
      field("durationSeconds", &ipc::AvPlayerState::duration_seconds),
      field("currentTimeSeconds", &ipc::AvPlayerState::current_time_seconds),
      field("isPlaying", &ipc::AvPlayerState::is_playing),
      field("volume", &ipc::AvPlayerState::volume),
      field("playbackRate", &ipc::AvPlayerState::playback_rate),
      field("naturalWidth", &ipc::AvPlayerState::natural_width),
      field("naturalHeight", &ipc::AvPlayerState::natural_height),
  };
};

template <>
struct tamrix::records::Union<tamrix::ipc::RecoveryError> {
  static constexpr std::string_view name = "RecoveryError";
  static constexpr std::string_view docs = " Error types for recovery operations (typed for frontend matching)";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/app.hpp");
  static constexpr std::array<std::string_view, 5> tags{"FileNotFound", "ValidationError", "DataTooLarge", "IoError",
                                                        "ParseError"};
};

template <>
struct tamrix::records::Fields<tamrix::ipc::recovery_error::FileNotFound> {
  static constexpr std::string_view name = "FileNotFound";
  static constexpr auto list = std::tuple{};
};

template <>
struct tamrix::records::Fields<tamrix::ipc::recovery_error::ValidationError> {
  static constexpr std::string_view name = "ValidationError";
  static constexpr auto list = std::tuple{field("message", &ipc::recovery_error::ValidationError::message)};
};

template <>
struct tamrix::records::Fields<tamrix::ipc::recovery_error::DataTooLarge> {
  static constexpr std::string_view name = "DataTooLarge";
  static constexpr auto list = std::tuple{field("max_bytes", &ipc::recovery_error::DataTooLarge::max_bytes)};
};

template <>
struct tamrix::records::Fields<tamrix::ipc::recovery_error::IoError> {
  static constexpr std::string_view name = "IoError";
  static constexpr auto list = std::tuple{field("message", &ipc::recovery_error::IoError::message)};
};

template <>
struct tamrix::records::Fields<tamrix::ipc::recovery_error::ParseError> {
  static constexpr std::string_view name = "ParseError";
  static constexpr auto list = std::tuple{field("message", &ipc::recovery_error::ParseError::message)};
};
