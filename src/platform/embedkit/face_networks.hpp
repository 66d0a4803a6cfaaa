// The embedding kit's face networks, run with our own tensor code on trained weights converted from the
// TF.js release of a small face detector, a 68-point landmark network and a 128-value face descriptor
// network (tools/embedkit/convert_face_weights.py writes them into the kit's two GGUF model files).
//
// How a face is found and described, per image:
//   1. Detection: the image is padded to a square at its bottom or right, resized to the detector's input
//      size and run through a depthwise-separable YOLO-style network; each of the grid's cells proposes
//      five anchored boxes with a score, kept above the threshold and thinned by non-maximum suppression.
//   2. Landmarks: each face's box, clipped to the image, is cut out, centred in a square, resized to 112
//      and run through the landmark network: 68 points back in image pixels.
//   3. Alignment: a square around the eyes and the mouth, sized by their distances, is cut out of the
//      image, centred in a square, resized to 150 and run through the descriptor network: 128 values.
//   4. Embedding: the descriptor network was trained so that one person's faces lie within a Euclidean
//      distance of about 0.6, while the program compares faces by cosine distance (at most 0.5 for one
//      person). The 512 values handed out are random Fourier features of a Gaussian kernel over the
//      descriptor (a fixed projection and phase made with the model file): the cosine of two embeddings
//      approximates exp(-|d1 - d2|^2 / (2 sigma^2)), with sigma putting the distance 0.6 at 0.5.
// The five landmarks reported are the two eye centres, the nose tip and the two mouth corners.
//
// Thread-safety: a loaded model is read-only; calls on one model may run at once.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/embedkit/face_tensor.hpp"
#include "support/result.hpp"

namespace tamrix::embedkit {

inline constexpr int LANDMARK_INPUT_SIZE = 112;
inline constexpr int DESCRIPTOR_INPUT_SIZE = 150;

// One tensor of a model file: its TF shape and values.
struct Weight {
  std::vector<std::int64_t> shape;
  std::vector<float> values;
};

// A model file read whole: its tensors by name and the metadata the networks need.
struct FaceModelFile {
  std::string role;  // "detector" or "recognizer"
  std::map<std::string, Weight> weights;
  std::map<std::string, std::vector<float>> floats;  // float and float-array metadata, by key without the prefix
  std::map<std::string, std::int32_t> ints;
};

// Fails with a plain reason when the file is no GGUF file, or a GGUF of another architecture.
Result<FaceModelFile> read_face_model_file(const std::filesystem::path& file);

struct FaceBox {
  float x = 0, y = 0, width = 0, height = 0;  // pixels of the image
  float score = 0;
};

class FaceDetectorNet {
 public:
  // Fails when a tensor is missing or has another shape.
  static Result<std::unique_ptr<FaceDetectorNet>> create(FaceModelFile file);
  int default_input_size() const { return default_input_size_; }
  // The image as height x width x 3 floats of 0..255.
  std::vector<FaceBox> detect(const Tensor& image, int input_size, float threshold) const;
  // 68 points (x, y) in image pixels for the face in `box`.
  std::array<float, 136> landmarks(const Tensor& image, const FaceBox& box) const;

 private:
  FaceDetectorNet() = default;
  Tensor run_detector(const Tensor& input) const;
  const std::vector<float>& w(const std::string& name) const;

  std::map<std::string, Weight> weights_;
  std::vector<float> mean_rgb_, landmark_mean_rgb_, anchors_;
  float iou_threshold_ = 0.4F;
  int default_input_size_ = 416;
};

class FaceRecognizerNet {
 public:
  static Result<std::unique_ptr<FaceRecognizerNet>> create(FaceModelFile file);
  // Of the embedding, not of the descriptor.
  int dimension() const { return dimension_; }
  // The 128-value descriptor of the face whose 68 landmarks are given, from the aligned square around
  // them; empty when that square lies outside the image.
  std::vector<float> describe(const Tensor& image, const std::array<float, 136>& landmarks) const;
  // The descriptor of an already cut-out face.
  std::vector<float> describe_crop(const Tensor& face) const;
  // The kernel embedding of a descriptor.
  std::vector<float> embed(const std::vector<float>& descriptor) const;

 private:
  FaceRecognizerNet() = default;
  const std::vector<float>& w(const std::string& name) const;
  Tensor conv_layer(const Tensor& x, const std::string& prefix, int stride, bool with_relu, Padding padding) const;
  Tensor residual(const Tensor& x, const std::string& prefix, bool down) const;

  std::map<std::string, Weight> weights_;
  std::vector<float> mean_rgb_;
  int descriptor_size_ = 128;
  int dimension_ = 512;
};

// Integer crop rectangle of a float box clipped to the image (floored), as the networks cut faces.
struct CropRect {
  int x = 0, y = 0, width = 0, height = 0;
};
CropRect clip_box(float x, float y, float width, float height, int image_width, int image_height);
Tensor crop(const Tensor& image, const CropRect& rect);
// The square the descriptor network looks at, from the eye and mouth centres of the 68 landmarks.
CropRect aligned_face_rect(const std::array<float, 136>& landmarks, int image_width, int image_height);
// Eye centres, nose tip, mouth corners: ten values, x then y.
std::array<float, 10> five_landmarks(const std::array<float, 136>& landmarks);

}  // namespace tamrix::embedkit
