// Faces of a video's frames: the two face models loaded once for a pass, the faces of each frame image
// found and embedded, the faces of all frames grouped into people (face_cluster.hpp), and one square
// thumbnail drawn per cluster.
//
// Failures are FaceVecError values, each a message key of "rust.face_vec.error." with its named
// arguments, translated by face_vec_error_to_app_error when the caller reports them.
//
// Thread-safety: FaceModels belong to one pass on one thread; the functions keep no state.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "i18n/messages.hpp"
#include "speakers/native_face.hpp"
#include "support/result.hpp"

namespace tamrix::speakers {

inline constexpr std::string_view FACE_DETECTOR_MODEL_FILE = "scrfd-det-10g.gguf";
inline constexpr std::string_view FACE_RECOGNIZER_MODEL_FILE = "auraface-v1-f16.gguf";
inline constexpr std::uint32_t FACE_THUMBNAIL_SIZE = 224;

struct FaceVecError {
  std::string kind;  // the key's last part, e.g. "image_not_found"
  std::vector<i18n::MessageArg> args;
};
std::string face_vec_error_to_app_error(const FaceVecError& error);

template <class T>
using FaceResult = std::expected<T, FaceVecError>;

struct FaceOptions {
  float confidence_threshold = 0.5F;
  std::int32_t detector_size = 640;
  std::int32_t threads = 0;
};

struct FaceModels {
  FaceRecognizer recognizer;
  FaceDetector detector;
  FaceOptions options;
};

struct DetectedFace {
  std::vector<float> embedding;  // as the recognizer returned it
  std::optional<std::uint32_t> cluster_id;
  std::array<float, 4> box{};  // left, top, width, height in pixels of the frame image
  std::array<float, 10> landmarks{};
  float score = 0;
};

struct FrameFaces {
  std::vector<DetectedFace> faces;
  std::uint32_t embedding_dimension = 0;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
};

// Checks the options, finds both model files (TAMRIX_SCRFD_MODEL and TAMRIX_AURAFACE_MODEL name them
// directly), loads the detector, accepts biometric use and loads the recognizer.
FaceResult<FaceModels> load_face_models(const FaceOptions& options);
FaceResult<FrameFaces> detect_faces_in_image(FaceModels& models, const std::filesystem::path& image);

// "<prefix>-cluster-<id, four digits at least>.png"
std::string face_cluster_thumbnail_name(std::string_view prefix, std::uint32_t cluster_id);
// Replaces the prefix's thumbnails in the folder with one 224 x 224 PNG per cluster, cut around the
// cluster's best-scoring face; `images` are the frames' image files, in the frames' order.
FaceResult<std::map<std::uint32_t, std::filesystem::path>> plan_face_cluster_thumbnails(
    const std::vector<FrameFaces>& frames, const std::vector<std::filesystem::path>& images,
    const std::filesystem::path& folder, std::string_view prefix);

// A float as it is shown in messages: the shortest text that reads back to the same value.
std::string float_text(float value);

}  // namespace tamrix::speakers
