// The face-cluster commands: the clusters of a workspace's face store with their size, thumbnail and
// assigned speaker, and the assignment of one cluster to a workspace speaker (or its release).
//
// A cluster's assignment is the person id on each of its faces; after every change the person vectors
// of the speakers concerned are recomputed. Each call opens its own connections and closes them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

struct WorkspaceFaceClusterRecord {
  std::int32_t video_id = 0;
  std::int32_t cluster_id = 0;
  std::string thumbnail_path;
  std::int32_t occurrence_count = 0;
  std::optional<std::int32_t> person_id;
  bool operator==(const WorkspaceFaceClusterRecord&) const = default;
};

// By video id descending, then cluster id ascending; faces without a cluster are not listed.
Result<std::vector<WorkspaceFaceClusterRecord>> list_workspace_face_clusters(std::int32_t workspace_id);

// No speaker id clears the assignment.
Status assign_face_cluster_speaker(std::int32_t workspace_id, std::int32_t video_id, std::int32_t cluster_id,
                                   std::optional<std::int32_t> speaker_id);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceFaceClusterRecord> {
  using T = tamrix::workspace::WorkspaceFaceClusterRecord;
  static constexpr std::string_view name = "WorkspaceFaceClusterRecord";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/face_cluster_commands.hpp");
  static constexpr auto list = std::tuple{
      field("videoId", &T::video_id),
      field("clusterId", &T::cluster_id),
      field("thumbnailPath", &T::thumbnail_path),
      field("occurrenceCount", &T::occurrence_count),
      field("personId", &T::person_id),
  };
};
