// The face-cluster commands: the clusters of a workspace's face store with their size, thumbnail and
// assigned speaker, and the assignment of one cluster to a workspace speaker (or its release).
//
// A cluster's assignment is the person id on each of its faces; after every change the person vectors
// of the speakers concerned are recomputed. Each call opens its own connections and closes them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "records/speakers.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// By video id descending, then cluster id ascending; faces without a cluster are not listed.
Result<std::vector<speakers::WorkspaceFaceClusterRecord>> list_workspace_face_clusters(std::int32_t workspace_id);

// No speaker id clears the assignment.
Status assign_face_cluster_speaker(std::int32_t workspace_id, std::int32_t video_id, std::int32_t cluster_id,
                                   std::optional<std::int32_t> speaker_id);

}  // namespace tamrix::workspace
