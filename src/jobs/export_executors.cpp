#include "jobs/export_executors.hpp"

#include <nlohmann/json.hpp>

#include "export/media_export.hpp"
#include "export/shot_export.hpp"
#include "jobs/task_events.hpp"
#include "jobs/task_parameters.hpp"
#include "jobs/task_start.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "support/json_reader.hpp"
#include "tasks/task_progress.hpp"

namespace tamrix::jobs {
namespace {

tasks::TaskOutcome outcome_of(nlohmann::json result) { return {1.0, json::dump(result)}; }

}  // namespace

Result<tasks::TaskOutcome> execute_media_export_task(const tasks::TaskExecutionContext& context,
                                                     records::EventSink& sink) {
  auto parameters = begin_task<TranscriptSelectionExportTaskParameters, CataloguedParameterTexts>(context);
  if (!parameters) return failure(std::move(parameters.error()));

  auto exported = exporting::export_media_job(
      parameters->request,
      [&](const exporting::ExportProgress& report) {
        return tasks::report_export_task_progress(context, sink, {report.progress_percent, 0, 0, report.message});
      },
      context.abort.get());
  if (!exported) {
    const events::TaskExecutionFailedEvent payload{std::to_string(context.execution.id), exported.error()};
    (void)sink.emit_json_text(events::task_execution_failed.name, records::write_text(payload));
    return failure(std::move(exported.error()));
  }
  emit_media_task_completed(sink, context, context.execution.task_type, parameters->workspace_id,
                            parameters->request.media_file_path);
  return outcome_of({{"workspaceId", parameters->workspace_id},
                     {"mediaFilePath", parameters->request.media_file_path},
                     {"outputFilePath", exported->output_file_path},
                     {"format", exported->format}});
}

Result<tasks::TaskOutcome> execute_clip_multiple_export(const tasks::TaskExecutionContext& context,
                                                        records::EventSink& sink) {
  auto parameters = begin_task<MultipleClipExportTaskParameters, CataloguedParameterTexts>(context);
  if (!parameters) return failure(std::move(parameters.error()));

  auto exported = exporting::export_shots_job(
      parameters->request,
      [&](const exporting::ShotExportProgress& report) {
        return tasks::report_export_task_progress(context, sink, report);
      },
      context.abort.get());
  if (!exported) return failure(std::move(exported.error()));
  emit_media_task_completed(sink, context, context.execution.task_type, parameters->workspace_id,
                            parameters->request.media_file_path);
  return outcome_of({{"workspaceId", parameters->workspace_id},
                     {"mediaFilePath", parameters->request.media_file_path},
                     {"outputFilePaths", exported->output_file_paths}});
}

void register_export_executors(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink) {
  const auto media = [sink](const tasks::TaskExecutionContext& context) {
    return execute_media_export_task(context, *sink);
  };
  queue.register_task_handler("transcript_selection_export", media, tasks::Pausable::No);
  queue.register_task_handler("clip_composition", media, tasks::Pausable::No);
  queue.register_task_handler(
      "clip_multiple_export",
      [sink](const tasks::TaskExecutionContext& context) { return execute_clip_multiple_export(context, *sink); },
      tasks::Pausable::No);
}

}  // namespace tamrix::jobs
