/*
 * Runs one local transcription task from its parameters to its outcome event. The run function
 * turns the task context into a stop flag and four progress callbacks, hands them to the step
 * function and then maps the stored transcript or error to completed, no transcript, aborted,
 * paused or failed. The step function holds the media lock throughout and passes the transcript
 * from step to step, each needing the segments as the step before left them. Pause and abort share
 * the one stop flag, so the steps report both alike and the run function tells them apart by the
 * context's own flags.
 */
#include "jobs/local_transcription_executor.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "asr/worker_protocol.hpp"
#include "editing/speaker_recognition_for_transcript.hpp"
#include "editing/transcript_subtitle_embeddings.hpp"
#include "jobs/media_transcription.hpp"
#include "jobs/pause_abort_watcher.hpp"
#include "jobs/task_events.hpp"
#include "jobs/task_start.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/settings_records.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "tasks/task_progress.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::jobs {
namespace {

// Gives the same text for a pause and an abort, as the stop flag does not say which was asked for.
Status paused_if_stopped(const std::shared_ptr<std::atomic<bool>>& stop) {
  if (stop->load()) return failure(std::string(asr::TASK_PAUSED));
  return {};
}

// The media file's path below the canonical workspace root, and the same file named from the
// workspace's stored folder, as the analysis reads the index by it.
struct AnalysedMedia {
  std::string relative_path;
  std::string media_file_path;
};

// Resolves links on both sides before comparing, so a file reached through a link is judged by
// where it really lies. A missing file fails at the canonical step.
Result<AnalysedMedia> analysed_media(std::int32_t workspace_id, const std::string& media_file_path) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  std::error_code ec;
  const auto media = std::filesystem::canonical(media_file_path, ec);
  if (ec) return failure("Failed to resolve media file path: " + ec.message());
  auto root = workspace::resolve_workspace_dir(databases->root());
  if (!root) return failure(std::move(root.error()));
  // The root itself is refused too, because it has no path below the root to name a file with.
  if (!fs::is_within(*root, media) || media == *root) {
    return failure("Media file is outside its workspace: " + fs::path_text(media));
  }
  // Taken between the resolved paths, then joined to the stored folder: with a stored folder /link
  // that resolves to /data/ws, the file /data/ws/a/b.mp4 gives "a/b.mp4" and "/link/a/b.mp4".
  const std::filesystem::path relative = media.lexically_relative(*root);
  return AnalysedMedia{relative.generic_string(), fs::path_text(databases->root() / relative)};
}

// Runs the two analyses as separate requests, so that each has its own progress share and a stop
// can take effect between them. An analysis that is switched off is skipped, and the other then
// fills the whole band.
Status run_audio_analysis(const TranscriptionBandCallbacks& bands, const LocalTranscriptionTaskParameters& parameters,
                          const settings::LocalTranscriptionTaskSettings& switches,
                          const std::shared_ptr<std::atomic<bool>>& stop, AudioAnalysisClients clients) {
  auto media = analysed_media(parameters.workspace_id, parameters.media_file_path);
  if (!media) return failure(std::move(media.error()));
  if (auto st = paused_if_stopped(stop); !st) return st;
  const bool both = switches.audio_events_on() && switches.emotions_on();
  // Builds the progress callback of one analysis. It refers to bands, which must therefore outlive
  // the analysis calls, and it drops the message text.
  const auto stage = [&](bool sound_events) {
    return [&bands, both, sound_events](std::uint32_t p, const std::string&) {
      if (bands.analysis) bands.analysis(audio_analysis_percent(both, sound_events, p));
    };
  };
  const AudioAnalysisRequest request{parameters.workspace_id, media->media_file_path, media->relative_path,
                                     switches.audio_events_on(), false};
  if (switches.audio_events_on()) {
    auto done = run_media_audio_analysis(request, stage(true), {}, clients);
    if (!done) return failure(std::move(done.error()));
  }
  if (auto st = paused_if_stopped(stop); !st) return st;
  if (switches.emotions_on()) {
    // Copies the paths but flips both switches, so the sound events of the first request are not
    // analysed again.
    AudioAnalysisRequest emotions = request;
    emotions.recognize_audio_events = false;
    emotions.recognize_emotions = true;
    auto done = run_media_audio_analysis(emotions, {}, stage(false), clients);
    if (!done) return failure(std::move(done.error()));
  }
  // A stop raised during the last analysis turns its success into the paused failure.
  return paused_if_stopped(stop);
}

}  // namespace

// Neighbouring bands meet without a gap: Speech 100 gives 85, and Speakers 0 gives 85 + 0 = 85.
// The narrow bands move one point for each 20 percent of their phase, so Speakers 50 gives 85 + 2
// = 87.
std::uint32_t band_task_percent(TranscriptionBand band, std::uint32_t p) {
  // Without the cap a phase reporting 120 would run past its band: Speech would give 102 instead
  // of 85.
  p = std::min<std::uint32_t>(p, 100);
  switch (band) {
    case TranscriptionBand::Speech: return p * 85 / 100;
    case TranscriptionBand::Speakers: return 85 + p / 20;
    case TranscriptionBand::Subtitles: return 90 + p / 20;
    case TranscriptionBand::Analysis: return 95 + p / 20;
  }
  return p;
}

// With both on, sound events at 60 give 30 and emotions at 60 give 80; the Analysis band then
// makes these 95 + 1 = 96 and 95 + 4 = 99.
std::uint32_t audio_analysis_percent(bool both_on, bool sound_events_stage, std::uint32_t p) {
  if (!both_on) return p;
  return sound_events_stage ? p / 2 : 50 + p / 2;
}

Result<transcript::StoredTranscriptRecord> execute_local_transcription(
    const TranscriptionBandCallbacks& bands, records::EventSink& app, const settings::AppPaths& paths,
    const LocalTranscriptionTaskParameters& parameters, const std::shared_ptr<std::atomic<bool>>& stop,
    AudioAnalysisClients clients) {
  // Held until this function returns, so the follow-up steps are covered as well: another run on
  // the same file waits for the vectors and analyses, not just for the speech recognition.
  auto lock = MediaTranscriptionLock::acquire(parameters.media_file_path, stop.get());
  if (!lock) return failure(std::move(lock.error()));
  // A negative percent is raised to 0 first; cast as it is, it would become a huge number, and the
  // band's cap would show the phase as finished.
  const auto speech = [&bands](std::int32_t p) {
    if (bands.speech) bands.speech(static_cast<std::uint32_t>(std::max(p, 0)));
  };
  auto stored =
      transcribe_and_store({&app, &paths, parameters.workspace_id, parameters.media_file_path, speech, stop.get()});
  if (!stored) return failure(std::move(stored.error()));

  // Read after the recognition, so a switch changed during the long run still counts for the
  // follow-up steps.
  auto switches = settings::load_local_transcription_task_settings(paths);
  if (!switches) return failure(std::move(switches.error()));

  if (switches->speakers_on()) {
    auto audio = editing::resolve_speaker_audio_path(parameters.workspace_id, parameters.media_file_path);
    if (!audio) return failure(std::move(audio.error()));
    auto recognized = editing::recognize_speakers_for_transcript(
        paths, parameters.workspace_id, parameters.media_file_path, *audio, stored->segments, bands.speakers, stop);
    if (!recognized) return failure(std::move(recognized.error()));
    // The later steps must work on the relabelled transcript, not on the segments stored before
    // it.
    stored = std::move(recognized);
  }

  if (auto st = paused_if_stopped(stop); !st) return failure(std::move(st.error()));
  // The saves gave the segments new ids and removed the old vectors: without new ones the file would
  // drop out of subtitle search.
  if (auto vectors = editing::vectorize_transcript_segments(&app, parameters.workspace_id, stored->segments,
                                                            bands.subtitles, stop);
      !vectors) {
    return failure(std::move(vectors.error()));
  }

  // The task must ask for the analysis and at least one of the two settings must be on.
  if (parameters.run_post_transcription_audio_analysis && (switches->emotions_on() || switches->audio_events_on())) {
    if (auto st = run_audio_analysis(bands, parameters, *switches, stop, clients); !st) {
      return failure(std::move(st.error()));
    }
  }
  return stored;
}

Result<tasks::TaskOutcome> run_local_transcription_task(const tasks::TaskExecutionContext& context,
                                                        records::EventSink& sink, const settings::AppPaths& paths,
                                                        AudioAnalysisClients clients) {
  auto parameters = begin_task<LocalTranscriptionTaskParameters>(context);
  if (!parameters) return failure(std::move(parameters.error()));

  // Shared between the watcher, which raises it, and the steps, which read it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  Result<transcript::StoredTranscriptRecord> outcome = failure(std::string());
  {
    tasks::TaskProgressForwarder forwarder(tasks::TaskProgressForwarder::Kind::Percent, context, &sink);
    // The callbacks refer to the forwarder, so they are declared after it and end with the same
    // scope.
    const auto band = [&forwarder](TranscriptionBand b) {
      return [&forwarder, b](std::uint32_t p) { forwarder.send(band_task_percent(b, p)); };
    };
    const TranscriptionBandCallbacks bands{band(TranscriptionBand::Speech), band(TranscriptionBand::Speakers),
                                           band(TranscriptionBand::Subtitles), band(TranscriptionBand::Analysis)};
    {
      // The inner scope ends the watcher as soon as the steps return.
      const PauseAbortWatcher watcher(context, stop);
      outcome = execute_local_transcription(bands, sink, paths, *parameters, stop, clients);
    }
    // Closed before an outcome is announced below, so progress sent by the steps does not trail
    // the completed or failed event.
    forwarder.close();
  }

  const nlohmann::json done = {{"mediaFilePath", parameters->media_file_path},
                               {"workspaceId", parameters->workspace_id}};
  if (outcome) {
    // Only the abort flag is looked at here: a run that finished although a pause was asked for
    // counts as completed, since nothing is left to resume.
    if (context.abort->load()) {
      tasks::emit_task_aborted(sink, context.execution.id);
      return failure(std::string(tasks::TASK_ABORTED_MARKER));
    }
    emit_media_task_completed(sink, context, LOCAL_TRANSCRIPTION_TASK_TYPE, parameters->workspace_id,
                              parameters->media_file_path);
    return transcript_task_outcome(parameters->workspace_id, parameters->media_file_path);
  }
  const std::string& error = outcome.error();
  if (is_no_transcript_error(error)) {
    emit_media_task_completed(sink, context, LOCAL_TRANSCRIPTION_TASK_TYPE, parameters->workspace_id,
                              parameters->media_file_path, "no_transcript");
    // A copy of the two identifying fields with the outcome added, so the reader of the result can
    // tell this completion from one with a transcript.
    nlohmann::json result = done;
    result["outcome"] = "no_transcript";
    return tasks::TaskOutcome{1.0, json::dump(result)};
  }
  // A raised flag is why the transcription stopped, whatever its failure reads.
  if (context.abort->load()) {
    tasks::emit_task_aborted(sink, context.execution.id);
    return failure(std::string(tasks::TASK_ABORTED_MARKER));
  }
  // Tested after the abort flag, so an abort wins when both are raised. No event is sent from here
  // for a pause.
  if (context.pause->load()) return failure(std::string(tasks::TASK_PAUSED_MARKER));
  const events::TaskExecutionFailedEvent payload{std::to_string(context.execution.id), error};
  (void)sink.emit_json_text(events::task_execution_failed.name, records::write_text(payload));
  return failure(error);
}

void register_local_transcription_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink,
                                           AudioAnalysisClients clients) {
  // The handler shares ownership of the sink, which keeps it alive as long as the handler is
  // registered. The paths are taken from the environment anew for each run.
  queue.register_task_handler(std::string(LOCAL_TRANSCRIPTION_TASK_TYPE),
                              [sink = std::move(sink), clients](const tasks::TaskExecutionContext& context) {
                                return run_local_transcription_task(context, *sink,
                                                                    settings::AppPaths::from_environment(), clients);
                              });
}

}  // namespace tamrix::jobs
