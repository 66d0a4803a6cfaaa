// Choosing a workspace: bringing back the selector, completing a selection (preparing the
// workspace's two databases, starting its watcher, telling the interface, switching windows),
// opening the workspace or one of its entries in the system file manager, and deleting a
// workspace together with its watcher.
//
// Thread-safety: the bodies keep no state; window work is carried out on the event loop by the
// shell, so they may run on any thread but the event loop's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "files/directory_watcher.hpp"
#include "platform/shell/app.hpp"
#include "support/result.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::files {

Status show_workspace_selector(shell::App& app);
// Stops at the first failure, leaving the selector open; the steps already done are harmless to
// repeat. Choosing a workspace closes the others' watchers: the main window shows one at a time.
Status complete_workspace_selection(shell::App& app, DirectoryWatcherState& watchers, std::int32_t workspace_id,
                                    bool open_first_media);
// What the file manager is asked to show: the workspace folder without a relative path, else the
// entry: a folder is opened, anything else (a file, a link) is revealed in its own folder.
Result<workspace::ResolvedWorkspaceEntry> file_manager_target(std::int32_t workspace_id,
                                                              const std::optional<std::string>& relative_path);
Status open_workspace_in_file_manager(std::int32_t workspace_id, const std::optional<std::string>& relative_path);
// Shows `item` selected in the file manager (the freedesktop file-manager interface over D-Bus),
// else opens its folder; both through argument vectors.
Status reveal_in_file_manager(const std::filesystem::path& item);
// The folder in the desktop's file manager.
Status open_folder(const std::filesystem::path& folder);
// The probed duration in seconds of a media file (its full path on disk) that lies inside the
// workspace; the file is probed, not looked up in the index.
Result<double> resolve_workspace_media_duration_seconds(std::int32_t workspace_id, const std::string& media_file_path);
// Archives the workspace, then stops its watcher.
Status delete_workspace(DirectoryWatcherState& watchers, std::int32_t workspace_id);

}  // namespace tamrix::files
