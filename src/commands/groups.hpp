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

// Each group file includes the headers of what it binds; the namespaces are named here so that the
// binding lines can name each record by its bare name, whichever area owns it.
namespace tamrix::ai {}
namespace tamrix::analysis {}
namespace tamrix::editing {}
namespace tamrix::exporting {}
namespace tamrix::files {}
namespace tamrix::media {}
namespace tamrix::remote {}
namespace tamrix::settings {}
namespace tamrix::speakers {}
namespace tamrix::tasks {}
namespace tamrix::transcript {}
namespace tamrix::workspace {}

namespace tamrix::commands {

using namespace tamrix::ai;
using namespace tamrix::analysis;
using namespace tamrix::editing;
using namespace tamrix::exporting;
using namespace tamrix::files;
using namespace tamrix::media;
using namespace tamrix::remote;
using namespace tamrix::settings;
using namespace tamrix::speakers;
using namespace tamrix::tasks;
using namespace tamrix::transcript;
using namespace tamrix::workspace;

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
