#include "files/workspace_selection.hpp"

#include "db/database.hpp"
#include "db/sqlite_vec.hpp"
#include "db/workspace_store.hpp"
#include "files/tree_commands.hpp"
#include "workspace/workspace_commands.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::files {

Status show_workspace_selector(WorkspaceShell& shell) {
  if (auto st = shell.hide_main_window(); !st) return failure("Failed to hide main window: " + st.error());
  return shell.open_workspace_selector();
}

Status complete_workspace_selection(WorkspaceShell& shell, DirectoryWatcherState& watchers, std::int32_t workspace_id,
                                    bool open_first_media) {
  auto workspace = db::load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  auto database = workspace::resolve_workspace_database_path(workspace->local_path);
  if (!database) return failure(std::move(database.error()));
  if (auto url = db::initialize_database(*database, db::WORKSPACE_SCHEMA_SQL); !url) return failure(url.error());
  auto vectors = workspace::resolve_workspace_vector_database_path(workspace->local_path);
  if (!vectors) return failure(std::move(vectors.error()));
  if (auto st = db::ensure_sqlite_vec_registered(); !st) return st;
  if (auto url = db::initialize_database(*vectors, db::SEARCH_SCHEMA_SQL); !url) return failure(url.error());

  if (auto st = watchers.start_workspace_watcher(workspace_id, workspace->local_path); !st) return st;
  // The main window shows one workspace at a time: choosing this one closes the others.
  watchers.stop_other_watchers(workspace_id);

  const std::string payload = records::write_text(WorkspaceSelectionCompletedEvent{open_first_media, workspace_id});
  if (auto st = shell.emit_all(WORKSPACE_SELECTION_COMPLETED_EVENT, payload); !st) {
    return failure("Failed to emit workspace selection completed event: " + st.error());
  }
  // Shown before the selector closes: closing the selector while the main window is hidden ends
  // the application.
  if (auto st = shell.setup_main_window(); !st) return st;
  if (auto st = shell.close_workspace_selector(); !st) {
    return failure("Failed to close workspace selector window: " + st.error());
  }
  return {};
}

Status open_workspace_in_file_manager(WorkspaceShell& shell, std::int32_t workspace_id,
                                      const std::optional<std::string>& relative_path) {
  auto folder = load_workspace_root_path(workspace_id);
  if (!folder) return failure(std::move(folder.error()));
  std::optional<std::string_view> relative;
  if (relative_path) relative = *relative_path;
  auto entry = workspace::resolve_workspace_entry(*folder, relative);
  if (!entry) return failure(std::move(entry.error()));
  if (entry->kind == workspace::ResolvedWorkspaceEntry::Kind::Directory) {
    if (auto st = shell.open_folder(entry->path); !st) return failure("Failed to open workspace directory: " + st.error());
    return {};
  }
  if (auto st = shell.reveal_item(entry->path); !st) return failure("Failed to reveal workspace item: " + st.error());
  return {};
}

Status delete_workspace(DirectoryWatcherState& watchers, std::int32_t workspace_id) {
  if (auto st = workspace::delete_workspace(workspace_id); !st) return st;
  watchers.stop_workspace_watcher(workspace_id);
  return {};
}

}  // namespace tamrix::files
