// Interface records of the per-video views of a workspace: shots, highlights, category videos and
// sound events, each read from its table family's store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::workspace {

struct WorkspaceVideoShot {
  std::int32_t id = 0;
  std::int32_t shot_index = 0;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  std::optional<std::string> asr_text;
  bool is_highlighted = false;
  std::optional<std::string> segment_source;
  std::optional<std::string> summary;
  std::optional<std::string> scene_primary;
  std::optional<std::string> primary_action;
  std::optional<std::string> shot_size;
  std::optional<std::string> ocr_text;
  std::optional<std::string> schema_version;
  std::optional<std::string> visual_model;
  std::optional<std::string> thumbnail_path;
  std::vector<std::int32_t> face_cluster_ids;
  bool operator==(const WorkspaceVideoShot&) const = default;
};

struct WorkspaceVideoHighlight {
  std::int32_t id = 0;
  double start_ms = 0;
  double end_ms = 0;
  double score = 0;
  std::string highlight_type;
  std::optional<std::string> title;
  std::optional<std::string> reason;
  std::optional<double> content_score;
  std::optional<double> emotion_score;
  std::optional<double> audio_score;
  std::optional<double> visual_score;
  std::optional<double> novelty_score;
  std::optional<double> context_score;
  std::optional<double> social_score;
  std::optional<double> reaction_score;
  std::string source;
  bool operator==(const WorkspaceVideoHighlight&) const = default;
};

struct WorkspaceHighlightFile {
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string file_name;
  std::string file_path;
  std::vector<WorkspaceVideoHighlight> highlights;
  bool operator==(const WorkspaceHighlightFile&) const = default;
};

struct WorkspaceCategoryVideo {
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string file_name;
  std::optional<std::string> thumbnail_path;
  std::optional<double> file_size_bytes;
  std::optional<double> duration_ms;
  std::optional<std::string> content_type;
  std::vector<std::string> categories;
  std::vector<std::string> scenes;
  bool operator==(const WorkspaceCategoryVideo&) const = default;
};

struct WorkspaceSoundEvent {
  std::int32_t id = 0;
  double start_time = 0;
  double end_time = 0;
  std::string event_id;
  std::int32_t event_index = 0;
  std::string label;
  double confidence = 0;
  bool operator==(const WorkspaceSoundEvent&) const = default;
};

}  // namespace tamrix::workspace

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceVideoShot> {
  using T = tamrix::workspace::WorkspaceVideoShot;
  static constexpr std::string_view name = "WorkspaceVideoShot";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("shotIndex", &T::shot_index),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
      field("asrText", &T::asr_text),
      field("isHighlighted", &T::is_highlighted),
      field("segmentSource", &T::segment_source, may_be_absent),
      field("summary", &T::summary, may_be_absent),
      field("scenePrimary", &T::scene_primary, may_be_absent),
      field("primaryAction", &T::primary_action, may_be_absent),
      field("shotSize", &T::shot_size, may_be_absent),
      field("ocrText", &T::ocr_text, may_be_absent),
      field("schemaVersion", &T::schema_version, may_be_absent),
      field("visualModel", &T::visual_model, may_be_absent),
      field("thumbnailPath", &T::thumbnail_path),
      field("faceClusterIds", &T::face_cluster_ids),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceVideoHighlight> {
  using T = tamrix::workspace::WorkspaceVideoHighlight;
  static constexpr std::string_view name = "WorkspaceVideoHighlight";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
      field("score", &T::score),
      field("highlightType", &T::highlight_type),
      field("title", &T::title),
      field("reason", &T::reason),
      field("contentScore", &T::content_score),
      field("emotionScore", &T::emotion_score),
      field("audioScore", &T::audio_score),
      field("visualScore", &T::visual_score),
      field("noveltyScore", &T::novelty_score),
      field("contextScore", &T::context_score),
      field("socialScore", &T::social_score),
      field("reactionScore", &T::reaction_score),
      field("source", &T::source),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceHighlightFile> {
  using T = tamrix::workspace::WorkspaceHighlightFile;
  static constexpr std::string_view name = "WorkspaceHighlightFile";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFileId", &T::media_file_id),
      field("relativePath", &T::relative_path),
      field("fileName", &T::file_name),
      field("filePath", &T::file_path),
      field("highlights", &T::highlights),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceCategoryVideo> {
  using T = tamrix::workspace::WorkspaceCategoryVideo;
  static constexpr std::string_view name = "WorkspaceCategoryVideo";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFileId", &T::media_file_id),
      field("relativePath", &T::relative_path),
      field("fileName", &T::file_name),
      field("thumbnailPath", &T::thumbnail_path),
      field("fileSizeBytes", &T::file_size_bytes),
      field("durationMs", &T::duration_ms),
      field("contentType", &T::content_type),
      field("categories", &T::categories),
      field("scenes", &T::scenes),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceSoundEvent> {
  using T = tamrix::workspace::WorkspaceSoundEvent;
  static constexpr std::string_view name = "WorkspaceSoundEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("startTime", &T::start_time),
      field("endTime", &T::end_time),
      field("eventId", &T::event_id),
      field("eventIndex", &T::event_index),
      field("label", &T::label),
      field("confidence", &T::confidence),
  };
};
