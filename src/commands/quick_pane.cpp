// Commands of the quick pane and its global shortcut.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "settings/quick_pane.hpp"
#include "commands/groups.hpp"
#include "platform/shell/app.hpp"

namespace tamrix::commands {

void bind_quick_pane(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table,
       {"show_quick_pane", Inline, " Shows the quick pane window and makes it the key window (for keyboard input)."},
       params("app"), &settings::show_quick_pane);
  bind(table,
       {"dismiss_quick_pane", Inline,
        " Dismisses the quick pane window.\n"
        " On macOS, resigns key window status before hiding to avoid activating main window."},
       params("app"), &settings::dismiss_quick_pane);
  bind(table, {"toggle_quick_pane", Inline, " Toggles the quick pane window visibility."}, params("app"),
       &settings::toggle_quick_pane);
  bind(table, {"get_default_quick_pane_shortcut", Inline, " Returns the default shortcut constant for frontend use."},
       params(), &settings::get_default_quick_pane_shortcut);
  bind(table,
       {"update_quick_pane_shortcut", Inline,
        " Updates the global shortcut for the quick pane.\n Pass None to reset to default."},
       params("app", "shortcut"), &settings::update_quick_pane_shortcut);
}

}  // namespace tamrix::commands
