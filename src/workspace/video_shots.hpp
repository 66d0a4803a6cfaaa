// Shots and keyframes of a workspace's videos, in its vector database: the `shots` rows, their
// `keyframes` (PNG thumbnails) and the keyframes' image embeddings in `keyframe_embeddings` (rowid =
// keyframe id), plus the reads and writes the interface and the understanding task make on them.
//
// A video's shots, keyframes and embeddings form one set that each vectorisation run replaces in one
// transaction; the face data hanging on the old shots goes with them. What the user or the
// understanding task added to a shot (its highlight mark, its understanding columns) is carried to
// the new shot that overlaps it most in time, and the caller is told which old shot became which
// new one, so the understanding rows of the workspace database can follow (shot_understandings.hpp).
//
// Failures are the translated "Failed to persist video shot vectors: {error}" unless said otherwise.
//
// Thread-safety: no state; every call works on the connection it is given.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

inline constexpr std::size_t KEYFRAME_EMBEDDING_DIMENSION = 2048;

struct ShotRow {
  std::int64_t shot_index = 0;
  std::int64_t start_pts = 0;
  std::int64_t end_pts = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string segment_source;  // "scene", "vad" or "forced"
};

struct KeyframeRow {
  std::int64_t shot_index = 0;
  std::string sample_position;
  std::int64_t pts = 0;
  std::int64_t timestamp_ms = 0;
  std::string thumbnail_path;
  std::vector<float> embedding;
};

// An old shot and the new shot that took over its mark and understanding.
struct CarriedShot {
  std::int64_t old_id = 0;
  std::int64_t new_id = 0;
};

struct VideoEmbeddingsReplacement {
  std::size_t shots = 0;
  std::size_t keyframes = 0;
  std::vector<CarriedShot> carried;
  std::vector<std::int64_t> dropped;  // old shots whose understanding no new shot took over
};

// "rust.index.error.persist_video_vectors_failed" with `error`.
std::string persist_video_embeddings_error(std::string_view error);

// Before any database access: "video_id must be greater than zero", "invalid or duplicate shot {i}
// for video {v}", "invalid keyframe for shot {i} in video {v}: embedding dimensions={n}".
Status validate_video_embeddings(std::int64_t video_id, const std::vector<ShotRow>& shots,
                                 const std::vector<KeyframeRow>& keyframes);
// One transaction; afterwards, `refresh_person` (when given) runs for every person whose faces were
// on the old shots, and its failure is returned with the replacement already committed.
Result<VideoEmbeddingsReplacement> replace_video_embeddings(
    db::Connection& vector_db, std::int64_t video_id, const std::vector<ShotRow>& shots,
    const std::vector<KeyframeRow>& keyframes, const std::function<Status(std::int64_t)>& refresh_person = {});

struct ShotThumbnails {
  std::int64_t shot_id = 0;
  std::int64_t shot_index = 0;
  std::vector<std::string> thumbnail_paths;  // keyframe order, blank ones left out
};

Result<std::vector<ShotThumbnails>> list_shot_thumbnails(db::Connection& vector_db, std::int64_t video_id);
// Per shot id, the first non-blank thumbnail of a keyframe at the position 'middle'.
Result<std::map<std::int64_t, std::string>> list_middle_thumbnails(db::Connection& vector_db, std::int64_t video_id);

// One shot as the interface lists it.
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

Result<std::vector<WorkspaceVideoShot>> list_video_shots(db::Connection& vector_db, std::int64_t video_id);
// Distinct ids, all or nothing. Failures: rust.video_shots.error.invalid_video_id,
// rust.video_shots.error.invalid_shot_id, rust.video_shots.error.shot_not_in_video {shot_id, video_id}.
// An empty list returns 0 without touching the database.
Result<std::size_t> set_shots_highlighted(db::Connection& vector_db, std::int64_t video_id,
                                          const std::vector<std::int64_t>& shot_ids, bool highlighted);
// The shots whose nearest keyframe embedding lies within `max_distance` (cosine) of `query`, nearest
// first (ties by shot index), at most `limit`.
Result<std::vector<WorkspaceVideoShot>> search_video_shots(db::Connection& vector_db, std::int64_t video_id,
                                                           const std::vector<float>& query, float max_distance,
                                                           std::int64_t limit);

// The understanding columns of one shot.
struct ShotUnderstandingRow {
  std::string summary;
  std::string scene_primary;
  std::string primary_action;
  std::string shot_size;
  std::string ocr_text;
  std::string schema_version;
  std::string visual_model;
  std::int64_t shot_id = 0;
};

// Fails (persist text) with "shot {id} does not belong to video {v}" when no row changed.
Status update_shot_understanding_columns(db::Connection& vector_db, std::int64_t video_id,
                                         const ShotUnderstandingRow& row);

}  // namespace tamrix::workspace

// Field tables of the stored rows; the store-only ones are keyed by their columns.

template <>
struct tamrix::records::Fields<tamrix::workspace::ShotRow> {
  using T = tamrix::workspace::ShotRow;
  static constexpr std::string_view name = "ShotRow";
  static constexpr auto list = std::tuple{
      field("shot_index", &T::shot_index), field("start_pts", &T::start_pts),
      field("end_pts", &T::end_pts),       field("start_ms", &T::start_ms),
      field("end_ms", &T::end_ms),         field("segment_source", &T::segment_source),
  };
};
template <>
struct tamrix::db::Rows<tamrix::workspace::ShotRow> {
  static constexpr std::string_view table = "shots";
};

template <>
struct tamrix::records::Fields<tamrix::workspace::KeyframeRow> {
  using T = tamrix::workspace::KeyframeRow;
  static constexpr std::string_view name = "KeyframeRow";
  static constexpr auto list = std::tuple{
      field("shot_index", &T::shot_index),
      field("sample_position", &T::sample_position),
      field("pts", &T::pts),
      field("timestamp_ms", &T::timestamp_ms),
      field("thumbnail_path", &T::thumbnail_path),
      field("embedding", &T::embedding),
  };
};
// The shot is stored by its id and the embedding in keyframe_embeddings.
template <>
struct tamrix::db::Rows<tamrix::workspace::KeyframeRow> {
  static constexpr std::string_view table = "keyframes";
  static constexpr std::array rules{db::not_stored("shot_index"), db::not_stored("embedding")};
};

template <>
struct tamrix::records::Fields<tamrix::workspace::ShotThumbnails> {
  using T = tamrix::workspace::ShotThumbnails;
  static constexpr std::string_view name = "ShotThumbnails";
  static constexpr auto list = std::tuple{
      field("shot_id", &T::shot_id),
      field("shot_index", &T::shot_index),
      field("thumbnail_paths", &T::thumbnail_paths),
  };
};
// Joined with keyframes, whose paths the store gathers.
template <>
struct tamrix::db::Rows<tamrix::workspace::ShotThumbnails> {
  static constexpr std::string_view table = "shots";
  static constexpr bool qualified = true;
  static constexpr std::array rules{db::computed("shot_id", "shots.id"), db::not_stored("thumbnail_paths")};
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceVideoShot> {
  using T = tamrix::workspace::WorkspaceVideoShot;
  static constexpr std::string_view name = "WorkspaceVideoShot";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/video_shots.hpp");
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
struct tamrix::db::Rows<tamrix::workspace::WorkspaceVideoShot> {
  static constexpr std::string_view table = "shots";
  static constexpr std::array rules{
      db::computed("thumbnailPath",
                   "(SELECT keyframes.thumbnail_path FROM keyframes WHERE keyframes.shot_id = shots.id ORDER BY CASE "
                   "keyframes.sample_position WHEN 'middle' THEN 0 WHEN 'start' THEN 1 ELSE 2 END, "
                   "keyframes.timestamp_ms LIMIT 1)"),
      db::computed(
          "faceClusterIds",
          "COALESCE((SELECT GROUP_CONCAT(DISTINCT face_clusters.cluster_id) FROM face_occurrences INNER JOIN "
          "face_clusters ON face_clusters.occurrence_id = face_occurrences.id WHERE face_occurrences.shot_id = "
          "shots.id), '')"),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::ShotUnderstandingRow> {
  using T = tamrix::workspace::ShotUnderstandingRow;
  static constexpr std::string_view name = "ShotUnderstandingRow";
  static constexpr auto list = std::tuple{
      field("summary", &T::summary),
      field("scene_primary", &T::scene_primary),
      field("primary_action", &T::primary_action),
      field("shot_size", &T::shot_size),
      field("ocr_text", &T::ocr_text),
      field("schema_version", &T::schema_version),
      field("visual_model", &T::visual_model),
      field("shot_id", &T::shot_id),
  };
};
// The shot the columns belong to is the UPDATE's key, not one of its values.
template <>
struct tamrix::db::Rows<tamrix::workspace::ShotUnderstandingRow> {
  static constexpr std::string_view table = "shots";
  static constexpr std::array rules{db::not_stored("shot_id")};
};
