// Commands of the task queue: listing, enqueueing and controlling executions.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_task_queue(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<std::vector<TaskExecutionListItem>>()>(table, "list_task_executions", params());
  declare<Result<std::string>(std::int32_t, std::string, bool, bool)>(
      table, "enqueue_local_transcription_task",
      params("workspace_id", "media_file_path", "replace_existing", "run_post_transcription_audio_analysis"));
  declare<Result<std::string>(std::int32_t, std::string, RemoteTranscriptionOptions, std::string)>(
      table, "enqueue_remote_transcription_task", params("workspace_id", "media_file_path", "options", "auth_token"));
  declare<Result<std::string>(std::int32_t, std::string)>(table, "enqueue_speaker_recognition_task",
                                                          params("workspace_id", "media_file_path"));
  declare<Result<std::string>(std::int32_t, std::string, std::string, std::string)>(
      table, "enqueue_ai_duplicate_detection_task",
      params("workspace_id", "media_file_path", "auth_token", "custom_rules"));
  declare<Result<std::string>(std::int32_t, std::string, std::string, std::string)>(
      table, "enqueue_ai_highlight_detection_task",
      params("workspace_id", "media_file_path", "auth_token", "custom_highlight_rules"));
  declare<Result<std::string>(std::int32_t, std::optional<std::string>, bool)>(
      table, "enqueue_workspace_index_task", params("workspace_id", "relative_path", "lightweight"));
  declare<Result<std::string>(std::int32_t, std::string, std::string)>(
      table, "enqueue_speaker_emotion_recognition_task", params("workspace_id", "media_file_path", "relative_path"));
  declare<Result<std::string>(std::int32_t, std::string, std::optional<ShotVisualAnalysisMode>)>(
      table, "enqueue_shot_visual_understanding_task", params("workspace_id", "relative_path", "analysis_mode"));
  declare<Result<std::string>(std::int32_t, std::string)>(table, "enqueue_face_recognition_task",
                                                          params("workspace_id", "relative_path"));
  declare<Result<std::string>(std::int32_t, ExportMediaRequest)>(table, "enqueue_transcript_selection_export_task",
                                                                 params("workspace_id", "request"));
  declare<Result<std::string>(std::int32_t, ExportMediaRequest)>(table, "enqueue_clip_composition_task",
                                                                 params("workspace_id", "request"));
  declare<Result<std::string>(std::int32_t, ExportShotsRequest)>(table, "enqueue_clip_multiple_export_task",
                                                                 params("workspace_id", "request"));
  declare<Result<void>(std::string)>(table, "delete_task_execution", params("task_id"));
  declare<Result<void>(std::string)>(table, "abort_task_execution", params("task_id"));
  declare<Result<void>(std::string)>(table, "pause_task_execution", params("task_id"));
  declare<Result<void>(std::string)>(table, "resume_task_execution", params("task_id"));
}

}  // namespace tamrix::commands
