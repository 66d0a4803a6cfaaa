#include "indexing/face_pass.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "i18n/messages.hpp"
#include "media/ffmpeg.hpp"
#include "settings/logging.hpp"
#include "speakers/face_cluster.hpp"
#include "speakers/face_vec.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"

namespace tamrix::indexing {

namespace {

constexpr std::string_view LOG_TARGET = "tamrix_lib::indexes_management::face_hires";

std::string padded(std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

// A private folder (mode 0700, a fresh name) for the run's frames: the process, the prefix and the time
// name it, and mkdtemp's suffix makes sure nothing that already exists is taken over.
Result<fs::PrivateTempDir> create_face_frame_dir(const std::string& prefix) {
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string name = "tamrix-face-frames-" + std::to_string(::getpid()) + "-" + prefix + "-" +
                           std::to_string(nanos < 0 ? 0 : nanos) + "-";
  auto dir = fs::PrivateTempDir::create(name);
  if (!dir)
    return failure(i18n::tr("rust.index.error.create_video_scene_frame_directory_failed",
                            {{"path", fs::path_text(fs::temp_root() / name)}, {"error", dir.error()}}));
  return dir;
}

}  // namespace

std::string face_frame_file_name(std::size_t position, std::int64_t pts) {
  return "frame-" + padded(static_cast<std::int64_t>(position), 5) + "-" + padded(std::max<std::int64_t>(pts, 0), 12) +
         ".png";
}

std::optional<NormalizedFaceBox> normalize_face_box(const std::array<float, 4>& box, std::uint32_t width,
                                                    std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const double w = width, h = height;
  // NaN passes through these clamps, which are written so that it does (and is refused below).
  const auto clamp = [](double v, double hi) { return v < 0.0 ? 0.0 : (v > hi ? hi : v); };
  const double x1 = clamp(box[0], w), y1 = clamp(box[1], h);
  const double x2 = clamp(static_cast<double>(box[0]) + box[2], w), y2 = clamp(static_cast<double>(box[1]) + box[3], h);
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return std::nullopt;
  if (x1 >= x2 || y1 >= y2) return std::nullopt;
  return NormalizedFaceBox{x1 / w, y1 / h, (x2 - x1) / w, (y2 - y1) / h};
}

Result<VideoFacesResult> index_video_faces_hires(const std::vector<VideoFaceKeyframe>& keyframes,
                                                 const std::filesystem::path& ffmpeg,
                                                 const std::filesystem::path& video,
                                                 const std::filesystem::path& thumbnail_folder,
                                                 const std::string& thumbnail_prefix,
                                                 const FaceProgressSink& progress) {
  const std::uint64_t n = keyframes.size();
  const auto report = [&](std::uint64_t done) { return progress ? progress(done, 2 * n) : Status{}; };
  if (auto r = report(0); !r) return failure(std::move(r.error()));
  if (n == 0) {
    auto planned = speakers::plan_face_cluster_thumbnails({}, {}, thumbnail_folder, thumbnail_prefix);
    if (!planned) return failure(speakers::face_vec_error_to_app_error(planned.error()));
    return VideoFacesResult{};
  }

  auto dir = create_face_frame_dir(thumbnail_prefix);
  if (!dir) return failure(std::move(dir.error()));
  const std::string total = std::to_string(n);
  std::vector<std::filesystem::path> images;
  for (std::size_t i = 0; i < keyframes.size(); ++i) {
    const auto& k = keyframes[i];
    const std::int64_t t = std::max<std::int64_t>(k.pts, 0);
    const auto frame = dir->path() / face_frame_file_name(i, k.pts);
    if (auto r = media::extract_video_frame(ffmpeg, video, media_time::us_to_seconds(t), frame); !r)
      return failure(std::move(r.error()));
    log::debug(LOG_TARGET, "High-resolution face frame extracted: frame=" + std::to_string(i + 1) + "/" + total +
                               ", shot_index=" + std::to_string(k.shot_index) + ", pts=" + std::to_string(k.pts) +
                               ", image=" + fs::path_text(frame));
    images.push_back(frame);
    if (auto r = report(i + 1); !r) return failure(std::move(r.error()));
  }

  std::vector<speakers::FrameFaces> frames;
  {
    auto models = speakers::load_face_models({FACE_PASS_CONFIDENCE, FACE_PASS_DETECTOR_SIZE, 0});
    if (!models) return failure(speakers::face_vec_error_to_app_error(models.error()));
    log::debug(LOG_TARGET, "Face models loaded for high-resolution video frames: total_frames=" + total);
    for (std::size_t k = 0; k < images.size(); ++k) {
      auto found = speakers::detect_faces_in_image(*models, images[k]);
      if (!found) return failure(speakers::face_vec_error_to_app_error(found.error()));
      log::debug(LOG_TARGET, "Face detection completed for keyframe: frame=" + std::to_string(k + 1) + "/" + total +
                                 ", shot_index=" + std::to_string(keyframes[k].shot_index) + ", pts=" +
                                 std::to_string(keyframes[k].pts) + ", faces=" + std::to_string(found->faces.size()) +
                                 ", image=" + fs::path_text(images[k]));
      frames.push_back(std::move(*found));
      if (auto r = report(n + k + 1); !r) return failure(std::move(r.error()));
    }
  }

  std::size_t detected = 0;
  for (const auto& f : frames) detected += f.faces.size();
  auto clusters = speakers::cluster_faces(frames, FACE_PASS_MAX_COSINE_DISTANCE);
  if (!clusters) return failure(speakers::face_cluster_error_text(clusters.error()));
  std::size_t indexed = 0;
  for (const auto& f : frames)
    for (const auto& face : f.faces) indexed += face.cluster_id ? 1 : 0;
  log::debug(LOG_TARGET, "Face clustering completed: detected_faces=" + std::to_string(detected) + ", indexed_faces=" +
                             std::to_string(indexed) + ", discarded_faces=" + std::to_string(detected - indexed) +
                             ", clusters=" + std::to_string(*clusters) +
                             ", max_cosine_distance=" + speakers::float_text(FACE_PASS_MAX_COSINE_DISTANCE));

  auto thumbnails = speakers::plan_face_cluster_thumbnails(frames, images, thumbnail_folder, thumbnail_prefix);
  if (!thumbnails) return failure(speakers::face_vec_error_to_app_error(thumbnails.error()));
  log::debug(LOG_TARGET, "Face cluster thumbnails saved: clusters=" + std::to_string(thumbnails->size()) +
                             ", output_dir=" + fs::path_text(thumbnail_folder));

  VideoFacesResult result;
  result.cluster_count = *clusters;
  for (std::size_t f = 0; f < frames.size(); ++f)
    for (const auto& face : frames[f].faces) {
      const auto box = normalize_face_box(face.box, frames[f].image_width, frames[f].image_height);
      if (!box || !face.cluster_id) continue;
      const auto thumbnail = thumbnails->find(*face.cluster_id);
      if (thumbnail == thumbnails->end())
        return failure(i18n::tr("rust.index.error.face_cluster_thumbnail_missing",
                                {{"cluster_id", std::to_string(*face.cluster_id)}}));
      workspace::VideoFaceOccurrence o;
      o.cluster_id = *face.cluster_id;
      o.thumbnail_path = fs::path_text(thumbnail->second);
      o.embedding = face.embedding;
      o.shot_index = keyframes[f].shot_index;
      o.pts = keyframes[f].pts;
      o.timestamp_ms = keyframes[f].timestamp_ms;
      o.bbox_x = box->x;
      o.bbox_y = box->y;
      o.bbox_w = box->w;
      o.bbox_h = box->h;
      o.detection_score = face.score;
      result.faces.push_back(std::move(o));
    }
  return result;
}

}  // namespace tamrix::indexing
