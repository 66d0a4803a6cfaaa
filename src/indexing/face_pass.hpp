// The high-resolution face pass: the faces of one video's keyframes, found, embedded, clustered into
// people and given one thumbnail per cluster, ready for the face store.
//
// Every keyframe is extracted again from the source video with its longer side at 640 pixels (much
// larger than the frames scene detection works on, so that small faces are found) into a private
// folder made for the run; only then are the face models loaded, once, and run on every frame. Progress
// is (done, total) with total twice the number of keyframes: one step per extracted frame, one per
// searched frame; a sink that refuses (pause, abort) ends the pass with its text. The frame folder and
// the models are gone when the pass returns, whatever the outcome; the thumbnails stay in the caller's
// folder under the caller's prefix, replacing that prefix's earlier ones.
//
// Thread-safety: one call works on one video and keeps nothing; it blocks on ffmpeg and the models.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "workspace/face_store.hpp"

namespace tamrix::indexing {

inline constexpr float FACE_PASS_CONFIDENCE = 0.5F;
inline constexpr std::int32_t FACE_PASS_DETECTOR_SIZE = 640;
inline constexpr float FACE_PASS_MAX_COSINE_DISTANCE = 0.5F;

// pts in microseconds from the start of the video stream, as scene vectorisation stores it.
using workspace::VideoFaceKeyframe;

struct VideoFacesResult {
  std::vector<workspace::VideoFaceOccurrence> faces;
  std::uint32_t cluster_count = 0;
};

using FaceProgressSink = std::function<Status(std::uint64_t done, std::uint64_t total)>;

Result<VideoFacesResult> index_video_faces_hires(const std::vector<VideoFaceKeyframe>& keyframes,
                                                 const std::filesystem::path& ffmpeg,
                                                 const std::filesystem::path& video,
                                                 const std::filesystem::path& thumbnail_folder,
                                                 const std::string& thumbnail_prefix, const FaceProgressSink& progress);

// The box clipped to the image and divided by its size, or nothing when it is empty or not finite.
struct NormalizedFaceBox {
  double x = 0, y = 0, w = 0, h = 0;
};
std::optional<NormalizedFaceBox> normalize_face_box(const std::array<float, 4>& box, std::uint32_t width,
                                                    std::uint32_t height);

// "frame-<position, five digits>-<pts clamped to 0, twelve digits>.png"
std::string face_frame_file_name(std::size_t position, std::int64_t pts);

}  // namespace tamrix::indexing
