// Commands of native notifications.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_notifications(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<void>(std::string, std::optional<std::string>)>(table, "send_native_notification",
                                                                 params("title", "body"));
}

}  // namespace tamrix::commands
