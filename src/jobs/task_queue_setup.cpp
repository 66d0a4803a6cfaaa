/*
 * Brings the task queue up in a fixed order: create it, move old credentials, register the
 * handlers, resume what was left over, then publish it to the application. A failure to create or
 * resume ends the set-up, while a failed credential move is only logged.
 */
#include "jobs/task_queue_setup.hpp"

#include "jobs/ai_correction_executor.hpp"
#include "jobs/ai_duplicate_executor.hpp"
#include "jobs/ai_highlight_executor.hpp"
#include "jobs/audio_analysis.hpp"
#include "jobs/export_executors.hpp"
#include "jobs/face_recognition_executor.hpp"
#include "jobs/local_transcription_executor.hpp"
#include "jobs/remote_transcription_executor.hpp"
#include "jobs/shot_understanding_executor.hpp"
#include "jobs/speaker_recognition_executor.hpp"
#include "jobs/task_credentials.hpp"
#include "jobs/workspace_index_executor.hpp"
#include "settings/logging.hpp"
#include "tasks/task_commands.hpp"

namespace tamrix::jobs {
namespace {
constexpr std::string_view SETUP_LOG_TARGET = "tamrix_lib";
}  // namespace

// Has to run before pending executions are resumed, since a resumed task without a handler would
// fail instead of running.
void register_task_handlers(tasks::TaskQueue& queue, const std::shared_ptr<records::EventSink>& sink) {
  register_export_executors(queue, sink);
  register_ai_duplicate_executor(queue, sink);
  register_ai_highlight_executor(queue, sink);
  register_local_transcription_executor(queue, sink);
  register_ai_correction_handler(queue, sink);
  register_speaker_recognition_executor(queue, sink);
  register_remote_transcription_executor(queue, sink);
  register_speaker_emotion_recognition_handler(queue, sink);
  register_face_recognition_executor(queue, sink);
  register_shot_visual_understanding_executor(queue, sink);
  register_workspace_index_executor(queue, sink);
}

Status init_app_task_queue(shell::App& app, const std::shared_ptr<records::EventSink>& events,
                           tasks::TaskQueueConfig config) {
  // Replaces any sink the caller put into `config`, so the queue and the executors announce
  // through the same one.
  config.events = events;
  auto queue = tasks::init_task_queue(std::move(config));
  if (!queue) {
    log::error(SETUP_LOG_TARGET, "Failed to initialize task queue: " + queue.error());
    return failure(queue.error());
  }
  // Rows of older versions may still carry the user's token in clear; a failure here leaves them
  // as they are (listings blank the token anyway) and is no reason to refuse to start.
  if (auto st = migrate_task_auth_tokens(settings::AppPaths::from_environment(), **queue); !st)
    log::warn(SETUP_LOG_TARGET, "Failed to move task credentials into the sensitive store: " + st.error());
  register_task_handlers(**queue, events);
  // Resuming comes after the move, so a resumed task finds its token under its own entry.
  // Returning here leaves the queue unpublished.
  if (auto st = (*queue)->resume_pending_task_executions(); !st) {
    log::error(SETUP_LOG_TARGET, "Failed to resume pending task executions: " + st.error());
    return st;
  }
  // Takes the queue out of the local result, so nothing may use `queue` after this. Publishing
  // last means the application gets only a queue whose resumption succeeded.
  app.manage(std::make_shared<tasks::AppTaskQueueState>(tasks::AppTaskQueueState{std::move(*queue)}));
  return {};
}

}  // namespace tamrix::jobs
