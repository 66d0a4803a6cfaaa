/*
 * Works in two database phases around a long model call. The first reads the transcript, voice
 * ranges and sound events into plain values; the second opens the workspace again and replaces the
 * highlight rows. The connection of the first phase ends with the function that gathers the input,
 * so none is held while the model works. The workspace record and the media file id found in the
 * first phase are carried over to direct the write in the second.
 */
#include "jobs/ai_highlight_executor.hpp"

#include <nlohmann/json.hpp>

#include "ai/agent_bridge.hpp"
#include "ai/highlight_rows.hpp"
#include "analysis/sound_event_labels.hpp"
#include "db/database_files.hpp"
#include "i18n/messages.hpp"
#include "jobs/highlight_analysis.hpp"
#include "jobs/model_supplier_choice.hpp"
#include "jobs/task_credentials.hpp"
#include "jobs/task_parameters.hpp"
#include "jobs/task_start.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "tasks/task_progress.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/highlights.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::jobs {
namespace {

constexpr std::string_view HIGHLIGHT_TASK_LOG_TARGET = "tamrix_lib::task_queue::ai_highlight_detection";
constexpr std::string_view HIGHLIGHT_DETECTION_TASK_TYPE = "ai_highlight_detection";
constexpr std::string_view THINKING_MODEL = "qwen3.8-omni-flash";

// What outlives the first opening of the databases. It holds values only, with no reference into
// the connection they were read from.
struct GatheredInput {
  workspace::WorkspaceRecord workspace;
  std::int64_t media_file_id = 0;
  std::vector<ai::ExcludedRange> excluded_ranges;
  std::vector<ai::EligibleSegment> segments;
};

// On success the media file is indexed and at least one segment is eligible, so the caller checks
// neither again. The first problem met ends the gathering, and nothing is sent to a model before
// it is complete.
Result<GatheredInput> gather_input(const AiHighlightDetectionTaskParameters& parameters) {
  auto ws = workspace::load_workspace_by_id(db::app_database_path(), parameters.workspace_id);
  if (!ws) return failure(std::move(ws.error()));
  auto databases = workspace::WorkspaceDatabases::open_naming_file(*ws);
  if (!databases) return failure(std::move(databases.error()));
  auto& conn = databases->main();

  GatheredInput input;
  // The record can be moved only now, because opening the databases above still read it.
  input.workspace = std::move(*ws);
  auto id = workspace::find_media_file_id(conn, parameters.media_file_path);
  // Two different outcomes: an error means that the lookup itself failed and is worded with the
  // database's path, while an empty value means that the lookup worked and found no such media
  // file.
  if (!id) return failure(workspace::highlights_database_error(databases->main_path(), id.error()));
  if (!*id) return failure(i18n::lookup_message("rust.video_shots.error.media_not_indexed"));
  input.media_file_id = **id;
  auto stored = transcript::load_workspace_media_transcript(parameters.workspace_id, parameters.media_file_path);
  if (!stored) return failure(std::move(stored.error()));
  if (!*stored) return failure(i18n::lookup_message("rust.ai_highlights.error.transcript_required"));

  auto vads = workspace::load_video_vads(conn, input.media_file_id);
  if (!vads) return failure(std::move(vads.error()));
  // Seeds the label catalogue first; its failures are already the store's texts.
  auto events = analysis::load_video_sound_events(conn, input.media_file_id);
  if (!events) return failure(std::move(events.error()));

  // The excluded ranges and the eligible segments are both built from this one list, so they
  // describe the same state of the transcript.
  const auto sources = ai::build_highlight_source_segments(**stored, ai::SegmentAudience::Llm);
  input.excluded_ranges = ai::collect_excluded_ranges(sources);
  input.segments =
      ai::build_eligible_segments(sources, vad_emotion_annotations(*vads), sound_event_annotations(*events));
  // A transcript from which no eligible segment remains is reported like a missing one, so a
  // request never goes out without segments.
  if (input.segments.empty()) return failure(i18n::lookup_message("rust.ai_highlights.error.transcript_required"));
  return input;
}

}  // namespace

Result<tasks::TaskOutcome> execute_ai_highlight_detection(const tasks::TaskExecutionContext& context,
                                                          records::EventSink& sink, const settings::AppPaths& app) {
  auto parameters = begin_task<AiHighlightDetectionTaskParameters>(context);
  if (!parameters) return failure(std::move(parameters.error()));

  auto token = task_auth_token(app, context.execution.id, parameters->auth_token);
  if (!token) return failure(std::move(token.error()));
  // Gathered before the supplier is resolved, so a missing transcript is reported ahead of a
  // supplier that is not set up.
  auto input = gather_input(*parameters);
  if (!input) return failure(std::move(input.error()));
  auto model = resolve_highlight_detection_model(app);
  if (!model) return failure(std::move(model.error()));

  const std::string trimmed_token(text::trim(*token));
  HighlightDetectionRequest request;
  // Only the ranges and the segments are moved out of the input; its workspace and media file id
  // are still needed for the write after the analysis.
  request.excluded_ranges = std::move(input->excluded_ranges);
  request.custom_rules = parameters->custom_highlight_rules;
  request.segments = std::move(input->segments);
  request.endpoint = model->endpoint;
  request.api_key = request_api_key(*model, trimmed_token);
  request.model = model->model;
  request.auth_token = trimmed_token;
  request.task_type = std::string(HIGHLIGHT_TASK_TYPE);
  request.locale = i18n::current_locale();
  request.use_custom_llm_endpoint = false;
  // Thinking is switched on by an exact match of the model name; with any other name it stays off.
  request.thinking = model->model == THINKING_MODEL;
  log::info(HIGHLIGHT_TASK_LOG_TARGET,
            "AI highlight detection task entry: workspace_id=" + std::to_string(parameters->workspace_id),
            {{"media_file_path", parameters->media_file_path},
             {"published_segment_count", request.segments.size()},
             {"model", request.model},
             {"endpoint", request.endpoint}});

  // Declared outside the block so that it outlives the progress forwarder. The empty failure is
  // only a starting value, which the assignment inside replaces.
  Result<HighlightAnalysisResult> result = failure(std::string());
  {
    tasks::TaskProgressForwarder progress(tasks::TaskProgressForwarder::Kind::Ratio, context, &sink);
    result = ai_identify_highlights(request, [&](std::uint32_t done, std::uint32_t total) {
      (void)progress.send(std::pair{done, total});
    });
    // The forwarder is closed and destroyed before the result is examined, so its work is over by
    // the time a failed or completed event is emitted.
    progress.close();
  }
  if (!result) {
    // The payload takes the error text before the return moves it away.
    const events::TaskExecutionFailedEvent payload{std::to_string(context.execution.id), result.error()};
    (void)sink.emit_json_text(events::task_execution_failed.name, records::write_text(payload));
    return failure(std::move(result.error()));
  }

  {
    // Opened again after the analysis, through the registry row: a folder moved or deleted meanwhile
    // fails the task instead of being recreated around a database holding only these highlights.
    auto databases = workspace::WorkspaceDatabases::open_naming_file(std::move(input->workspace));
    // The workspace record is moved away by this opening and must not be read afterwards.
    if (!databases) return failure(std::move(databases.error()));
    // An analysis that found nothing also comes through here, with an empty list, so a successful
    // run replaces the earlier result even then. The highlights are not moved, as the summary
    // below reads them again.
    if (auto st = workspace::replace_video_highlights(databases->main(), input->media_file_id,
                                                      ai::to_highlight_rows(result->highlights));
        !st)
      return failure(std::move(st.error()));
  }

  // Sent only after the rows are stored, so a listener that reloads the highlights on this event
  // reads the new ones.
  const events::TaskExecutionCompletedEvent completed{std::to_string(context.execution.id),
                                                      std::string(HIGHLIGHT_DETECTION_TASK_TYPE),
                                                      parameters->workspace_id,
                                                      parameters->media_file_path,
                                                      std::nullopt,
                                                      std::nullopt};
  (void)sink.emit_json_text(events::task_execution_completed.name, records::write_text(completed));

  // Starts as an explicit array so that a run without highlights yields [] in the summary, where a
  // default JSON value would yield null.
  nlohmann::json highlights = nlohmann::json::array();
  for (const auto& h : result->highlights) highlights.push_back(records::write(h));
  const nlohmann::json summary{
      {"workspaceId", parameters->workspace_id}, {"mediaFilePath", parameters->media_file_path},
      {"highlights", std::move(highlights)},     {"tokens", result->tokens},
      {"inputTokens", result->input_tokens},     {"outputTokens", result->output_tokens}};
  return tasks::TaskOutcome{1.0, json::dump(summary)};
}

// The captured shared pointer keeps the sink alive for the handler, and each execution reads the
// application paths anew.
void register_ai_highlight_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink) {
  queue.register_task_handler(
      std::string(HIGHLIGHT_DETECTION_TASK_TYPE),
      [sink](const tasks::TaskExecutionContext& context) {
        return execute_ai_highlight_detection(context, *sink, settings::AppPaths::from_environment());
      },
      tasks::Pausable::No);
}

}  // namespace tamrix::jobs
