/*
 * Turns a stored transcript into deletion marks. The text outside deleted ranges is flattened into
 * one list of runs, the detection answers with indexes into that list, and the list leads back
 * from each index to a segment and an offset. The list and the request are filled in the same
 * order, and that shared index is the only link between an answer and its place in the transcript.
 * The marks are stored before the completion events go out, so a listener that reloads on an event
 * finds them.
 */
#include "jobs/ai_duplicate_executor.hpp"

#include <nlohmann/json.hpp>

#include "ai/duplicate_detection.hpp"
#include "ai/duplicate_text.hpp"
#include "i18n/messages.hpp"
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
#include "transcript/segment_edits.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::jobs {
namespace {

constexpr std::string_view DUPLICATE_TASK_LOG_TARGET = "tamrix_lib::task_queue::ai_duplicate_detection";
constexpr std::string_view DUPLICATE_TASK_TYPE = "ai_duplicate_detection";
constexpr std::string_view DUPLICATE_MODEL = "qwen3.8-omni-flash";

// One stretch of undeleted text with the way back to its segment. The offset in piece.start counts
// from the start of the segment's text; it is not sent with the request, so it has to be kept
// here. The times are those of the whole segment, so two runs cut from one segment carry the same
// start and end.
struct DuplicateTextRun {
  ai::TextPiece piece;
  std::int32_t segment_id = 0;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
};

}  // namespace

Result<tasks::TaskOutcome> execute_ai_duplicate_detection(const tasks::TaskExecutionContext& context,
                                                          records::EventSink& sink, const settings::AppPaths& app) {
  auto parameters = begin_task<AiDuplicateDetectionTaskParameters>(context);
  if (!parameters) return failure(std::move(parameters.error()));

  auto token = task_auth_token(app, context.execution.id, parameters->auth_token);
  if (!token) return failure(std::move(token.error()));
  auto stored = transcript::load_workspace_media_transcript(parameters->workspace_id, parameters->media_file_path);
  if (!stored) return failure(std::move(stored.error()));
  // Loading can succeed with an empty value, which means that the media file has no transcript
  // yet; a read error has already returned above.
  if (!*stored) return failure(std::string("Please run local transcription before AI duplicate detection"));
  auto model = resolve_duplicate_detection_model(app);
  if (!model) return failure(std::move(model.error()));

  // Trimmed once, so that the key choice and the request's auth_token work from the same text
  // without surrounding whitespace.
  const std::string trimmed_token(text::trim(*token));
  const std::string api_key = request_api_key(*model, trimmed_token);
  // The entry records only whether a key is present; neither the key nor the token is written to
  // the log.
  log::warn(DUPLICATE_TASK_LOG_TARGET,
            "AI duplicate detection task entry: workspace_id=" + std::to_string(parameters->workspace_id),
            {{"media_file_path", parameters->media_file_path},
             {"segment_count", (*stored)->segments.size()},
             {"model", DUPLICATE_MODEL},
             {"endpoint", model->endpoint},
             {"api_key_present", !text::trim(api_key).empty()}});

  std::vector<DuplicateTextRun> runs;
  // A segment of 20 units with 5 to 10 deleted gives two runs, starting at 0 and at 10, both with
  // that segment's id. A segment that is wholly deleted adds no run.
  for (const auto& segment : (*stored)->segments) {
    std::vector<std::pair<std::int32_t, std::int32_t>> deleted;
    for (const auto& r : segment.deleted_ranges) deleted.emplace_back(r.start_offset, r.end_offset);
    for (auto& piece : ai::split_text_outside_ranges(segment.text, deleted))
      runs.push_back({std::move(piece), segment.id, segment.start_ms, segment.end_ms});
  }
  ai::IdentifyDuplicateSegmentsRequest request;
  // Nothing may be skipped or reordered here: request.segments[i] must stay runs[i], or later
  // marks would land in the wrong segment.
  for (const auto& run : runs) request.segments.push_back({run.piece.text, run.start_ms, run.end_ms});
  request.manuscript = parameters->manuscript;
  request.refine_retained_text = true;
  request.endpoint = model->endpoint;
  request.api_key = api_key;
  request.model = DUPLICATE_MODEL;
  request.auth_token = trimmed_token;
  request.task_type = "identify_duplicates";
  request.use_custom_llm_endpoint = false;
  request.thinking = true;
  request.locale = i18n::current_locale();

  // Once the abort flag is set, progress is neither emitted nor written, though the detection
  // itself goes on until it returns. A total of zero reports 0 instead of dividing by it, and the
  // cast keeps 1 of 4 at 0.25 where integer division would give 0.
  const auto progress = [&](std::uint32_t done, std::uint32_t total) {
    if (context.abort->load()) return;
    const double fraction = total == 0 ? 0.0 : static_cast<double>(done) / total;
    tasks::emit_task_progress(sink, context.execution.id, fraction);
    tasks::spawn_progress_write(context, fraction);
  };
  auto result = ai::ai_identify_duplicates(request, progress);
  if (!result) {
    // Built before the return below, which moves the error text out of the result. A failed emit
    // is ignored, since the returned failure is what decides the outcome.
    const events::TaskExecutionFailedEvent payload{std::to_string(context.execution.id), result.error()};
    (void)sink.emit_json_text(events::task_execution_failed.name, records::write_text(payload));
    return failure(std::move(result.error()));
  }

  // The detection's offsets count UTF-16 units of the run's text, so only the run's start is added.
  constexpr std::int64_t MAX_OFFSET = 2147483647;
  std::vector<transcript::TranscriptTextRangeInput> marks;
  for (const auto& range : result->duplicate_text_ranges) {
    // The index comes from the detection's answer, so one past the end of the list is dropped
    // rather than used to read outside it.
    if (range.sentence_index >= runs.size()) continue;
    const auto& run = runs[range.sentence_index];
    // A range 2 to 6 in a run that starts at 10 becomes 12 to 16 in the segment. The sum is made
    // in 64 bits because two large 32-bit offsets could overflow; a result that does not fit back
    // into 32 bits, or is empty or reversed, is skipped.
    const std::int64_t start = std::int64_t(run.piece.start) + range.start_offset;
    const std::int64_t end = std::int64_t(run.piece.start) + range.end_offset;
    if (start > MAX_OFFSET || end > MAX_OFFSET || start >= end) continue;
    marks.push_back({run.segment_id, static_cast<std::int32_t>(start), static_cast<std::int32_t>(end), range.text});
  }
  if (!marks.empty())
    if (auto st = transcript::mark_transcript_text_ranges_deleted(parameters->workspace_id, parameters->media_file_path,
                                                                  marks);
        !st)
      return failure(std::move(st.error()));
  log::info(DUPLICATE_TASK_LOG_TARGET,
            "AI duplicate detection applied: task_id=" + std::to_string(context.execution.id),
            {{"workspace_id", parameters->workspace_id},
             {"media_file_path", parameters->media_file_path},
             {"result",
              json::dump(nlohmann::json{{"duplicateCount", marks.size()}, {"duplicates", records::write(marks)}})}});
  // With no marks the transcript stays untouched and this event is left out, but the task still
  // completes and sends the general completion event below.
  if (!marks.empty()) {
    const events::AiDuplicateDetectionCompletedEvent payload{parameters->workspace_id, parameters->media_file_path,
                                                             marks};
    (void)sink.emit_json_text(events::ai_duplicate_detection_completed.name, records::write_text(payload));
  }
  const events::TaskExecutionCompletedEvent completed{std::to_string(context.execution.id),
                                                      std::string(DUPLICATE_TASK_TYPE),
                                                      parameters->workspace_id,
                                                      parameters->media_file_path,
                                                      std::nullopt,
                                                      std::nullopt};
  (void)sink.emit_json_text(events::task_execution_completed.name, records::write_text(completed));

  // These are the detection's own ranges: their indexes point into the list of runs, their offsets
  // count from a run's start, and ranges skipped above are still listed. Use the marks in the
  // event for positions within segments.
  const nlohmann::json summary{{"workspaceId", parameters->workspace_id},
                               {"mediaFilePath", parameters->media_file_path},
                               {"duplicateSentenceIndexes", result->duplicate_sentence_indexes},
                               {"duplicateTextRanges", records::write(result->duplicate_text_ranges)},
                               {"chunkCount", result->chunk_count},
                               {"tokens", result->tokens},
                               {"inputTokens", result->input_tokens},
                               {"outputTokens", result->output_tokens}};
  return tasks::TaskOutcome{1.0, json::dump(summary)};
}

// The handler captures its own shared pointer, so the sink lives as long as the handler does. The
// paths are read from the environment at each execution, not once at registration.
void register_ai_duplicate_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink) {
  queue.register_task_handler(
      std::string(DUPLICATE_TASK_TYPE),
      [sink](const tasks::TaskExecutionContext& context) {
        return execute_ai_duplicate_detection(context, *sink, settings::AppPaths::from_environment());
      },
      tasks::Pausable::No);
}

}  // namespace tamrix::jobs
