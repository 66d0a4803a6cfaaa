/*
 * Loads the face detector and recognizer and runs both over one image file. A model's reported
 * dimension decides which role it may take: 0 for a detector, above 0 for a recognizer. The
 * recognizer keeps that number, and each face vector of a later run must have exactly that length.
 * The pipeline copies the kit's records into PipelineFace values and returns either all of them or
 * an error.
 */
#include "speakers/native_face.hpp"

#include <cmath>
#include <utility>

#include "platform/embedkit/face_kit.hpp"

namespace tamrix::speakers {

namespace {

using Kind = NativeEmbeddingError::Kind;

std::unexpected<NativeEmbeddingError> face_failure(Kind kind, std::string what = {}, std::filesystem::path path = {},
                                                   std::int64_t dimension = 0) {
  return native_failure(kind, std::move(what), std::move(path), dimension);
}

// The checks and the call both face loaders share; the caller checks the reported dimension.
NativeResult<crispembed_face_ctx*> init_face_model(const std::filesystem::path& model, std::int32_t threads,
                                                   const std::string& path_label, const std::string& what) {
  // The thread count comes before the file here, so a call with both wrong reports the thread
  // message, not ModelNotFound.
  if (auto bad = check_thread_count(threads)) return std::unexpected(*bad);
  if (!is_native_input_file(model)) return face_failure(Kind::ModelNotFound, {}, model);
  auto c_path = path_to_c_string(model, path_label);
  if (!c_path) return std::unexpected(c_path.error());
  crispembed_face_ctx* handle = crispembed_face_init(c_path->c_str(), threads);
  if (handle == nullptr) return face_failure(Kind::LoadFailed, what, model);
  return handle;
}

}  // namespace

NativeResult<FaceDetector> load_face_detector(const std::filesystem::path& model, std::int32_t threads) {
  auto handle = init_face_model(model, threads, "face detector model path", "face detector");
  if (!handle) return std::unexpected(handle.error());
  // A model that reports 512, for instance, produces vectors and is refused here as a detector,
  // with 512 in the error. The handle has no owner yet, so it is freed by hand before returning.
  if (const std::int32_t dim = crispembed_face_dim(*handle); dim != 0) {
    crispembed_face_free(*handle);
    return face_failure(Kind::DimensionMismatch, "face detector", model, dim);
  }
  return FaceDetector(*handle);
}

NativeResult<FaceRecognizer> load_face_recognizer(const std::filesystem::path& model, std::int32_t threads) {
  auto handle = init_face_model(model, threads, "face recognition model path", "face recognition");
  if (!handle) return std::unexpected(handle.error());
  const std::int32_t dim = crispembed_face_dim(*handle);
  if (dim <= 0) {
    crispembed_face_free(*handle);
    return face_failure(Kind::DimensionMismatch, "face recognition", model, dim);
  }
  // The cast keeps the value because zero and negative dimensions were refused above.
  return FaceRecognizer(*handle, static_cast<std::uint32_t>(dim));
}

// The finite test is what stops NaN, since both range comparisons are false for it. The limits
// themselves pass: 0, 1 and a detector size of 0 are accepted.
std::optional<NativeEmbeddingError> check_face_pipeline_options(float confidence, std::int32_t detector_size) {
  if (!std::isfinite(confidence) || confidence < 0.0F || confidence > 1.0F)
    return NativeEmbeddingError{Kind::Message, "face confidence threshold must be between 0 and 1", {}, 0, {}};
  if (detector_size < 0)
    return NativeEmbeddingError{
        Kind::Message, "face detector size must be zero (model default) or positive", {}, 0, {}};
  return std::nullopt;
}

NativeResult<std::vector<PipelineFace>> run_face_pipeline(FaceDetector& detector, FaceRecognizer& recognizer,
                                                          const std::filesystem::path& image, float confidence,
                                                          std::int32_t detector_size) {
  if (auto bad = check_face_pipeline_options(confidence, detector_size)) return std::unexpected(*bad);
  if (!is_native_input_file(image)) return face_failure(Kind::ImageNotFound, {}, image);
  auto c_path = path_to_c_string(image, "image path");
  if (!c_path) return std::unexpected(c_path.error());
  std::int32_t count = 0;
  const crispembed_face_record* records = crispembed_face_pipeline(detector.handle(), recognizer.handle(),
                                                                   c_path->c_str(), confidence, detector_size, &count);
  // Null records with a count of 0 mean no faces and give an empty result, not an error. A
  // negative count has to be stopped here, as the cast in reserve would turn it into a huge size.
  if (count < 0 || (records == nullptr && count != 0))
    return face_failure(Kind::InferenceFailed, "face detection and embedding");
  std::vector<PipelineFace> faces;
  faces.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const crispembed_face_record& r = records[i];
    auto embedding = copy_native_embedding(r.embedding, r.embedding_length,
                                           static_cast<std::int32_t>(recognizer.dimension), "face embedding");
    // One bad vector fails the whole image; the faces already copied are dropped, so a caller
    // never gets a partial list.
    if (!embedding) return std::unexpected(embedding.error());
    PipelineFace f;
    std::copy(std::begin(r.box), std::end(r.box), f.box.begin());
    f.score = r.score;
    std::copy(std::begin(r.landmarks), std::end(r.landmarks), f.landmarks.begin());
    f.embedding = std::move(*embedding);
    faces.push_back(std::move(f));
  }
  return faces;
}

}  // namespace tamrix::speakers
