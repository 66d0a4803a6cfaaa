/*
 * Recognises the speakers of an already stored transcript as a queued task, then rebuilds the
 * subtitle vectors of the segments it saved. The transcript and its audio path are resolved first;
 * recognition and vectorising then run under one watcher and share its `stop` flag, so a pause or
 * abort reaches either step. A failure of either ends the task, but only one without a pause or
 * abort behind it is announced as a failure.
 */
#include "jobs/speaker_recognition_executor.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "editing/speaker_recognition_for_transcript.hpp"
#include "editing/transcript_subtitle_embeddings.hpp"
#include "jobs/media_transcription.hpp"
#include "jobs/pause_abort_watcher.hpp"
#include "jobs/task_events.hpp"
#include "jobs/task_parameters.hpp"
#include "jobs/task_start.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/app_paths.hpp"
#include "tasks/task_progress.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::jobs {

Result<tasks::TaskOutcome> run_speaker_recognition_task(const tasks::TaskExecutionContext& context,
                                                        records::EventSink& sink, const settings::AppPaths& app) {
  auto parameters = begin_task<SpeakerRecognitionTaskParameters>(context);
  if (!parameters) return failure(std::move(parameters.error()));

  auto stored = transcript::load_workspace_media_transcript(parameters->workspace_id, parameters->media_file_path);
  if (!stored) return failure(std::move(stored.error()));
  // Recognition works on stored segments, so a file without a transcript is refused before any
  // audio is resolved.
  if (!*stored) return failure(std::string("Please run local transcription before speaker recognition"));
  auto audio = editing::resolve_speaker_audio_path(parameters->workspace_id, parameters->media_file_path);
  if (!audio) return failure(std::move(audio.error()));

  auto stop = std::make_shared<std::atomic<bool>>(false);
  const editing::ProgressCallback progress = [&context, &sink](std::uint32_t percent) {
    // After an abort no further progress is sent or written, even if the recognition still reports
    // some before it stops.
    if (context.abort->load()) return;
    // The callback counts in whole percent and the task in fractions: 45 becomes 0.45. The divisor
    // must stay a floating-point number, or each value below 100 would become 0.
    tasks::emit_task_progress(sink, context.execution.id, percent / 100.0);
    tasks::spawn_progress_write(context, percent / 100.0);
  };
  Result<transcript::StoredTranscriptRecord> recognized = failure(std::string());
  {
    // The block ends the watcher before the result is judged, so its thread is joined by then.
    const PauseAbortWatcher watcher(context, stop);
    recognized = editing::recognize_speakers_for_transcript(app, parameters->workspace_id, parameters->media_file_path,
                                                            *audio, (*stored)->segments, progress, stop);
    // The save gave the segments new ids and removed the old vectors: without new ones the file would
    // drop out of subtitle search.
    if (recognized) {
      // The segments must come from `recognized`, not from `stored`, whose ids are outdated after
      // the save. If this step fails, the task fails although the recognised speakers are already
      // saved.
      if (auto vectors =
              editing::vectorize_transcript_segments(&sink, parameters->workspace_id, recognized->segments, {}, stop);
          !vectors)
        recognized = failure(std::move(vectors.error()));
    }
  }
  // A flag raised after both steps succeeded is not looked at, so finished work is still reported
  // as completed.
  if (!recognized) {
    // A raised flag is why the recognition stopped, whatever its failure reads.
    if (auto stopped = tasks::stop_asked(context); !stopped) return failure(std::move(stopped.error()));
    // Built before the error is moved out below, since the event needs its text too.
    const events::TaskExecutionFailedEvent payload{std::to_string(context.execution.id), recognized.error()};
    (void)sink.emit_json_text(events::task_execution_failed.name, records::write_text(payload));
    return failure(std::move(recognized.error()));
  }
  emit_media_task_completed(sink, context, "speaker_recognition", parameters->workspace_id,
                            parameters->media_file_path);
  return transcript_task_outcome(parameters->workspace_id, parameters->media_file_path);
}

void register_speaker_recognition_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink) {
  queue.register_task_handler("speaker_recognition", [sink](const tasks::TaskExecutionContext& context) {
    return run_speaker_recognition_task(context, *sink, settings::AppPaths::from_environment());
  });
}

}  // namespace tamrix::jobs
