// Interface records of the workspace registry, the per-video views and the workspace file tree.
//
// Plain structs with one field table each; the table drives the reader, the writer and the typed
// description the bindings are generated from. Keys are camelCase; a record is written with its keys
// in the order of its table. Fields marked may_be_absent are left out of the written object when they
// hold nothing; every other optional field is written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/workspace_store.hpp"
#include "files/workspace_tree.hpp"
#include "ipc/records/declared_at.hpp"
#include "records/record.hpp"
#include "workspace/vad_commands.hpp"
#include "workspace/workspace_commands.hpp"

namespace tamrix::ipc {

// Owned by the workspace registry and the workspace commands; named here for the command table.
using WorkspaceRecord = db::WorkspaceRecord;
using CreateWorkspaceResult = workspace::CreateWorkspaceResult;
using WorkspaceEmotionClip = workspace::WorkspaceEmotionClip;

// One shot of a video with its descriptions. Most descriptions are optional strings, where an
// empty string is a held value and differs from no value at all.
struct WorkspaceVideoShot {
  std::int32_t id = 0;
  std::int32_t shot_index = 0;
  // Whole milliseconds here, while WorkspaceVideoHighlight keeps its times as doubles. Converting
  // a shot time to double is exact; going the other way drops any fraction.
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
  // A plain list, not an optional one, so a shot without faces is written as an empty array and
  // never as null. Equality depends on the order: the lists 1, 2 and 2, 1 are different.
  std::vector<std::int32_t> face_cluster_ids;
  bool operator==(const WorkspaceVideoShot&) const = default;
};

// A scored stretch of a video. The overall score is always present, while the eight partial scores
// may each be missing; the struct does not compute one from the others, so whoever fills it has to
// supply both.
struct WorkspaceVideoHighlight {
  std::int32_t id = 0;
  // A double can hold a fraction such as 1500.5 ms. Comparing two highlights with == therefore
  // needs identical bits of time, apart from signed zero, and not merely the same rounded
  // millisecond.
  double start_ms = 0;
  double end_ms = 0;
  double score = 0;
  std::string highlight_type;
  std::optional<std::string> title;
  std::optional<std::string> reason;
  // For this and the other partial scores, empty means that no score is held. Treating it as 0
  // would pull down a mean: 0.8 and a missing score average to 0.8, but 0.8 and 0 average to 0.4.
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

// Groups the highlights of one media file. An empty list is valid and stands for a file without
// highlights.
struct WorkspaceHighlightFile {
  std::int32_t media_file_id = 0;
  // The relative path, file name and full path are three separate strings, and none is derived
  // from another here. When a file is renamed or moved, they have to be updated together.
  std::string relative_path;
  std::string file_name;
  std::string file_path;
  std::vector<WorkspaceVideoHighlight> highlights;
  bool operator==(const WorkspaceHighlightFile&) const = default;
};

// One video with its category and scene labels. Size, duration and content type are optional, so
// an unknown size stays distinct from a file of 0 bytes.
struct WorkspaceCategoryVideo {
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string file_name;
  std::optional<std::string> thumbnail_path;
  // A double counts whole bytes exactly up to 9007199254740992, whereas a 32-bit signed integer
  // would stop at 2147483647, too small for many video files.
  std::optional<double> file_size_bytes;
  std::optional<double> duration_ms;
  std::optional<std::string> content_type;
  // Categories and scenes are separate lists that cannot be null; no label is an empty list.
  // Comparison takes account of order and duplicates, so sort both sides first if only the set of
  // labels matters.
  std::vector<std::string> categories;
  std::vector<std::string> scenes;
  bool operator==(const WorkspaceCategoryVideo&) const = default;
};

// One detected sound with its time span. The id, the textual event_id and the event_index are
// three different values and must not be swapped.
struct WorkspaceSoundEvent {
  std::int32_t id = 0;
  double start_time = 0;
  double end_time = 0;
  std::string event_id;
  std::int32_t event_index = 0;
  std::string label;
  // Always present, unlike the optional confidence of a transcript word. The default of 0
  // therefore looks the same as a real confidence of 0.
  double confidence = 0;
  bool operator==(const WorkspaceSoundEvent&) const = default;
};

// Owned by the workspace tree.
using WorkspaceTreeNode = files::WorkspaceTreeNode;
using WorkspaceTreeSnapshot = files::WorkspaceTreeSnapshot;
using WorkspaceTreeSearchResult = files::WorkspaceTreeSearchResult;

}  // namespace tamrix::ipc

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceVideoShot> {
  static constexpr std::string_view name = "WorkspaceVideoShot";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/workspace.hpp");
  // Two kinds of optional field meet in this table. A shot with neither speech text nor screen
  // text is written with asrText as null and with no ocrText key at all. The may_be_absent mark
  // belongs to eight of the entries, and asrText and thumbnailPath do not have it.
  static constexpr auto list = std::tuple{
      field("id", &ipc::WorkspaceVideoShot::id),
      field("shotIndex", &ipc::WorkspaceVideoShot::shot_index),
      field("startMs", &ipc::WorkspaceVideoShot::start_ms),
      field("endMs", &ipc::WorkspaceVideoShot::end_ms),
      field("asrText", &ipc::WorkspaceVideoShot::asr_text),
      field("isHighlighted", &ipc::WorkspaceVideoShot::is_highlighted),
      field("segmentSource", &ipc::WorkspaceVideoShot::segment_source, may_be_absent),
      field("summary", &ipc::WorkspaceVideoShot::summary, may_be_absent),
      field("scenePrimary", &ipc::WorkspaceVideoShot::scene_primary, may_be_absent),
      field("primaryAction", &ipc::WorkspaceVideoShot::primary_action, may_be_absent),
      field("shotSize", &ipc::WorkspaceVideoShot::shot_size, may_be_absent),
      field("ocrText", &ipc::WorkspaceVideoShot::ocr_text, may_be_absent),
      field("schemaVersion", &ipc::WorkspaceVideoShot::schema_version, may_be_absent),
      field("visualModel", &ipc::WorkspaceVideoShot::visual_model, may_be_absent),
      field("thumbnailPath", &ipc::WorkspaceVideoShot::thumbnail_path),
      field("faceClusterIds", &ipc::WorkspaceVideoShot::face_cluster_ids),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceVideoHighlight> {
  static constexpr std::string_view name = "WorkspaceVideoHighlight";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/workspace.hpp");
  // No entry carries may_be_absent, so a highlight without a title or partial scores still has all
  // its keys, with null in the empty ones. This differs from the shot table, and copying entries
  // between the two would change the written form.
  static constexpr auto list = std::tuple{
      field("id", &ipc::WorkspaceVideoHighlight::id),
      field("startMs", &ipc::WorkspaceVideoHighlight::start_ms),
      field("endMs", &ipc::WorkspaceVideoHighlight::end_ms),
      field("score", &ipc::WorkspaceVideoHighlight::score),
      field("highlightType", &ipc::WorkspaceVideoHighlight::highlight_type),
      field("title", &ipc::WorkspaceVideoHighlight::title),
      field("reason", &ipc::WorkspaceVideoHighlight::reason),
      field("contentScore", &ipc::WorkspaceVideoHighlight::content_score),
      field("emotionScore", &ipc::WorkspaceVideoHighlight::emotion_score),
      field("audioScore", &ipc::WorkspaceVideoHighlight::audio_score),
      field("visualScore", &ipc::WorkspaceVideoHighlight::visual_score),
      field("noveltyScore", &ipc::WorkspaceVideoHighlight::novelty_score),
      field("contextScore", &ipc::WorkspaceVideoHighlight::context_score),
      field("socialScore", &ipc::WorkspaceVideoHighlight::social_score),
      field("reactionScore", &ipc::WorkspaceVideoHighlight::reaction_score),
      field("source", &ipc::WorkspaceVideoHighlight::source),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceHighlightFile> {
  static constexpr std::string_view name = "WorkspaceHighlightFile";
  // The header's path is spelled out in each table, so moving a record means changing its own
  // literal too.
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/workspace.hpp");
  // The elements of highlights are written through the WorkspaceVideoHighlight table above, so a
  // key added there also appears inside each file written here.
  static constexpr auto list = std::tuple{
      field("mediaFileId", &ipc::WorkspaceHighlightFile::media_file_id),
      field("relativePath", &ipc::WorkspaceHighlightFile::relative_path),
      field("fileName", &ipc::WorkspaceHighlightFile::file_name),
      field("filePath", &ipc::WorkspaceHighlightFile::file_path),
      field("highlights", &ipc::WorkspaceHighlightFile::highlights),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceCategoryVideo> {
  static constexpr std::string_view name = "WorkspaceCategoryVideo";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/workspace.hpp");
  // An unknown thumbnail, size, duration or content type is written as null, while categories and
  // scenes without entries are empty arrays. A reader of the output thus has to expect null in the
  // first four and a list in the last two.
  static constexpr auto list = std::tuple{
      field("mediaFileId", &ipc::WorkspaceCategoryVideo::media_file_id),
      field("relativePath", &ipc::WorkspaceCategoryVideo::relative_path),
      field("fileName", &ipc::WorkspaceCategoryVideo::file_name),
      field("thumbnailPath", &ipc::WorkspaceCategoryVideo::thumbnail_path),
      field("fileSizeBytes", &ipc::WorkspaceCategoryVideo::file_size_bytes),
      field("durationMs", &ipc::WorkspaceCategoryVideo::duration_ms),
      field("contentType", &ipc::WorkspaceCategoryVideo::content_type),
      field("categories", &ipc::WorkspaceCategoryVideo::categories),
      field("scenes", &ipc::WorkspaceCategoryVideo::scenes),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceSoundEvent> {
  static constexpr std::string_view name = "WorkspaceSoundEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/workspace.hpp");
  // Every member is a plain value, so all seven keys hold something and none is ever null. A
  // missing measurement would need an optional member as well as a change to its entry.
  static constexpr auto list = std::tuple{
      field("id", &ipc::WorkspaceSoundEvent::id),
      field("startTime", &ipc::WorkspaceSoundEvent::start_time),
      field("endTime", &ipc::WorkspaceSoundEvent::end_time),
      field("eventId", &ipc::WorkspaceSoundEvent::event_id),
      field("eventIndex", &ipc::WorkspaceSoundEvent::event_index),
      field("label", &ipc::WorkspaceSoundEvent::label),
      field("confidence", &ipc::WorkspaceSoundEvent::confidence),
  };
};

