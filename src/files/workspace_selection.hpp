// Choosing a workspace: bringing back the selector, completing a selection (preparing the
// workspace's two databases, starting its watcher, telling the interface, switching windows),
// opening the workspace or one of its entries in the file manager, and deleting a workspace
// together with its watcher.
//
// The windows and the file manager belong to the desktop shell, which sits above this layer in
// one direction and below it in another; start-up registers a WorkspaceShell over them as managed
// state, and the bodies here only call it.
//
// Thread-safety: the bodies keep no state; WorkspaceShell implementations hand window work to the
// event loop themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/directory_watcher.hpp"
#include "records/record.hpp"
#include "support/result.hpp"

namespace tamrix::files {

inline constexpr std::string_view WORKSPACE_SELECTION_COMPLETED_EVENT = "workspace-selection-completed";

// Keys in ascending order, as the object the interface has always received.
struct WorkspaceSelectionCompletedEvent {
  bool open_first_media = false;
  std::int32_t workspace_id = 0;
  bool operator==(const WorkspaceSelectionCompletedEvent&) const = default;
};

// What the selection needs of the desktop shell. Each failure is the shell's own text.
class WorkspaceShell {
 public:
  virtual ~WorkspaceShell() = default;
  virtual Status hide_main_window() = 0;
  virtual Status open_workspace_selector() = 0;  // or bring the open one to the front
  virtual Status setup_main_window() = 0;        // size, centre, style, show and focus
  virtual Status close_workspace_selector() = 0; // nothing to do when it is not open
  virtual Status open_folder(const std::filesystem::path& folder) = 0;
  virtual Status reveal_item(const std::filesystem::path& item) = 0;  // its folder, with it selected
  virtual Status emit_all(std::string_view event, std::string_view payload_json) = 0;
};

Status show_workspace_selector(WorkspaceShell& shell);
Status complete_workspace_selection(WorkspaceShell& shell, DirectoryWatcherState& watchers, std::int32_t workspace_id,
                                    bool open_first_media);
Status open_workspace_in_file_manager(WorkspaceShell& shell, std::int32_t workspace_id,
                                      const std::optional<std::string>& relative_path);
// Archives the workspace, then stops its watcher.
Status delete_workspace(DirectoryWatcherState& watchers, std::int32_t workspace_id);

}  // namespace tamrix::files

template <>
struct tamrix::records::Fields<tamrix::files::WorkspaceSelectionCompletedEvent> {
  using T = tamrix::files::WorkspaceSelectionCompletedEvent;
  static constexpr std::string_view name = "WorkspaceSelectionCompletedEvent";
  static constexpr auto list = std::tuple{
      field("openFirstMedia", &T::open_first_media),
      field("workspaceId", &T::workspace_id),
  };
};
