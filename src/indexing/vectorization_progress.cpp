#include "indexing/vectorization_progress.hpp"

#include "i18n/messages.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"

namespace tamrix::indexing {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix_lib::indexes_management::video_vectorization";

using Clock = std::chrono::steady_clock;

std::string elapsed_ms(Clock::time_point since, Clock::time_point now) {
  if (now < since) return "0";
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
}

bool is_final(const VideoVectorizationProgress& report) { return report.total && report.current >= *report.total; }

std::string_view label_key(VideoVectorizationStage stage) {
  switch (stage) {
    case VideoVectorizationStage::DetectingScenes: return "rust.index.progress.detecting_video_scene_cuts";
    case VideoVectorizationStage::ExtractingFrames: return "rust.index.progress.extracting_video_scene_frames";
    case VideoVectorizationStage::SavingFrames: return "rust.index.progress.saving_video_scene_frames";
    case VideoVectorizationStage::LoadingImageModel: return "rust.index.progress.loading_clip_image_model";
    case VideoVectorizationStage::EmbeddingFrames:
    case VideoVectorizationStage::Completed: break;
  }
  return "rust.index.progress.embedding_video_scene_frames";
}

}  // namespace

VideoVectorizationStageTracker::VideoVectorizationStageTracker(const std::filesystem::path& file)
    : file_(fs::path_text(file)), stage_started_at_(Clock::now()), last_progress_log_at_(stage_started_at_) {}

VideoVectorizationStageTracker::~VideoVectorizationStageTracker() {
  if (finished_) return;
  const std::string stage =
      current_stage_ ? "Some(" + std::string(analysis::stage_name(*current_stage_)) + ")" : std::string("None");
  log::warn(LOG_TARGET, "Video vectorization stopped before completion: stage=" + stage + ", file=" + file_ +
                            ", stage_elapsed_ms=" + elapsed_ms(stage_started_at_, Clock::now()));
}

void VideoVectorizationStageTracker::log_stage(const VideoVectorizationProgress& report) {
  if (finished_) return;
  const auto now = Clock::now();
  if (current_stage_ != report.stage) {
    if (current_stage_) {
      log::debug(LOG_TARGET,
                 "Video vectorization stage completed: stage=" + std::string(analysis::stage_name(*current_stage_)) +
                     ", file=" + file_ + ", elapsed_ms=" + elapsed_ms(stage_started_at_, now));
    }
    current_stage_ = report.stage;
    stage_started_at_ = now;
    last_progress_log_at_ = now;
    log::debug(LOG_TARGET,
               "Video vectorization stage started: stage=" + std::string(analysis::stage_name(report.stage)) +
                   ", label=" + video_vectorization_stage_label(report.stage) + ", file=" + file_ +
                   ", overall_percent=" + std::to_string(report.percent));
  }
  if (!is_final(report) &&
      (now < last_progress_log_at_ || now - last_progress_log_at_ < VECTORIZATION_PROGRESS_LOG_INTERVAL))
    return;
  const std::string total = report.total ? "Some(" + std::to_string(*report.total) + ")" : std::string("None");
  log::debug(LOG_TARGET,
             "Video vectorization stage progress: stage=" + std::string(analysis::stage_name(report.stage)) +
                 ", completed=" + std::to_string(report.current) + ", total=" + total + ", overall_percent=" +
                 std::to_string(report.percent) + ", stage_elapsed_ms=" + elapsed_ms(stage_started_at_, now));
  last_progress_log_at_ = now;
}

void VideoVectorizationStageTracker::finish() {
  if (finished_) return;
  if (current_stage_) {
    log::debug(LOG_TARGET,
               "Video vectorization stage completed: stage=" + std::string(analysis::stage_name(*current_stage_)) +
                   ", file=" + file_ + ", elapsed_ms=" + elapsed_ms(stage_started_at_, Clock::now()));
  }
  finished_ = true;
}

std::string video_vectorization_stage_label(VideoVectorizationStage stage) {
  return i18n::lookup_message(label_key(stage));
}

Status send_video_vectorization_progress(const media::FileProgressSink& file,
                                         const VideoVectorizationProgress& report) {
  return file.report(VECTORIZATION_FIRST_STEP + report.percent, video_vectorization_stage_label(report.stage));
}

analysis::VideoProgressCallback report_video_vectorization_progress(const media::FileProgressSink& file,
                                                                    VideoVectorizationStageTracker& tracker) {
  return [&file, &tracker](const VideoVectorizationProgress& report) -> Status {
    tracker.log_stage(report);
    return send_video_vectorization_progress(file, report);
  };
}

}  // namespace tamrix::indexing
