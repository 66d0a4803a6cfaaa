// Commands of native notifications.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"
#include "platform/shell/app.hpp"
#include "settings/quick_pane.hpp"

namespace tamrix::commands {

void bind_notifications(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, "send_native_notification", params("app", "title", "body"), &settings::send_native_notification);
}

}  // namespace tamrix::commands
