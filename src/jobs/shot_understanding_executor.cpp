/*
 * Runs the visual understanding of one indexed video as a queued task. The workspace path is
 * resolved to a media file id and both databases are opened before the analysis starts, so a
 * missing index row or an unavailable vector database ends the task early. The analysis then
 * reports through `publish` and reads the execution's abort flag directly, and its counts become
 * the completion event and the stored JSON result.
 */
#include "jobs/shot_understanding_executor.hpp"

#include <nlohmann/json.hpp>

#include "analysis/shot_understanding_run.hpp"
#include "i18n/messages.hpp"
#include "jobs/task_parameters.hpp"
#include "jobs/task_start.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"
#include "tasks/task_progress.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::jobs {

namespace {
constexpr std::string_view SHOT_TASK_LOG_TARGET = "shot_comprehend_to_vec";
}  // namespace

Result<tasks::TaskOutcome> run_shot_visual_understanding_task(const tasks::TaskExecutionContext& context,
                                                              records::EventSink& sink) {
  auto parameters = begin_task<ShotVisualUnderstandingTaskParameters, CataloguedParameterTexts>(context);
  if (!parameters) return failure(std::move(parameters.error()));

  auto databases = workspace::WorkspaceDatabases::open(parameters->workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto asset =
      workspace::load_indexed_media_asset(databases->main(), parameters->workspace_id, parameters->relative_path);
  if (!asset) return failure(std::move(asset.error()));
  // Two levels of result: a failed lookup has already returned its own error above, while an empty
  // asset means the query worked but the file has no index row.
  if (!*asset) return failure(i18n::lookup_message("rust.shot_comprehend_to_vec.error.media_not_indexed"));
  auto vector = databases->vector();
  if (!vector) return failure(i18n::tr("rust.shot_comprehend_to_vec.error.open_database", {{"error", vector.error()}}));

  const std::int64_t video_id = (*asset)->media_file_id;
  const std::int64_t task_id = context.execution.id;
  // Each fraction goes two ways, as an event to the sink and as a write for the task; the step's
  // text is not used. The lambda holds references to locals, so it must not outlive this call.
  const analysis::ShotProgressPublisher publish = [&](double fraction, const std::string&) {
    tasks::emit_task_progress(sink, task_id, fraction);
    tasks::spawn_progress_write(context, fraction);
  };
  // The abort flag is handed over as it is, with no watcher or separate stop flag, because pause
  // plays no part once the run has started.
  auto counts = analysis::run_shot_understanding(**vector, databases->main(), video_id, parameters->analysis_mode,
                                                 *context.abort, publish);
  // Whatever ends the run without counts passes through here, an abort included, so it is logged
  // and announced as well. The failures returned earlier send no event from this function.
  if (!counts) {
    log::error(SHOT_TASK_LOG_TARGET, "AI video understanding task failed",
               {{"task_id", task_id},
                {"workspace_id", static_cast<std::int64_t>(parameters->workspace_id)},
                {"media_file_id", video_id},
                {"relative_path", parameters->relative_path},
                {"error", counts.error()}});
    // The payload copies the error text, so it has to be built before the error is moved into the
    // return value.
    const events::TaskExecutionFailedEvent payload{std::to_string(task_id), counts.error()};
    (void)sink.emit_json_text(events::task_execution_failed.name, records::write_text(payload));
    return failure(std::move(counts.error()));
  }
  // The results are stored by now, so a failure to deliver this event is ignored and does not
  // change the outcome.
  const events::TaskExecutionCompletedEvent payload{std::to_string(task_id),   "shot_visual_understanding",
                                                    parameters->workspace_id,  std::nullopt,
                                                    parameters->relative_path, std::nullopt};
  (void)sink.emit_json_text(events::task_execution_completed.name, records::write_text(payload));
  // nlohmann::json objects keep their keys sorted, which is the order the result is written in.
  const nlohmann::json result = {
      {"analysisMode", parameters->analysis_mode == analysis::ShotVisualAnalysisMode::Light ? "light" : "deep"},
      {"relativePath", parameters->relative_path},
      {"skippedCount", counts->skipped},
      {"updatedCount", counts->updated},
      {"workspaceId", parameters->workspace_id}};
  return tasks::TaskOutcome{1.0, json::dump(result)};
}

void register_shot_visual_understanding_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink) {
  // Not pausable, in step with the call above that passes only the abort flag: making it pausable
  // would also require the analysis to watch the pause flag.
  queue.register_task_handler(
      "shot_visual_understanding",
      [sink](const tasks::TaskExecutionContext& context) { return run_shot_visual_understanding_task(context, *sink); },
      tasks::Pausable::No);
}

}  // namespace tamrix::jobs
