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
  static constexpr std::string_view name = "WorkspaceVideoShot";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  static constexpr auto list = std::tuple{
      field("id", &workspace::WorkspaceVideoShot::id),
      field("shotIndex", &workspace::WorkspaceVideoShot::shot_index),
      field("startMs", &workspace::WorkspaceVideoShot::start_ms),
      field("endMs", &workspace::WorkspaceVideoShot::end_ms),
      field("asrText", &workspace::WorkspaceVideoShot::asr_text),
      field("isHighlighted", &workspace::WorkspaceVideoShot::is_highlighted),
      field("segmentSource", &workspace::WorkspaceVideoShot::segment_source, may_be_absent),
      field("summary", &workspace::WorkspaceVideoShot::summary, may_be_absent),
      field("scenePrimary", &workspace::WorkspaceVideoShot::scene_primary, may_be_absent),
      field("primaryAction", &workspace::WorkspaceVideoShot::primary_action, may_be_absent),
      field("shotSize", &workspace::WorkspaceVideoShot::shot_size, may_be_absent),
      field("ocrText", &workspace::WorkspaceVideoShot::ocr_text, may_be_absent),
      field("schemaVersion", &workspace::WorkspaceVideoShot::schema_version, may_be_absent),
      field("visualModel", &workspace::WorkspaceVideoShot::visual_model, may_be_absent),
      field("thumbnailPath", &workspace::WorkspaceVideoShot::thumbnail_path),
      field("faceClusterIds", &workspace::WorkspaceVideoShot::face_cluster_ids),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceVideoHighlight> {
  static constexpr std::string_view name = "WorkspaceVideoHighlight";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  static constexpr auto list = std::tuple{
      field("id", &workspace::WorkspaceVideoHighlight::id),
      field("startMs", &workspace::WorkspaceVideoHighlight::start_ms),
      field("endMs", &workspace::WorkspaceVideoHighlight::end_ms),
      field("score", &workspace::WorkspaceVideoHighlight::score),
      field("highlightType", &workspace::WorkspaceVideoHighlight::highlight_type),
      field("title", &workspace::WorkspaceVideoHighlight::title),
      field("reason", &workspace::WorkspaceVideoHighlight::reason),
      field("contentScore", &workspace::WorkspaceVideoHighlight::content_score),
      field("emotionScore", &workspace::WorkspaceVideoHighlight::emotion_score),
      field("audioScore", &workspace::WorkspaceVideoHighlight::audio_score),
      field("visualScore", &workspace::WorkspaceVideoHighlight::visual_score),
      field("noveltyScore", &workspace::WorkspaceVideoHighlight::novelty_score),
      field("contextScore", &workspace::WorkspaceVideoHighlight::context_score),
      field("socialScore", &workspace::WorkspaceVideoHighlight::social_score),
      field("reactionScore", &workspace::WorkspaceVideoHighlight::reaction_score),
      field("source", &workspace::WorkspaceVideoHighlight::source),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceHighlightFile> {
  static constexpr std::string_view name = "WorkspaceHighlightFile";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFileId", &workspace::WorkspaceHighlightFile::media_file_id),
      field("relativePath", &workspace::WorkspaceHighlightFile::relative_path),
      field("fileName", &workspace::WorkspaceHighlightFile::file_name),
      field("filePath", &workspace::WorkspaceHighlightFile::file_path),
      field("highlights", &workspace::WorkspaceHighlightFile::highlights),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceCategoryVideo> {
  static constexpr std::string_view name = "WorkspaceCategoryVideo";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFileId", &workspace::WorkspaceCategoryVideo::media_file_id),
      field("relativePath", &workspace::WorkspaceCategoryVideo::relative_path),
      field("fileName", &workspace::WorkspaceCategoryVideo::file_name),
      field("thumbnailPath", &workspace::WorkspaceCategoryVideo::thumbnail_path),
      field("fileSizeBytes", &workspace::WorkspaceCategoryVideo::file_size_bytes),
      field("durationMs", &workspace::WorkspaceCategoryVideo::duration_ms),
      field("contentType", &workspace::WorkspaceCategoryVideo::content_type),
      field("categories", &workspace::WorkspaceCategoryVideo::categories),
      field("scenes", &workspace::WorkspaceCategoryVideo::scenes),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceSoundEvent> {
  static constexpr std::string_view name = "WorkspaceSoundEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/media_views.hpp");
  static constexpr auto list = std::tuple{
      field("id", &workspace::WorkspaceSoundEvent::id),
      field("startTime", &workspace::WorkspaceSoundEvent::start_time),
      field("endTime", &workspace::WorkspaceSoundEvent::end_time),
      field("eventId", &workspace::WorkspaceSoundEvent::event_id),
      field("eventIndex", &workspace::WorkspaceSoundEvent::event_index),
      field("label", &workspace::WorkspaceSoundEvent::label),
      field("confidence", &workspace::WorkspaceSoundEvent::confidence),
  };
};
