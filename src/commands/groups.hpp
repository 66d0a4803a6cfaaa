// The binding functions of the command groups, one per file of this folder.
#pragma once

#include "ipc/command_table.hpp"
#include "support/result.hpp"

namespace tamrix::settings {
struct AppPaths;
}

// The application's folders, which the settings stores take in place of the application handle, are
// registered by the shell as managed state.
template <>
inline constexpr bool tamrix::ipc::injected_state<tamrix::settings::AppPaths> = true;

namespace tamrix::commands {

void bind_preferences(ipc::CommandTable& table);
void bind_ai(ipc::CommandTable& table);
void bind_ai_correction(ipc::CommandTable& table);
void bind_agent_highlights(ipc::CommandTable& table);
void bind_auth(ipc::CommandTable& table);
void bind_config_store(ipc::CommandTable& table);
void bind_davinci(ipc::CommandTable& table);
void bind_av_player(ipc::CommandTable& table);
void bind_env(ipc::CommandTable& table);
void bind_export(ipc::CommandTable& table);
void bind_zentik(ipc::CommandTable& table);
void bind_local_model(ipc::CommandTable& table);
void bind_sensitive_store(ipc::CommandTable& table);
void bind_workspace(ipc::CommandTable& table);
void bind_transcription(ipc::CommandTable& table);
void bind_task_queue(ipc::CommandTable& table);
void bind_notifications(ipc::CommandTable& table);
void bind_recovery(ipc::CommandTable& table);
void bind_search(ipc::CommandTable& table);
void bind_quick_pane(ipc::CommandTable& table);

}  // namespace tamrix::commands
