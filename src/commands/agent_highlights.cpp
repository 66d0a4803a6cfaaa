// Commands of agent highlights and duplicates exchanged through files.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_agent_highlights(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<std::string>(std::int32_t, std::string, std::string)>(
      table, "prepare_agent_highlights", params("workspace_id", "media_file_path", "custom_highlight_rules"));
  declare<Result<std::string>(std::int32_t, std::string, std::string)>(
      table, "prepare_agent_duplicates", params("workspace_id", "media_file_path", "custom_rules"));
  declare<Result<std::uint32_t>(std::string, std::string)>(table, "apply_agent_duplicates",
                                                           params("file_path", "result_content"));
  declare<Result<std::string>(std::string)>(table, "read_agent_highlights", params("file_path"));
  declare<Result<std::uint32_t>(std::string, std::string)>(table, "apply_agent_highlights",
                                                           params("file_path", "result_content"));
  declare<Result<void>(std::string)>(table, "cancel_agent_highlights", params("file_path"));
}

}  // namespace tamrix::commands
