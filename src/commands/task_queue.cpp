// Commands of the task queue: listing, enqueueing and controlling executions.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"
#include "jobs/enqueue_commands.hpp"
#include "tasks/task_commands.hpp"

namespace tamrix::commands {

// Registers the commands that put work into the task queue and control it afterwards. Every
// function receives state first; the enqueue functions come from jobs, while listing, aborting,
// pausing and resuming come from tasks. The control commands address an execution by task_id
// alone, whatever kind of work it holds. Reordering the lines also reorders the generated
// bindings.
void bind_task_queue(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"list_task_executions", Task}, params("state"), &tasks::list_task_executions);
  bind(table, {"enqueue_local_transcription_task", Task},
       params("state", "workspace_id", "media_file_path", "replace_existing", "run_post_transcription_audio_analysis"),
       &jobs::enqueue_local_transcription_task);
  // The commands that take an auth_token, this one and the two AI detections, also take app right
  // after state. A C++ function pointer carries no parameter names, so this list must be kept in
  // step with the function's parameters by hand.
  bind(table, {"enqueue_remote_transcription_task", Task},
       params("state", "app", "workspace_id", "media_file_path", "options", "auth_token"),
       &jobs::enqueue_remote_transcription_task);
  bind(table, {"enqueue_speaker_recognition_task", Task}, params("state", "workspace_id", "media_file_path"),
       &jobs::enqueue_speaker_recognition_task);
  bind(table, {"enqueue_ai_duplicate_detection_task", Task},
       params("state", "app", "workspace_id", "media_file_path", "auth_token", "custom_rules"),
       &jobs::enqueue_ai_duplicate_detection_task);
  bind(table, {"enqueue_ai_highlight_detection_task", Task},
       params("state", "app", "workspace_id", "media_file_path", "auth_token", "custom_highlight_rules"),
       &jobs::enqueue_ai_highlight_detection_task);
  bind(table, {"enqueue_workspace_index_task", Task}, params("state", "workspace_id", "relative_path", "lightweight"),
       &jobs::enqueue_workspace_index_task);
  // Takes both media_file_path and relative_path, unlike the other enqueue commands, which take
  // one of them or neither.
  bind(table, {"enqueue_speaker_emotion_recognition_task", Task},
       params("state", "workspace_id", "media_file_path", "relative_path"),
       &jobs::enqueue_speaker_emotion_recognition_task);
  bind(table, {"enqueue_shot_visual_understanding_task", Task},
       params("state", "workspace_id", "relative_path", "analysis_mode"),
       &jobs::enqueue_shot_visual_understanding_task);
  bind(table, {"enqueue_face_recognition_task", Task}, params("state", "workspace_id", "relative_path"),
       &jobs::enqueue_face_recognition_task);
  // This command and the two clip commands below list identical argument names, so only the
  // command name selects the kind of export.
  bind(table, {"enqueue_transcript_selection_export_task", Task}, params("state", "workspace_id", "request"),
       &jobs::enqueue_transcript_selection_export_task);
  bind(table, {"enqueue_clip_composition_task", Task}, params("state", "workspace_id", "request"),
       &jobs::enqueue_clip_composition_task);
  bind(table, {"enqueue_clip_multiple_export_task", Task}, params("state", "workspace_id", "request"),
       &jobs::enqueue_clip_multiple_export_task);
  // Deletion comes from jobs and needs app as well, whereas abort, pause and resume need only
  // state and task_id.
  bind(table, {"delete_task_execution", Task}, params("state", "app", "task_id"), &jobs::delete_task_execution);
  bind(table, {"abort_task_execution", Task}, params("state", "task_id"), &tasks::abort_task_execution);
  bind(table, {"pause_task_execution", Task}, params("state", "task_id"), &tasks::pause_task_execution);
  bind(table, {"resume_task_execution", Task}, params("state", "task_id"), &tasks::resume_task_execution);
}

}  // namespace tamrix::commands
