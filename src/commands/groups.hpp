// The binding functions of the command groups, one per file of this folder, and what they need.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/export_request.hpp"
#include "ipc/command_table.hpp"
#include "media/index_records.hpp"
#include "ai/duplicate_records.hpp"
#include "records/ai.hpp"
#include "records/analysis.hpp"
#include "records/editing.hpp"
#include "records/export.hpp"
#include "records/files.hpp"
#include "records/remote.hpp"
#include "records/speakers.hpp"
#include "records/transcript.hpp"
#include "settings/app_paths.hpp"
#include "settings/env.hpp"
#include "settings/hot_words.hpp"
#include "settings/preferences.hpp"
#include "settings/recovery.hpp"
#include "support/result.hpp"
#include "tasks/task_list_item.hpp"
#include "workspace/media_files.hpp"
#include "workspace/media_views.hpp"
#include "workspace/transcript_marks.hpp"
#include "workspace/vad_commands.hpp"
#include "workspace/workspace_commands.hpp"
#include "workspace/workspace_store.hpp"

// The application's folders, which the settings stores take in place of the application handle, are
// registered by the shell as managed state.
template <>
inline constexpr bool tamrix::ipc::injected_state<tamrix::settings::AppPaths> = true;

namespace tamrix::commands {

// The binding lines name each record by its bare name, whichever area owns it.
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
