// Commands of AI correction and its review, directly or through an agent exchange file.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "ai/correction_commands.hpp"
#include "ai/correction_store.hpp"
#include "commands/groups.hpp"
#include "jobs/enqueue_commands.hpp"

namespace tamrix::commands {

void bind_ai_correction(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"prepare_agent_correction", Task}, params("app", "workspace_id", "media_file_path", "manuscript"),
       &ai::prepare_agent_correction);
  bind(table, {"read_agent_correction", Inline}, params("file_path"), &ai::read_agent_correction);
  bind(table, {"cancel_agent_correction", Inline}, params("file_path"), &ai::cancel_agent_correction);
  bind(table, {"import_agent_correction", Inline}, params("app", "file_path", "content"), &ai::import_agent_correction);
  bind(table, {"enqueue_ai_correction_task", Task}, params("state", "app", "arguments"),
       &jobs::enqueue_ai_correction_task);
  bind(table, {"list_pending_ai_corrections", Task}, params("app"), &ai::list_pending_ai_corrections);
  bind(table, {"apply_ai_correction", Task}, params("app", "handle", "task_id", "selected_keys"),
       &ai::apply_ai_correction);
}

}  // namespace tamrix::commands
