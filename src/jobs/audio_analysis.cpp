/*
 * Analyses the audio of one indexed media file in up to two stages, sound events first and speech
 * emotions second. The core function looks up the record, loads the voice ranges, picks the audio
 * file and runs the stages, reporting only through callbacks. The task function wraps it: it maps
 * the percents of both stages onto one fraction, then emits the completion event and returns the
 * counts. No common transaction spans the stages, so what the first has stored is not rolled back
 * here when the second fails.
 */
#include "jobs/audio_analysis.hpp"

#include <nlohmann/json.hpp>

#include "analysis/sound_event_recognition.hpp"
#include "i18n/messages.hpp"
#include "jobs/task_parameters.hpp"
#include "jobs/task_start.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "speakers/emotion_sidecar.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "tasks/task_progress.hpp"
#include "workspace/emotion_labels.hpp"
#include "workspace/media_files.hpp"
#include "workspace/vads.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::jobs {
namespace {

constexpr std::string_view AUDIO_ANALYSIS_LOG_TARGET = "tamrix_lib::speaker_emotion";

// The file to analyse: the record's derived WAV inside the workspace, else the workspace file.
Result<std::filesystem::path> analysis_audio(const std::filesystem::path& root, const AudioAnalysisRequest& request,
                                             const workspace::IndexedMediaAsset& asset) {
  // Normalising resolves the dot segments as text, before the check: under a root /w, "a/../b.wav"
  // becomes /w/b.wav and is accepted, while "../b.wav" becomes /b.wav and is refused.
  const std::filesystem::path file = (root / request.relative_path).lexically_normal();
  if (!fs::is_within(root, file) || file == root.lexically_normal()) {
    return failure(CataloguedParameterTexts::invalid("relativePath must name a file inside the workspace"));
  }
  // Both sides are normalised, so different spellings of one path agree. Without this check the
  // results could be reported under one file's name after another had been analysed.
  if (std::filesystem::path(request.media_file_path).lexically_normal() != file) {
    return failure(CataloguedParameterTexts::invalid("mediaFilePath and relativePath name different files"));
  }
  // An absent or empty derived path leads to the workspace file, and so does one outside the
  // workspace, after a warning; neither fails the run. The checks above apply even when the
  // derived audio is used in the end.
  if (asset.derived_audio_path && !asset.derived_audio_path->empty()) {
    const std::filesystem::path derived = root / *asset.derived_audio_path;  // an absolute path stays as it is
    if (fs::is_within(root, derived)) return derived;
    log::warn(AUDIO_ANALYSIS_LOG_TARGET, "Derived audio outside the workspace is not used: " + fs::path_text(derived));
  }
  return file;
}

// The task counts what the recognition returned, before anything is left out.
Result<std::size_t> sound_event_stage(db::Connection& conn, std::int64_t video_id, const std::filesystem::path& audio,
                                      const AudioStageSink& sink, analysis::SoundEventSidecarClient& client) {
  auto pass = analysis::analyze_video_sound_events(video_id, audio, conn, sink, client);
  if (!pass) return failure(std::move(pass.error()));
  return pass->recognized;
}

// The model path, the audio and every range are checked before the recognition starts, and rows
// are written only in the last step, so one bad range fails the stage with no emotion changed.
Result<std::size_t> emotion_stage(db::Connection& conn, std::int64_t video_id, const std::filesystem::path& audio,
                                  const std::vector<workspace::VadWire>& ranges, const AudioStageSink& sink,
                                  speakers::EmotionSidecarClient& client) {
  const auto report = [&](std::uint32_t percent, const std::string& message) {
    // Calling an empty std::function throws, so a caller that wants no progress can pass an empty
    // sink only because of this test.
    if (sink) sink(percent, message);
  };
  // Resolved ahead of the empty case, so an unavailable model fails the stage even when there is
  // no range to analyse.
  auto model = speakers::resolve_emotion_model_path();
  if (!model) return failure(std::move(model.error()));
  // Without ranges there is nothing to recognise: the stage jumps to 100 percent, skips the audio
  // checks and the sidecar, and hands an empty list to the same update.
  if (ranges.empty()) {
    report(100, i18n::lookup_message("rust.emotion.progress.empty_vads"));
    return workspace::update_vad_emotions(conn, video_id, {});
  }
  if (auto checked = speakers::check_emotion_audio(audio); !checked) return failure(std::move(checked.error()));
  for (const auto& range : ranges) {
    if (auto checked = speakers::check_vad_range(range); !checked) return failure(std::move(checked.error()));
  }
  // Both steps are reported back to back, because the recognition is one call that takes no
  // progress callback. The percent therefore rests at 15 until it returns and then goes to 95.
  report(5, i18n::lookup_message("rust.emotion.progress.loading_audio"));
  report(15, i18n::lookup_message("rust.emotion.progress.loading_model"));
  auto results = speakers::recognize_vad_emotions(client, ranges, audio, *model);
  if (!results) return failure(std::move(results.error()));
  const std::string total = std::to_string(ranges.size());
  // Only the last segment is announced: for 12 ranges the text is given 12 as current and 12 as
  // total.
  report(95, i18n::tr("rust.emotion.progress.analyzing_segment", {{"current", total}, {"total", total}}));
  report(100, i18n::lookup_message("rust.emotion.progress.completed"));
  // Each result is cleaned in place before the write. The 100 percent above marks the end of the
  // recognition; only the returned value tells that the rows were written.
  for (auto& r : *results) r = workspace::sanitize_emotion_result(std::move(r));
  return workspace::update_vad_emotions(conn, video_id, *results);
}

}  // namespace

Result<AudioAnalysisCounts> run_media_audio_analysis(const AudioAnalysisRequest& request,
                                                     const AudioStageSink& sound_events, const AudioStageSink& emotions,
                                                     AudioAnalysisClients clients) {
  auto databases = workspace::WorkspaceDatabases::open(request.workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  db::Connection& conn = databases->main();
  auto asset = workspace::load_indexed_media_asset(conn, request.workspace_id, request.relative_path);
  if (!asset) return failure(std::move(asset.error()));
  if (!*asset) return failure(i18n::lookup_message("rust.emotion.error.media_not_indexed"));
  const std::int64_t video_id = (*asset)->media_file_id;
  AudioAnalysisCounts counts;
  // With both analyses switched off the counts stay zero. This comes after the lookup, so a media
  // file that is not indexed still fails.
  if (!request.recognize_audio_events && !request.recognize_emotions) return counts;

  std::vector<workspace::VadWire> ranges;
  // Loaded before the sound event stage although only the second stage uses them, so a failure to
  // read the ranges ends the run before any analysis has begun.
  if (request.recognize_emotions) {
    auto loaded = workspace::load_or_restore_video_vads(conn, video_id);
    if (!loaded) return failure(std::move(loaded.error()));
    ranges = std::move(*loaded);
  }
  auto audio = analysis_audio(databases->root(), request, **asset);
  if (!audio) return failure(std::move(audio.error()));

  if (request.recognize_audio_events) {
    // The process-wide client is asked for only when the caller passed none, since the conditional
    // evaluates just the chosen side.
    auto stored = sound_event_stage(conn, video_id, *audio, sound_events,
                                    clients.sound ? *clients.sound : analysis::sound_event_sidecar_client());
    if (!stored) return failure(std::move(stored.error()));
    counts.sound_event_count = *stored;
  }
  if (request.recognize_emotions) {
    auto updated = emotion_stage(conn, video_id, *audio, ranges, emotions,
                                 clients.emotion ? *clients.emotion : speakers::emotion_sidecar_client());
    if (!updated) return failure(std::move(updated.error()));
    counts.updated_count = *updated;
  }
  return counts;
}

Result<tasks::TaskOutcome> run_speaker_emotion_recognition_task(const tasks::TaskExecutionContext& context,
                                                                records::EventSink& events,
                                                                AudioAnalysisClients clients) {
  const auto& execution = context.execution;
  auto params = begin_task<SpeakerEmotionRecognitionTaskParameters, CataloguedParameterTexts>(context);
  if (!params) return failure(std::move(params.error()));

  const bool events_on = params->recognize_audio_events;
  const bool emotions_on = params->recognize_emotions;
  // Each step goes two ways: an event for listeners and a write for the execution's stored
  // progress.
  const auto progress = [&](double fraction) {
    tasks::emit_task_progress(events, execution.id, fraction);
    tasks::spawn_progress_write(context, fraction);
  };
  const AudioStageSink sound_sink = [&](std::uint32_t p, const std::string&) {
    // When both stages run, this one fills the first half: 60 percent gives 0.3. Alone it fills
    // the whole range, and 60 percent gives 0.6. The stage's text is dropped, as the task's
    // progress is a bare number.
    progress(emotions_on ? p / 100.0 * 0.5 : p / 100.0);
  };
  const AudioStageSink emotion_sink = [&](std::uint32_t p, const std::string&) {
    // The second half when both run: 60 percent gives 0.8, which continues from the 0.5 where the
    // sound events end, so the bar does not fall back between stages.
    progress(events_on ? 0.5 + p / 100.0 * 0.5 : p / 100.0);
  };
  auto counts = run_media_audio_analysis(
      {params->workspace_id, params->media_file_path, params->relative_path, events_on, emotions_on}, sound_sink,
      emotion_sink, clients);
  if (!counts) return failure(std::move(counts.error()));

  const std::string task_id = std::to_string(execution.id);
  (void)events.emit_json_text(events::task_execution_completed.name,
                              records::write_text(events::TaskExecutionCompletedEvent{
                                  task_id, std::string(SPEAKER_EMOTION_TASK_TYPE), params->workspace_id,
                                  params->media_file_path, params->relative_path, std::nullopt}));
  // A count of zero can mean that the stage found nothing or that it was switched off; the
  // parameters tell which.
  const nlohmann::json result{{"mediaFilePath", params->media_file_path},
                              {"relativePath", params->relative_path},
                              {"soundEventCount", counts->sound_event_count},
                              {"updatedCount", counts->updated_count},
                              {"workspaceId", params->workspace_id}};
  return tasks::TaskOutcome{1.0, json::dump(result)};
}

// The clients are captured as plain pointers, so any that are passed in must outlive the handler,
// while the sink is kept alive by its shared pointer.
void register_speaker_emotion_recognition_handler(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> events,
                                                  AudioAnalysisClients clients) {
  // A pause is looked at only before the analysis starts, so a running execution cannot be paused.
  queue.register_task_handler(
      std::string(SPEAKER_EMOTION_TASK_TYPE),
      [events = std::move(events), clients](const tasks::TaskExecutionContext& context) {
        return run_speaker_emotion_recognition_task(context, *events, clients);
      },
      tasks::Pausable::No);
}

}  // namespace tamrix::jobs
