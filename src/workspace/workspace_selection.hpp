// What the workspace selector tells the main window when the user has picked a workspace: the
// event's name and its payload record. Kept apart from the window code so that the event
// catalogue can name it without pulling in the shell.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "records/record.hpp"

namespace tamrix::workspace {

inline constexpr std::string_view kWorkspaceSelectionCompletedEvent = "workspace-selection-completed";

// Keys in ascending order: the interface has always received this payload in that order.
struct WorkspaceSelectionCompletedEvent {
  bool open_first_media = false;
  std::int32_t workspace_id = 0;
  bool operator==(const WorkspaceSelectionCompletedEvent&) const = default;
};

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceSelectionCompletedEvent> {
  using T = tamrix::workspace::WorkspaceSelectionCompletedEvent;
  static constexpr std::string_view name = "WorkspaceSelectionCompletedEvent";
  static constexpr auto list = std::tuple{
      field("openFirstMedia", &T::open_first_media),
      field("workspaceId", &T::workspace_id),
  };
};
