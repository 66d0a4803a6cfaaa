// Commands of agent highlights and duplicates exchanged through files.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "ai/agent_highlights.hpp"
#include "ai/agent_bridge.hpp"
#include "ai/agent_session_file.hpp"
#include "ai/duplicate_commands.hpp"
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_agent_highlights(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"prepare_agent_highlights", Task}, params("workspace_id", "media_file_path", "custom_highlight_rules"),
       &ai::prepare_agent_highlights);
  bind(table, {"prepare_agent_duplicates", Task}, params("workspace_id", "media_file_path", "custom_rules"),
       &ai::prepare_agent_duplicates);
  bind(table, {"apply_agent_duplicates", Task}, params("app", "file_path", "result_content"),
       &ai::apply_agent_duplicates);
  bind(table, {"read_agent_highlights", Inline}, params("file_path"), &ai::read_agent_highlights);
  bind(table, {"apply_agent_highlights", Task}, params("app", "file_path", "result_content"),
       &ai::apply_agent_highlights);
  bind(table, {"cancel_agent_highlights", Inline}, params("file_path"), &ai::cancel_agent_highlights);
}

}  // namespace tamrix::commands
