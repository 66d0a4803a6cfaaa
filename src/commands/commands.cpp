// Assembles the command table from the group files, in the order of the bindings module: the
// group files in the order below, each in the order of its bind lines.
#include "commands/commands.hpp"

#include "commands/groups.hpp"
#include "records/record.hpp"

namespace tamrix::commands {

// Never destroyed: task commands may still be running on the pool's threads while the process exits.
const ipc::CommandTable& command_table() {
  static const ipc::CommandTable* table = [] {
    auto& t = *new ipc::CommandTable();
    bind_preferences(t);
    bind_ai(t);
    bind_ai_correction(t);
    bind_agent_highlights(t);
    bind_auth(t);
    bind_config_store(t);
    bind_davinci(t);
    bind_av_player(t);
    bind_env(t);
    bind_export(t);
    bind_zentik(t);
    bind_local_model(t);
    bind_sensitive_store(t);
    bind_workspace(t);
    bind_transcription(t);
    bind_task_queue(t);
    bind_notifications(t);
    bind_recovery(t);
    bind_search(t);
    bind_quick_pane(t);
    return &t;
  }();
  return *table;
}

bool invoke_handler(ipc::Call&& call) { return ipc::invoke_handler(command_table(), std::move(call)); }

std::vector<ipc::CommandSignature> export_command_bindings(records::TypeCollection& types) {
  return command_table().export_command_bindings(types);
}

}  // namespace tamrix::commands
