// The desktop shell as the workspace selection sees it: the main window and the selector, the
// system file manager, and events to every window.
#pragma once

#include <memory>

#include "files/workspace_selection.hpp"
#include "platform/shell/app.hpp"

namespace tamrix::app {

std::shared_ptr<files::WorkspaceShell> make_workspace_shell(shell::App& app);

}  // namespace tamrix::app
