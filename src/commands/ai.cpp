// Commands of direct AI duplicate detection.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "ai/duplicate_commands.hpp"
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_ai(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"identify_duplicate_segments", Task}, params("request"), &ai::identify_duplicate_segments);
}

}  // namespace tamrix::commands
