/*
 * Connects workspace ids to the tree operations on disk. Each command first looks up the workspace
 * in the application database and returns that failure before touching the tree. Listing,
 * searching and deleting pass on just the folder, while renaming and moving also pass a records
 * keeper. The keeper changes the rows in an open transaction and hands back a commit step, so the
 * rows become final only once the rename has been done.
 */
#include "files/tree_commands.hpp"

#include <memory>

#include "db/database.hpp"
#include "support/fs.hpp"
#include "support/time.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::files {

Result<std::filesystem::path> load_workspace_root_path(std::int32_t workspace_id) {
  auto workspace = workspace::load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  return std::filesystem::path(workspace->local_path);
}

// The returned function outlives this call, so it owns the workspace record. Calling it with one
// move updates the rows but leaves them uncommitted; the function it returns does the commit.
RecordsKeeper media_records_keeper(workspace::WorkspaceRecord workspace) {
  return [record = std::move(workspace)](const EntryMove& move) -> Result<CommitRecords> {
    // A workspace that was never indexed has no rows to keep, and none is created for it here.
    auto databases = workspace::WorkspaceDatabases::open_existing(record);
    if (!databases) return failure(std::move(databases.error()));
    // An empty step is a success with nothing to commit, not a failure.
    if (!*databases) return CommitRecords{};
    // The connection and its transaction live in the commit step, which the tree runs after the
    // rename; dropping the step unrun rolls the change back.
    struct Pending {
      // The order of the members matters: `tx` is destroyed first, so a rollback still finds its
      // connection open.
      workspace::WorkspaceDatabases databases;
      std::optional<db::Transaction> tx;
    };
    // Shared ownership lets copies of the commit step refer to one transaction. The databases are
    // moved in before the transaction begins, so it starts on the connection in its final place.
    auto pending = std::make_shared<Pending>(Pending{std::move(**databases), std::nullopt});
    auto tx = pending->databases.main().transaction();
    if (!tx) return failure("Failed to move media file records (begin): " + tx.error());
    pending->tx.emplace(std::move(*tx));
    auto moved = workspace::move_media_file_paths(pending->databases.main(), record.id, fs::path_text(move.source),
                                                  fs::path_text(move.target), move.source_relative,
                                                  move.target_relative, time::unix_seconds_now());
    // Returning here drops `pending` before a commit step exists, which undoes any row already
    // changed.
    if (!moved) return failure(std::move(moved.error()));
    return CommitRecords([pending]() -> Status {
      // The file already has its new name at this point, so a failed commit is reported to the
      // tree operation rather than swallowed.
      if (auto st = pending->tx->commit(); !st)
        return failure("Failed to move media file records (commit): " + st.error());
      return {};
    });
  };
}

Result<WorkspaceTreeSnapshot> list_workspace_tree(DirectoryWatcherState& watchers, std::int32_t workspace_id) {
  auto folder = load_workspace_root_path(workspace_id);
  if (!folder) return failure(std::move(folder.error()));
  // Started before the folder is read, so a change made during the read is already being watched.
  // If the watcher cannot start, no listing is returned.
  if (auto st = watchers.start_workspace_watcher(workspace_id, *folder); !st) return failure(std::move(st.error()));
  return build_tree_snapshot(*folder);
}

Result<WorkspaceTreeSearchResult> search_workspace_tree(std::int32_t workspace_id, const std::string& query) {
  auto folder = load_workspace_root_path(workspace_id);
  if (!folder) return failure(std::move(folder.error()));
  return search_tree(*folder, query);
}

Result<WorkspaceTreeSnapshot> rename_workspace_tree_entry(std::int32_t workspace_id, const std::string& relative_path,
                                                          const std::string& next_name) {
  auto record = workspace::load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!record) return failure(std::move(record.error()));
  // Copied out before the record is moved into the keeper. Reading the path inside the call below
  // would depend on the order in which arguments are evaluated.
  const std::filesystem::path folder = record->local_path;
  return rename_tree_entry(folder, relative_path, next_name, media_records_keeper(std::move(*record)));
}

Result<WorkspaceTreeSnapshot> delete_workspace_tree_entry(std::int32_t workspace_id, const std::string& relative_path) {
  auto folder = load_workspace_root_path(workspace_id);
  if (!folder) return failure(std::move(folder.error()));
  return delete_tree_entry(*folder, relative_path);
}

Result<WorkspaceTreeSnapshot> move_workspace_tree_entry(std::int32_t workspace_id,
                                                        const std::string& source_relative_path,
                                                        const std::string& target_directory_relative_path,
                                                        const std::optional<std::string>& target_name) {
  auto record = workspace::load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!record) return failure(std::move(record.error()));
  const std::filesystem::path folder = record->local_path;
  // A view into `target_name`, which outlives the call; it stays empty when the caller gave no new
  // name.
  std::optional<std::string_view> name;
  if (target_name) name = *target_name;
  return move_tree_entry(folder, source_relative_path, target_directory_relative_path, name,
                         media_records_keeper(std::move(*record)));
}

}  // namespace tamrix::files
