/*
 * Turns the kit's C calls into work on the two networks. A handle is built from one model file and
 * holds either a detector or a recognizer; the pipeline call takes one of each, decodes the image
 * and leads the detected boxes through landmarks, descriptor and embedding. Results gather in the
 * detector handle, so the caller gets borrowed pointers. Biometric use has to be accepted before a
 * recognizer loads.
 */
#include "platform/embedkit/face_kit.hpp"

#include <atomic>
#include <iostream>
#include <memory>
#include <vector>

#include "platform/embedkit/face_networks.hpp"
#include "support/image.hpp"

namespace {

using tamrix::embedkit::clip_box;
using tamrix::embedkit::CropRect;
using tamrix::embedkit::FaceBox;
using tamrix::embedkit::FaceDetectorNet;
using tamrix::embedkit::FaceRecognizerNet;
using tamrix::embedkit::five_landmarks;
using tamrix::embedkit::read_face_model_file;
using tamrix::embedkit::Tensor;

std::atomic<bool> biometric_use_accepted{false};
// The detector's input is a square of this side at most: a float tensor of 3 x side x side values, which a
// careless size would make gigabytes large.
constexpr std::int32_t MAX_DETECTOR_INPUT_SIZE = 2048;

void say(const std::string& line) { std::cerr << "[embedkit] " << line << '\n'; }

// The values stay in 0..255, because the networks subtract their means on that scale. The flat
// copy relies on the pixels being interleaved by channel and stored row by row, as the tensor is.
Tensor to_tensor(const tamrix::image::RgbImage& image) {
  Tensor t = Tensor::zeros(static_cast<int>(image.height), static_cast<int>(image.width), 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) t.data[i] = image.pixels[i];
  return t;
}

}  // namespace

struct crispembed_face_ctx {
  // A handle from crispembed_face_init has one of these two set; the null one is how the other
  // calls recognise a handle of the wrong kind.
  std::unique_ptr<FaceDetectorNet> detector;
  std::unique_ptr<FaceRecognizerNet> recognizer;
  // What the last pipeline call returned, kept until the next one.
  std::vector<crispembed_face_record> records;
  // Entry i holds the values that records[i].embedding points at, so the two lists are cleared and
  // filled together.
  std::vector<std::vector<float>> embeddings;
};

extern "C" {

crispembed_face_ctx* crispembed_face_init(const char* model_path, std::int32_t /*n_threads*/) {
  if (model_path == nullptr) return nullptr;
  auto file = read_face_model_file(model_path);
  if (!file) {
    say(std::string("cannot run the face model ") + model_path + ": " + file.error());
    return nullptr;
  }
  auto ctx = std::make_unique<crispembed_face_ctx>();
  if (file->role == "recognizer") {
    if (!biometric_use_accepted.load()) {
      say(std::string("face recognition model not loaded, biometric use was not accepted: ") + model_path);
      return nullptr;
    }
    auto net = FaceRecognizerNet::create(std::move(*file));
    if (!net) {
      say(std::string("cannot run the face model ") + model_path + ": " + net.error());
      return nullptr;
    }
    ctx->recognizer = std::move(*net);
  } else {
    // Roles other than recognizer end up here too; create refuses those that are not a detector.
    auto net = FaceDetectorNet::create(std::move(*file));
    if (!net) {
      say(std::string("cannot run the face model ") + model_path + ": " + net.error());
      return nullptr;
    }
    ctx->detector = std::move(*net);
  }
  return ctx.release();
}

std::int32_t crispembed_face_dim(crispembed_face_ctx* ctx) {
  if (ctx == nullptr || ctx->recognizer == nullptr) return 0;
  return ctx->recognizer->dimension();
}

void crispembed_accept_biometric_use() { biometric_use_accepted.store(true); }

const crispembed_face_record* crispembed_face_pipeline(crispembed_face_ctx* detector, crispembed_face_ctx* recognizer,
                                                       const char* image_path, float confidence,
                                                       std::int32_t detector_size, std::int32_t* out_count) {
  if (out_count == nullptr) return nullptr;
  *out_count = -1;
  if (detector == nullptr || detector->detector == nullptr || recognizer == nullptr ||
      recognizer->recognizer == nullptr || image_path == nullptr || detector_size < 0 ||
      detector_size > MAX_DETECTOR_INPUT_SIZE)
    return nullptr;
  auto decoded = tamrix::image::decode_image_file(image_path);
  if (!decoded) {
    say(std::string("cannot decode ") + image_path + ": " + decoded.error());
    return nullptr;
  }
  const Tensor image = to_tensor(*decoded);
  const int size = detector_size == 0 ? detector->detector->default_input_size() : detector_size;
  detector->records.clear();
  detector->embeddings.clear();
  for (const FaceBox& box : detector->detector->detect(image, size, confidence)) {
    const CropRect rect = clip_box(box.x, box.y, box.width, box.height, image.w, image.h);
    // Less than one whole pixel inside the image floors to 0: x = -20 with width 20.5 leaves 0.5,
    // so the box is skipped before anything is cut out.
    if (rect.width <= 0 || rect.height <= 0) continue;
    const auto points = detector->detector->landmarks(image, box);
    const auto descriptor = recognizer->recognizer->describe(image, points);
    // A face the descriptor network cannot see (its aligned square lies outside the image) is no face.
    if (descriptor.empty()) continue;
    auto embedding = recognizer->recognizer->embed(descriptor);
    crispembed_face_record r{};
    // The box is reported as detected, so it can reach past the image edges; clipping applies to
    // the cut-outs.
    r.box[0] = box.x;
    r.box[1] = box.y;
    r.box[2] = box.width;
    r.box[3] = box.height;
    r.score = box.score;
    const auto five = five_landmarks(points);
    std::copy(five.begin(), five.end(), r.landmarks);
    detector->embeddings.push_back(std::move(embedding));
    detector->records.push_back(r);
  }
  // The pointers are set once both lists are complete. Index i matches in both because the two
  // pushes happen together, after the last continue.
  for (std::size_t i = 0; i < detector->records.size(); ++i) {
    detector->records[i].embedding = detector->embeddings[i].data();
    detector->records[i].embedding_length = static_cast<std::int32_t>(detector->embeddings[i].size());
  }
  *out_count = static_cast<std::int32_t>(detector->records.size());
  // Null together with a count of 0 means no face; failures leave the count at -1.
  return detector->records.empty() ? nullptr : detector->records.data();
}

void crispembed_face_free(crispembed_face_ctx* ctx) { delete ctx; }
}
