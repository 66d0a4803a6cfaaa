// Commands of native notifications.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"
#include "platform/shell/app.hpp"
#include "settings/quick_pane.hpp"

namespace tamrix::commands {

void bind_notifications(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table,
       {"send_native_notification", Task,
        " Sends a native system notification.\n"
        " On mobile platforms, returns an error as notifications are not yet supported."},
       params("app", "title", "body"), &settings::send_native_notification);
}

}  // namespace tamrix::commands
