/*
 * Runs one remote transcription as a queued task and translates its end into the task's outcome.
 * Parameters and login token are settled first; then a watcher and a progress forwarder live
 * exactly as long as the remote flow, sharing the `stop` flag and the progress callback with it.
 * Only after both have ended is the result judged as finished, stopped or failed.
 */
#include "jobs/remote_transcription_executor.hpp"

#include <algorithm>
#include <atomic>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "jobs/media_transcription.hpp"
#include "jobs/pause_abort_watcher.hpp"
#include "jobs/task_credentials.hpp"
#include "jobs/task_events.hpp"
#include "jobs/task_parameters.hpp"
#include "jobs/task_start.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "remote/remote_transcription.hpp"
#include "settings/app_paths.hpp"
#include "tasks/task_progress.hpp"

namespace tamrix::jobs {
namespace {

// Every failure of a remote run reads "rust.remote_transcription.failed", a parameter failure too.
struct RemoteParameterTexts {
  static std::string invalid(const std::string& error) {
    return i18n::tr("rust.remote_transcription.failed", {{"error", error}});
  }
};

}  // namespace

Result<tasks::TaskOutcome> run_remote_transcription_handler(const tasks::TaskExecutionContext& context,
                                                            records::EventSink& sink, const settings::AppPaths& app,
                                                            const remote::RemoteServiceLimits& limits) {
  auto parameters = begin_task<RemoteTranscriptionTaskParameters, RemoteParameterTexts>(context);
  if (!parameters) return failure(std::move(parameters.error()));
  auto token = task_auth_token(app, context.execution.id, parameters->auth_token);
  if (!token) return failure(std::move(token.error()));

  auto stop = std::make_shared<std::atomic<bool>>(false);
  // A placeholder failure: if a flag is already raised and the flow is never started, the check
  // after the block turns it into a marker.
  Result<transcript::StoredTranscriptRecord> outcome = failure(std::string());
  {
    // Declared before the watcher and outside the callback that refers to it, so it outlives both.
    tasks::TaskProgressForwarder forwarder(tasks::TaskProgressForwarder::Kind::Peak, context, &sink);
    const remote::ProgressCallback progress = [&forwarder](std::uint32_t percent) {
      // A reported 100 is sent as 95, since the outcome still has to be built after the flow ends.
      forwarder.send(std::min(percent, REMOTE_PROGRESS_CAP));
    };
    const remote::RemoteTranscriptionRequest request{parameters->workspace_id, parameters->media_file_path,
                                                     parameters->options, std::move(*token)};
    const PauseAbortWatcher watcher(context, stop);
    // The flags are read directly as well, because the watcher's thread may not have taken its
    // first look yet.
    if (!stop->load() && !context.pause->load() && !context.abort->load()) {
      outcome = remote::run_remote_transcription_task(app, request, progress, stop, limits, &sink);
    }
  }
  // A flow that finished before a pause or abort was seen has its result; one that was stopped ends
  // with the marker of what was asked.
  if (!outcome && (stop->load() || context.pause->load() || context.abort->load())) {
    return failure(std::string(context.abort->load() ? tasks::TASK_ABORTED_MARKER : tasks::TASK_PAUSED_MARKER));
  }
  if (!outcome) return failure(std::move(outcome.error()));

  // The completion event goes out before the outcome is built, so it does not wait for the search
  // repair tried there.
  emit_media_task_completed(sink, context, "remote_transcription", parameters->workspace_id,
                            parameters->media_file_path);
  return transcript_task_outcome(parameters->workspace_id, parameters->media_file_path);
}

void register_remote_transcription_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink) {
  // The handler shares ownership of the sink, which therefore lives as long as the handler; the
  // paths are taken from the environment anew for each run.
  queue.register_task_handler("remote_transcription", [sink](const tasks::TaskExecutionContext& context) {
    return run_remote_transcription_handler(context, *sink, settings::AppPaths::from_environment());
  });
}

}  // namespace tamrix::jobs
