// The workspace tree's command bodies: each finds the workspace's stored folder by id, then runs
// the tree operation on it. Listing the tree also starts the workspace's directory watcher. A
// rename or move carries the workspace database's rows of the moved media files along in the
// same operation (when the workspace has a database at all); a deletion leaves the rows alone.
//
// Thread-safety: no state of their own; see workspace_tree.hpp and directory_watcher.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "files/directory_watcher.hpp"
#include "files/workspace_tree.hpp"
#include "support/result.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::files {

// The workspace's local path exactly as stored; a missing or archived workspace is a failure.
Result<std::filesystem::path> load_workspace_root_path(std::int32_t workspace_id);

// The records keeper of a workspace: moves the rows of the workspace database, if it exists.
RecordsKeeper media_records_keeper(workspace::WorkspaceRecord workspace);

Result<WorkspaceTreeSnapshot> list_workspace_tree(DirectoryWatcherState& watchers, std::int32_t workspace_id);
Result<WorkspaceTreeSearchResult> search_workspace_tree(std::int32_t workspace_id, const std::string& query);
Result<WorkspaceTreeSnapshot> rename_workspace_tree_entry(std::int32_t workspace_id, const std::string& relative_path,
                                                          const std::string& next_name);
Result<WorkspaceTreeSnapshot> delete_workspace_tree_entry(std::int32_t workspace_id, const std::string& relative_path);
Result<WorkspaceTreeSnapshot> move_workspace_tree_entry(std::int32_t workspace_id,
                                                        const std::string& source_relative_path,
                                                        const std::string& target_directory_relative_path,
                                                        const std::optional<std::string>& target_name);

}  // namespace tamrix::files
