// What the workspace selector tells the main window when the user has picked a workspace: the
// event's name and its payload record, which live with the other events in records/events.hpp.
#pragma once

#include <string_view>

#include "records/events.hpp"

namespace tamrix::workspace {

inline constexpr std::string_view kWorkspaceSelectionCompletedEvent = events::workspace_selection_completed.name;
using WorkspaceSelectionCompletedEvent = events::WorkspaceSelectionCompletedEvent;

}  // namespace tamrix::workspace
