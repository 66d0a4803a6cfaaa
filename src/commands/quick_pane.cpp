// Commands of the quick pane and its global shortcut.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_quick_pane(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<void>()>(table, "show_quick_pane", params());
  declare<Result<void>()>(table, "dismiss_quick_pane", params());
  declare<Result<void>()>(table, "toggle_quick_pane", params());
  declare<std::string()>(table, "get_default_quick_pane_shortcut", params());
  declare<Result<void>(std::optional<std::string>)>(table, "update_quick_pane_shortcut", params("shortcut"));
}

}  // namespace tamrix::commands
