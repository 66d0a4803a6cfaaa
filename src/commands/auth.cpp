// Commands of the pending auth callback link.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"
#include "settings/auth_callback.hpp"

namespace tamrix::commands {

void bind_auth(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"take_pending_auth_callback_url", Inline}, params("state"), &settings::take_pending_auth_callback_url);
}

}  // namespace tamrix::commands
