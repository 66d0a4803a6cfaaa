// Commands of AI correction and its review, directly or through an agent exchange file.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_ai_correction(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<std::string>(std::int32_t, std::string, std::string)>(
      table, "prepare_agent_correction", params("workspace_id", "media_file_path", "manuscript"));
  declare<Result<std::string>(std::string)>(table, "read_agent_correction", params("file_path"));
  declare<Result<void>(std::string)>(table, "cancel_agent_correction", params("file_path"));
  declare<Result<CorrectionReview>(std::string, std::string)>(table, "import_agent_correction",
                                                              params("file_path", "content"));
  declare<Result<std::string>(const ai::AiCorrectionTaskArguments&)>(table, "enqueue_ai_correction_task",
                                                                    params("arguments"));
  declare<Result<std::vector<CorrectionReview>>()>(table, "list_pending_ai_corrections", params());
  declare<Result<void>(std::string, std::vector<std::string>)>(table, "apply_ai_correction",
                                                               params("task_id", "selected_keys"));
}

}  // namespace tamrix::commands
