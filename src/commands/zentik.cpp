// Commands of the hot-word list.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_zentik(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<ZentikHotwordSyncResult>()>(table, "load_zentik_hotwords", params());
}

}  // namespace tamrix::commands
