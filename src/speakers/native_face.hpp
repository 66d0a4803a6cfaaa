// The program's one way into the embedding kit's face calls: a face detector and a face recognizer as
// owners of their handles, and the detection-and-embedding pipeline over one image file. Inputs are
// checked before each call, what the kit returns is checked and copied into memory the program owns,
// and every failure is a NativeEmbeddingError with its fixed English text.
//
// Thread-safety: an owner is used by one caller at a time; different owners may run at once.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/embedkit/face_kit.hpp"
#include "speakers/native_embedding.hpp"

namespace tamrix::speakers {

class FaceDetector {
 public:
  explicit FaceDetector(crispembed_face_ctx* handle) : handle_(handle) {}
  crispembed_face_ctx* handle() const { return handle_.get(); }

 private:
  NativeHandle<crispembed_face_ctx, crispembed_face_free> handle_;
};

class FaceRecognizer {
 public:
  FaceRecognizer(crispembed_face_ctx* handle, std::uint32_t dimension) : dimension(dimension), handle_(handle) {}
  crispembed_face_ctx* handle() const { return handle_.get(); }
  std::uint32_t dimension;  // as reported at load, above 0

 private:
  NativeHandle<crispembed_face_ctx, crispembed_face_free> handle_;
};

// One face as the pipeline found it, in the kit's order.
struct PipelineFace {
  std::array<float, 4> box{};  // left, top, width, height in pixels of the image
  float score = 0;
  std::array<float, 10> landmarks{};  // five points, x then y
  std::vector<float> embedding;
};

NativeResult<FaceDetector> load_face_detector(const std::filesystem::path& model, std::int32_t threads);
NativeResult<FaceRecognizer> load_face_recognizer(const std::filesystem::path& model, std::int32_t threads);
// The confidence must be finite and within 0..1; the detector size 0 (the model's own) or more.
std::optional<NativeEmbeddingError> check_face_pipeline_options(float confidence, std::int32_t detector_size);
NativeResult<std::vector<PipelineFace>> run_face_pipeline(FaceDetector& detector, FaceRecognizer& recognizer,
                                                          const std::filesystem::path& image, float confidence,
                                                          std::int32_t detector_size);

}  // namespace tamrix::speakers
