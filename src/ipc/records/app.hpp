// Interface records of the application's own services: preferences, the typed recovery failure, the
// public environment, the hot-word sync result and the embedded player. The first four belong to the
// settings stores and are only named here.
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
#include "settings/hot_words.hpp"
#include "settings/preferences.hpp"
#include "settings/recovery.hpp"

namespace tamrix::ipc {

// Owned by the settings stores; named here for the command table.
using AppPreferences = settings::AppPreferences;
namespace recovery_error = settings::recovery_error;
using RecoveryError = settings::RecoveryError;
using AppEnvSnapshot = settings::AppEnvSnapshot;
using ZentikHotwordSyncResult = settings::ZentikHotwordSyncResult;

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
struct tamrix::records::Fields<tamrix::settings::AppEnvSnapshot> {
  static constexpr std::string_view name = "AppEnvSnapshot";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/app.hpp");
  static constexpr auto list = std::tuple{
      field("profile", &settings::AppEnvSnapshot::profile),
      field("values", &settings::AppEnvSnapshot::values),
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
