/*
 * Answers two read requests by opening the workspace's databases anew for each call and querying
 * the main one.
 */
#include "indexing/index_queries.hpp"

#include "workspace/workspace_databases.hpp"

namespace tamrix::indexing {

Result<std::vector<std::string>> list_indexed_workspace_media_paths(std::int32_t workspace_id) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto paths = workspace::list_indexed_relative_paths(databases->main(), workspace_id,
                                                      workspace::IndexedStatuses::CompletedOrLightweight);
  // Only the query's failure gets this prefix; a failure to open is passed on above as it came.
  if (!paths) return failure("Failed to load indexed media relative paths: " + paths.error());
  return paths;
}

Result<std::optional<workspace::IndexedMediaAsset>> get_workspace_media_index_asset(std::int32_t workspace_id,
                                                                                    const std::string& relative_path) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  // Returned whole, so a caller has to tell a failed result from a successful one that holds no
  // asset.
  return workspace::load_indexed_media_asset(databases->main(), workspace_id, relative_path);
}

}  // namespace tamrix::indexing
