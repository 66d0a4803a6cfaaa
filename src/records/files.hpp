// Interface records of the workspace file tree and the embedded player.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::files {

// One file or directory of the tree; `id` is text, unlike every other record identifier.
struct WorkspaceTreeNode {
  std::string id;
  std::string name;
  std::string relative_path;
  std::string absolute_path;
  bool is_directory = false;
  std::optional<double> size;
  std::optional<double> created_at;
  std::optional<double> modified_at;
  std::vector<WorkspaceTreeNode> children;
  bool operator==(const WorkspaceTreeNode&) const = default;
};

struct WorkspaceTreeSnapshot {
  std::string root_name;
  std::string root_path;
  double generated_at = 0;
  std::vector<WorkspaceTreeNode> nodes;
  bool operator==(const WorkspaceTreeSnapshot&) const = default;
};

struct WorkspaceTreeSearchResult {
  std::string query;
  WorkspaceTreeSnapshot snapshot;
  std::int32_t match_count = 0;
  std::vector<std::string> matched_ids;
  std::vector<std::string> expanded_ids;
  bool operator==(const WorkspaceTreeSearchResult&) const = default;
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

}  // namespace tamrix::files

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::files::WorkspaceTreeNode> {
  using T = tamrix::files::WorkspaceTreeNode;
  static constexpr std::string_view name = "WorkspaceTreeNode";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/files.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("name", &T::name),
      field("relativePath", &T::relative_path),
      field("absolutePath", &T::absolute_path),
      field("isDirectory", &T::is_directory),
      field("size", &T::size),
      field("createdAt", &T::created_at, may_be_absent),
      field("modifiedAt", &T::modified_at),
      field("children", &T::children),
  };
};

template <>
struct tamrix::records::Fields<tamrix::files::WorkspaceTreeSnapshot> {
  using T = tamrix::files::WorkspaceTreeSnapshot;
  static constexpr std::string_view name = "WorkspaceTreeSnapshot";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/files.hpp");
  static constexpr auto list = std::tuple{
      field("rootName", &T::root_name),
      field("rootPath", &T::root_path),
      field("generatedAt", &T::generated_at),
      field("nodes", &T::nodes),
  };
};

template <>
struct tamrix::records::Fields<tamrix::files::WorkspaceTreeSearchResult> {
  using T = tamrix::files::WorkspaceTreeSearchResult;
  static constexpr std::string_view name = "WorkspaceTreeSearchResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/files.hpp");
  static constexpr auto list = std::tuple{
      field("query", &T::query),
      field("snapshot", &T::snapshot),
      field("matchCount", &T::match_count),
      field("matchedIds", &T::matched_ids),
      field("expandedIds", &T::expanded_ids),
  };
};

template <>
struct tamrix::records::Fields<tamrix::files::VideoMarginRatio> {
  using T = tamrix::files::VideoMarginRatio;
  static constexpr std::string_view name = "VideoMarginRatio";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/files.hpp");
  static constexpr auto list = std::tuple{
      field("left", &T::left),
      field("right", &T::right),
      field("top", &T::top),
      field("bottom", &T::bottom),
  };
};

template <>
struct tamrix::records::Fields<tamrix::files::AvPlayerState> {
  using T = tamrix::files::AvPlayerState;
  static constexpr std::string_view name = "AvPlayerState";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/files.hpp");
  static constexpr auto list = std::tuple{
      field("isReadyToPlay", &T::is_ready_to_play),
      field("durationSeconds", &T::duration_seconds),
      field("currentTimeSeconds", &T::current_time_seconds),
      field("isPlaying", &T::is_playing),
      field("volume", &T::volume),
      field("playbackRate", &T::playback_rate),
      field("naturalWidth", &T::natural_width),
      field("naturalHeight", &T::natural_height),
  };
};
