// Face store: the faces found in a workspace's videos, their clusters, one embedding per face and one
// normalised centroid per person, all in the workspace's vector database.
//
// A person is a row of the workspace database's `speakers`; the person id stored on a face is that
// speaker's id, a reference across two files that neither database checks. The writers keep it
// sound: deleting a speaker releases its faces (release_person_faces), and re-computing a video's
// faces hands the speakers the user gave to the old clusters on to the new clusters that match them.
//
// Vectors cross the SQL boundary as JSON text (compact, shortest round-trip floats) and come back
// through vec_to_json. The two vec0 tables are as wide as face_embedding_config's dimension; the width
// changes only while the store holds no face and no person vector.
//
// Every failure is one finished text in the message language: "Face vector database operation failed:
// <detail>" for details, database and JSON errors, and the re-index text for a dimension change that
// would strand stored vectors.
//
// Thread-safety: no state; each call uses its caller's connection, which one thread holds at a time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/pool.hpp"
#include "db/row_mapping.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

inline constexpr std::string_view FACE_MODEL_NAME = "auraface-v1-f16";
inline constexpr std::size_t MAX_FACE_EMBEDDING_DIMENSION = 65'536;
// Two cluster centroids at most this cosine distance apart show the same person: the distance the
// face pass clusters with.
inline constexpr float FACE_CLUSTER_MATCH_DISTANCE = 0.5F;

// One detected face of a video as the face pass hands it over.
struct VideoFaceOccurrence {
  std::optional<std::int64_t> cluster_id;
  std::string thumbnail_path;  // the thumbnail of the face's cluster
  std::vector<float> embedding;
  std::int64_t shot_index = 0;
  std::int64_t pts = 0;
  std::int64_t timestamp_ms = 0;
  double bbox_x = 0, bbox_y = 0, bbox_w = 0, bbox_h = 0;  // fractions of the frame
  double detection_score = 0;
  bool operator==(const VideoFaceOccurrence&) const = default;
};

// "Face vector database operation failed: <detail>" in the message language.
std::string face_db_error(std::string_view detail);

// A pool of one connection on an existing vector database (prepared by the caller), foreign keys on.
Result<db::Pool> open_face_vector_pool(const std::filesystem::path& file);

Status validate_face_embedding(const std::vector<float>& embedding);
Result<std::string> face_embedding_json(const std::vector<float>& embedding);
Status normalize_face_centroid(std::vector<float>& values);
Status validate_video_face_occurrence(const VideoFaceOccurrence& face);

// Makes the vector tables hold vectors of `dimension` values, rebuilding them while the store is empty.
Status ensure_face_embedding_dimension(db::Connection& conn, std::size_t dimension);

// Replaces everything stored for the video in one transaction and returns the number of faces written.
// A new cluster whose centroid lies within FACE_CLUSTER_MATCH_DISTANCE of an old cluster's that a
// speaker was assigned to takes that speaker (closest pairs first, each old cluster once). The person
// vectors of everyone concerned are refreshed after the commit.
Result<std::size_t> replace_video_faces(db::Connection& conn, std::int64_t video_id,
                                        const std::vector<VideoFaceOccurrence>& faces);

// Recomputes the person's vector from the faces that carry its id, or deletes it when none is left.
Result<std::optional<std::vector<float>>> refresh_person_embedding(db::Connection& conn, std::int64_t person_id);

// The keyframes the face pass searches for one video: shot index, pts, time, ordered by shot index,
// time and keyframe id.
struct VideoFaceKeyframe {
  std::int64_t shot_index = 0;
  std::int64_t pts = 0;
  std::int64_t timestamp_ms = 0;
};
Result<std::vector<VideoFaceKeyframe>> list_video_face_keyframes(db::Connection& conn, std::int64_t video_id);

// Unlinks every face of the person and drops its vector (the speaker is gone).
Status release_person_faces(db::Connection& conn, std::int64_t person_id);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::VideoFaceOccurrence> {
  using T = tamrix::workspace::VideoFaceOccurrence;
  static constexpr std::string_view name = "VideoFaceOccurrence";
  static constexpr auto list = std::tuple{
      field("cluster_id", &T::cluster_id),
      field("thumbnail_path", &T::thumbnail_path),
      field("embedding", &T::embedding),
      field("shot_index", &T::shot_index),
      field("pts", &T::pts),
      field("timestamp_ms", &T::timestamp_ms),
      field("bbox_x", &T::bbox_x),
      field("bbox_y", &T::bbox_y),
      field("bbox_w", &T::bbox_w),
      field("bbox_h", &T::bbox_h),
      field("detection_score", &T::detection_score),
  };
};

// A face's row adds its video, shot and person; its cluster and vector have tables of their own, and
// the shot is stored by id, not by index.
template <>
struct tamrix::db::Rows<tamrix::workspace::VideoFaceOccurrence> {
  static constexpr std::string_view table = "face_occurrences";
  static constexpr std::array rules{
      db::not_stored("cluster_id"),
      db::not_stored("embedding"),
      db::not_stored("shot_index"),
  };
};
