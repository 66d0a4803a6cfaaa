// Commands of direct AI duplicate detection.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_ai(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<IdentifyDuplicateSegmentsResult>(IdentifyDuplicateSegmentsRequest)>(
      table, "identify_duplicate_segments", params("request"));
}

}  // namespace tamrix::commands
