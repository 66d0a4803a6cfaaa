// Grouping the faces of one video into people: faces of different frames whose cosine distance is at
// most the threshold are merged, closest pairs first, by a union-find that never puts two faces of one
// frame together; only groups of three faces or more become clusters, numbered 0, 1, ... in the order
// of their first face. Faces that cover less than 0.3 % of their frame take no part.
//
// Thread-safety: a pure function of its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "speakers/face_vec.hpp"

namespace tamrix::speakers {

inline constexpr float FACE_CLUSTER_MIN_AREA_SHARE = 0.003F;
inline constexpr std::size_t FACE_CLUSTER_MIN_MEMBERS = 3;

struct FaceClusterError {
  std::string kind;  // the key's last part under "rust.face_cluster.error."
  std::vector<i18n::MessageArg> args;
};
std::string face_cluster_error_text(const FaceClusterError& error);

// Sets the faces' cluster ids in place (all cleared first) and returns the number of clusters.
std::expected<std::uint32_t, FaceClusterError> cluster_faces(std::vector<FrameFaces>& frames, float distance_threshold);

}  // namespace tamrix::speakers
