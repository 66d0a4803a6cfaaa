// The video stage of the per-file pipeline: the scene vectorisation right after the voice activity,
// and the file-level understanding after the audio analyses. Nothing of a vectorisation that failed
// is stored, so the vector database keeps the previous run's shots; a run that succeeds replaces
// them and carries each old shot's understanding to the new shot that took its place.
#include <atomic>
#include <chrono>
#include <future>

#include "analysis/shot_understanding.hpp"
#include "analysis/video_vectorization.hpp"
#include "i18n/messages.hpp"
#include "indexing/file_pipeline_run.hpp"
#include "indexing/file_pipeline_steps.hpp"
#include "indexing/vectorization_progress.hpp"
#include "media/index_layout.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "workspace/face_store.hpp"
#include "workspace/media_files.hpp"
#include "workspace/shot_understandings.hpp"
#include "workspace/video_shots.hpp"

namespace tamrix::indexing {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix_lib::indexes_management::video_analysis";
constexpr std::size_t UNDERSTANDING_FRAME_LIMIT = 10;
constexpr std::int32_t UNDERSTANDING_STEPS = 24;
constexpr std::int32_t SCENE_VECTORS_STORED_STEP = 106;

std::string media_id_text(const FileRun& run) { return std::to_string(run.media_id); }

Status store_scene_vectors(FileRun& run, const analysis::VideoVectorizationResult& result) {
  auto vector = lease(run.request.vector_db);
  if (!vector) return failure(std::move(vector.error()));
  auto conn = lease(run.request.workspace_db);
  if (!conn) return failure(std::move(conn.error()));
  auto timer = start_index_step(run.canonical, "store_video_scene_vectors");
  const auto rows = analysis::video_embedding_rows(result);
  db::Connection& vector_db = **vector;
  auto replaced = workspace::replace_video_embeddings(
      vector_db, run.media_id, rows.shots, rows.keyframes, [&vector_db](std::int64_t person) -> Status {
        auto refreshed = workspace::refresh_person_embedding(vector_db, person);
        if (!refreshed) return failure(std::move(refreshed.error()));
        return {};
      });
  if (!replaced) return failure(std::move(replaced.error()));
  if (auto st = workspace::carry_shot_understandings(**conn, replaced->carried, replaced->dropped); !st) return st;
  timer.finish();
  return {};
}

}  // namespace

Status run_scene_stage(FileRun& run, const std::function<Status(FileRun&)>& audio_chain) {
  const auto frames_dir = media::video_shots_dir(run.request.workspace_root, run.media_id, run.canonical);
  const auto cap = run.request.scene_detection_sample_fps;

  enum class Audio { Running, Done, Failed };
  std::atomic<Audio> audio_state{Audio::Running};
  const auto timings = current_index_step_timings();
  // std::async's future waits for the thread when destroyed, so no path leaves it running.
  std::future<Status> audio = std::async(std::launch::async, [&run, &audio_chain, &audio_state, timings]() -> Status {
    ScopedIndexStepTimings scope(timings);
    Status st = failure(std::string("audio chain did not run"));
    try {
      st = audio_chain(run);
    } catch (...) {
      audio_state.store(Audio::Failed, std::memory_order_release);
      throw;
    }
    audio_state.store(st ? Audio::Done : Audio::Failed, std::memory_order_release);
    return st;
  });
  std::optional<Status> audio_result;
  const auto await_audio = [&]() -> const Status& {
    if (!audio_result) audio_result = audio.get();
    return *audio_result;
  };

  log::debug(LOG_TARGET,
             "Starting video scene vectorization: media_id=" + media_id_text(run) +
                 ", video=" + fs::path_text(run.canonical) + ", frames_dir=" + fs::path_text(frames_dir) +
                 ", scene_detection_sample_fps=" + (cap ? "Some(" + std::to_string(*cap) + ")" : std::string("None")));
  const auto started = std::chrono::steady_clock::now();

  analysis::VideoVectorizationRequest request;
  request.video = run.canonical;
  request.frame_folder = frames_dir;
  request.model_name = run.request.image_model_file;
  request.speech_source = [&]() -> Result<std::vector<analysis::SpeechSpan>> {
    if (const Status& st = await_audio(); !st) return failure(st.error());
    std::vector<analysis::SpeechSpan> speech;
    speech.reserve(run.vad_ranges.size());
    for (const auto& r : run.vad_ranges) speech.emplace_back(r.start, r.end);
    return speech;
  };
  // The audio chain usually ends long before the frames do: the finished scenes need not wait.
  request.speech_while_reading = true;
  request.estimated_frames = run.estimated_frames;
  request.sampling_rate = cap;

  analysis::VideoVectorizationResult result;
  {
    VideoVectorizationStageTracker tracker(run.canonical);
    // Until the audio chain is done its steps are the file's latest, so the reading's reports are
    // only logged; once it failed the reading stops.
    const analysis::VideoProgressCallback progress = [&](const analysis::VideoVectorizationProgress& report) -> Status {
      tracker.log_stage(report);
      switch (audio_state.load(std::memory_order_acquire)) {
        case Audio::Running: return {};
        case Audio::Failed: return failure(std::string("audio chain failed"));
        case Audio::Done: break;
      }
      return send_video_vectorization_progress(run.progress, report);
    };
    auto vectorized = analysis::vectorize_video(request, progress);
    if (vectorized) tracker.finish();
    if (const Status& st = await_audio(); !st) {
      tracker.set_aside();
      return st;
    }
    if (!vectorized) {
      return failure(i18n::tr("rust.index.error.video_vectorization_failed",
                              {{"path", fs::path_text(run.canonical)}, {"error", vectorized.error().text}}));
    }
    result = std::move(*vectorized);
  }
  run.representative_frames.clear();
  for (const auto& r : result.representatives) {
    if (run.representative_frames.size() == UNDERSTANDING_FRAME_LIMIT) break;
    run.representative_frames.push_back(r.image_path);
  }
  log::debug(LOG_TARGET, "Video scene vectorization completed: media_id=" + media_id_text(run) +
                             ", shots=" + std::to_string(result.segments.size()) +
                             ", keyframes=" + std::to_string(result.keyframes.size()) +
                             ", dimension=" + std::to_string(result.dimension) + ", elapsed_ms=" +
                             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - started)
                                                .count()));
  log::debug(LOG_TARGET,
             "Skipped face detection and recognition because automatic face recognition is disabled: media_id=" +
                 media_id_text(run));
  log::debug(LOG_TARGET, "Persisting video scene vectors: media_id=" + media_id_text(run) +
                             ", shots=" + std::to_string(result.segments.size()) +
                             ", keyframes=" + std::to_string(result.keyframes.size()));
  if (auto st = store_scene_vectors(run, result); !st) return st;
  return run.progress.report(SCENE_VECTORS_STORED_STEP,
                             i18n::lookup_message("rust.index.progress.storing_video_scene_vectors"));
}

Status run_video_understanding(FileRun& run) {
  if (run.representative_frames.empty()) {
    log::warn(LOG_TARGET,
              "Skipped file-level video understanding because no representative keyframes were available: media_id=" +
                  media_id_text(run));
    return {};
  }
  const std::int32_t base = run.weight() - UNDERSTANDING_STEPS;
  std::optional<std::string> slot;
  const std::string label = i18n::lookup_message("rust.index.progress.understanding_video");
  analysis::FileVideoUnderstanding understanding;
  {
    auto timer = start_index_step(run.canonical, "generate_video_understanding");
    auto understood =
        analysis::understand_video_file(run.representative_frames, [&](const analysis::UnderstandingStep& step) {
          if (slot) return;
          const std::int32_t percent = std::min<std::int32_t>(step.percent, 100);
          if (auto st = run.progress.report(base + percent * UNDERSTANDING_STEPS / 100, label); !st) {
            slot = std::move(st.error());
          }
        });
    if (!understood) {
      return failure(i18n::tr("rust.index.error.video_understanding_failed",
                              {{"path", fs::path_text(run.canonical)}, {"error", understood.error()}}));
    }
    if (slot) return failure(std::move(*slot));
    understanding = std::move(*understood);
    timer.finish();
  }
  log::debug(LOG_TARGET, "Video understanding result: media_id=" + media_id_text(run) +
                             ", file=" + fs::path_text(run.canonical) + ", json=" + records::write_text(understanding));
  auto conn = lease(run.request.workspace_db);
  if (!conn) return failure(std::move(conn.error()));
  auto timer = start_index_step(run.canonical, "store_video_understanding");
  if (auto st = workspace::save_media_visual_understanding(
          **conn, run.media_id,
          {understanding.summary, understanding.content_type, understanding.categories, understanding.scenes});
      !st) {
    return st;
  }
  timer.finish();
  return {};
}

}  // namespace tamrix::indexing
