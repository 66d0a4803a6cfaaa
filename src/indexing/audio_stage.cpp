// The audio analyses of the per-file pipeline: voice activity for every file, then sound events and
// speech emotions as the switches ask. Both analyses report through a sink that keeps the first
// failed report: the analysis goes on, and the file fails with that text once the analysis is over
// (it wins over a later failure of the analysis itself). A video without a sound track has none of
// these: its audio steps are recorded as not applicable instead.
#include <chrono>

#include "analysis/sound_event_recognition.hpp"
#include "asr/voice_activity.hpp"
#include "i18n/messages.hpp"
#include "indexing/file_pipeline_run.hpp"
#include "indexing/file_pipeline_steps.hpp"
#include "settings/logging.hpp"
#include "speakers/emotion_sidecar.hpp"
#include "support/fs.hpp"
#include "workspace/emotion_labels.hpp"
#include "workspace/vads.hpp"

namespace tamrix::indexing {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix_lib::indexes_management::audio_analysis";

std::string wrapped(std::string_view key, const FileRun& run, std::string_view error) {
  return i18n::tr(key, {{"path", fs::path_text(run.canonical)}, {"error", std::string(error)}});
}

std::string ms_since(std::chrono::steady_clock::time_point start) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Stage bases in steps of the file: sound events after the voice activity (and a video's vectors),
// speech emotions after the sound events when those run.
std::int32_t sound_event_base(const FileRun& run) { return run.is_video() ? 106 : 5; }
std::int32_t emotion_base(const FileRun& run) {
  return sound_event_base(run) + (run.request.auto_analyze_sound_events ? 100 : 0);
}

}  // namespace

Status run_voice_activity(FileRun& run) {
  {
    auto timer = start_index_step(run.canonical, "detect_voice_activity");
    auto detected = asr::detect_wav_voice_activity(run.derived_wav);
    if (!detected) return failure(wrapped("rust.index.error.vad_detection_failed", run, detected.error()));
    run.vad_ranges = std::move(*detected);
    timer.finish();
  }
  {
    auto conn = lease(run.request.workspace_db);
    if (!conn) return failure(std::move(conn.error()));
    auto timer = start_index_step(run.canonical, "store_voice_activity_segments");
    std::vector<workspace::VadRange> ranges;
    ranges.reserve(run.vad_ranges.size());
    for (const auto& r : run.vad_ranges) ranges.push_back({r.start, r.end});
    if (auto st = workspace::replace_video_vads(**conn, run.media_id, std::nullopt, ranges, run.now); !st) return st;
    timer.finish();
  }
  run.record.metadata.insert_or_assign("vad_segment_count", std::to_string(run.vad_ranges.size()));
  run.record.metadata.insert_or_assign("vad_index_status", "completed");
  return run.progress.report(5, i18n::lookup_message("rust.index.progress.stored_vad_segments"));
}

Status record_audio_not_applicable(FileRun& run) {
  {
    auto conn = lease(run.request.workspace_db);
    if (!conn) return failure(std::move(conn.error()));
    auto timer = start_index_step(run.canonical, "clear_voice_activity_segments");
    if (auto st = workspace::replace_video_vads(**conn, run.media_id, std::nullopt, {}, run.now); !st) return st;
    timer.finish();
  }
  run.vad_ranges.clear();
  run.record.metadata.insert_or_assign(std::string(media::AUDIO_INDEX_STATUS_KEY),
                                       std::string(media::AUDIO_NOT_APPLICABLE));
  run.record.metadata.insert_or_assign("vad_index_status", std::string(media::AUDIO_NOT_APPLICABLE));
  log::debug(LOG_TARGET, "Skipped the audio analyses because the video has no sound track: media_id=" +
                             std::to_string(run.media_id) + ", file=" + fs::path_text(run.canonical));
  return {};
}

Status run_sound_event_stage(FileRun& run) {
  const auto started = std::chrono::steady_clock::now();
  log::debug(LOG_TARGET, "Starting sound-event analysis: media_id=" + std::to_string(run.media_id) +
                             ", audio=" + fs::path_text(run.derived_wav));
  media::AnalysisProgressSink sink(run.progress, sound_event_base(run));
  auto conn = lease(run.request.workspace_db);
  if (!conn) return failure(std::move(conn.error()));
  auto& client =
      run.request.sidecars.sound_events ? *run.request.sidecars.sound_events : analysis::sound_event_sidecar_client();
  auto stored = analysis::analyze_video_sound_events(
      run.media_id, run.derived_wav, **conn,
      [&sink](std::uint32_t percent, const std::string& message) {
        sink.report(message, static_cast<std::uint8_t>(std::min<std::uint32_t>(percent, 100)));
      },
      client);
  if (sink.failure()) return failure(*sink.failure());
  if (!stored) return failure(wrapped("rust.index.error.sound_event_analysis_failed", run, stored.error()));
  run.record.metadata.insert_or_assign("sound_event_count", std::to_string(stored->kept));
  log::debug(LOG_TARGET, "Sound-event analysis completed: media_id=" + std::to_string(run.media_id) +
                             ", events=" + std::to_string(stored->kept) + ", elapsed_ms=" + ms_since(started));
  return {};
}

Status run_speaker_emotion_stage(FileRun& run) {
  auto conn = lease(run.request.workspace_db);
  if (!conn) return failure(std::move(conn.error()));
  std::vector<workspace::VadWire> rows;
  {
    auto timer = start_index_step(run.canonical, "load_voice_activity_for_emotion");
    auto loaded = workspace::load_video_vads(**conn, run.media_id);
    if (!loaded) return failure(std::move(loaded.error()));
    rows = std::move(*loaded);
    timer.finish();
  }
  media::AnalysisProgressSink sink(run.progress, emotion_base(run));
  if (rows.empty()) {
    sink.report(i18n::lookup_message("rust.emotion.progress.empty_vads"), 100);
    if (sink.failure()) return failure(*sink.failure());
    run.record.metadata.insert_or_assign("emotion_vad_count", "0");
    log::debug(LOG_TARGET, "Skipped speaker-emotion analysis because the file has no voice activity: media_id=" +
                               std::to_string(run.media_id));
    return {};
  }
  const auto started = std::chrono::steady_clock::now();
  log::debug(LOG_TARGET, "Starting speaker-emotion analysis: media_id=" + std::to_string(run.media_id) +
                             ", vads=" + std::to_string(rows.size()) + ", audio=" + fs::path_text(run.derived_wav));
  auto& client = run.request.sidecars.emotions ? *run.request.sidecars.emotions : speakers::emotion_sidecar_client();
  const auto analyse = [&]() -> Result<std::vector<workspace::VadWire>> {
    auto model = speakers::resolve_emotion_model_path();
    if (!model) return failure(std::move(model.error()));
    if (auto st = speakers::check_emotion_audio(run.derived_wav); !st) return failure(std::move(st.error()));
    for (const auto& row : rows) {
      if (auto st = speakers::check_vad_range(row); !st) return failure(std::move(st.error()));
    }
    sink.report(i18n::lookup_message("rust.emotion.progress.loading_audio"), 5);
    sink.report(i18n::lookup_message("rust.emotion.progress.loading_model"), 15);
    auto results = speakers::recognize_vad_emotions(client, rows, run.derived_wav, *model);
    if (!results) return failure(std::move(results.error()));
    const std::string count = std::to_string(rows.size());
    sink.report(i18n::tr("rust.emotion.progress.analyzing_segment", {{"current", count}, {"total", count}}), 95);
    sink.report(i18n::lookup_message("rust.emotion.progress.completed"), 100);
    return results;
  };
  auto analysed = analyse();
  if (sink.failure()) return failure(*sink.failure());
  if (!analysed) return failure(wrapped("rust.index.error.emotion_analysis_failed", run, analysed.error()));
  for (auto& r : *analysed) r = workspace::sanitize_emotion_result(std::move(r));
  auto updated = workspace::update_vad_emotions(**conn, run.media_id, *analysed);
  if (!updated) return failure(std::move(updated.error()));
  run.record.metadata.insert_or_assign("emotion_vad_count", std::to_string(*updated));
  log::debug(LOG_TARGET, "Speaker-emotion analysis completed: media_id=" + std::to_string(run.media_id) +
                             ", vads=" + std::to_string(*updated) + ", elapsed_ms=" + ms_since(started));
  return {};
}

}  // namespace tamrix::indexing
