// The kit's face networks against the same trained networks run by their package's own JavaScript on the
// same two photos (reference numbers made at build time by face_reference.cjs) step by step, the kit's
// pipeline call against the networks, and the face calls' contract: roles, dimensions, the
// biometric-use gate and failures.
#include "platform/embedkit/face_kit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/embedkit/face_networks.hpp"
#include "support/image.hpp"

namespace tamrix::embedkit {
namespace {

const std::filesystem::path RESOURCES = TAMRIX_TEST_EMBED_RESOURCES;
const std::filesystem::path PHOTOS = TAMRIX_TEST_FACE_PHOTOS;
const std::filesystem::path DETECTOR = RESOURCES / "scrfd-det-10g.gguf";
const std::filesystem::path RECOGNIZER = RESOURCES / "auraface-v1-f16.gguf";

struct Handles {
  crispembed_face_ctx* detector = nullptr;
  crispembed_face_ctx* recognizer = nullptr;
  ~Handles() {
    crispembed_face_free(detector);
    crispembed_face_free(recognizer);
  }
};

double cosine_distance(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return 1.0 - dot / std::sqrt(aa * bb);
}

double distance(const float* a, const std::vector<double>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < b.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}

// First, so that a run of the whole binary meets the gate before any test accepts biometric use.
TEST(FaceKit, RolesDimensionsAndTheBiometricGate) {
  // Descriptors are biometric data: no recognizer before the process accepted their use.
  EXPECT_EQ(crispembed_face_init(RECOGNIZER.c_str(), 0), nullptr);
  crispembed_accept_biometric_use();
  Handles h;
  h.detector = crispembed_face_init(DETECTOR.c_str(), 0);
  h.recognizer = crispembed_face_init(RECOGNIZER.c_str(), 0);
  ASSERT_TRUE(h.detector && h.recognizer);
  EXPECT_EQ(crispembed_face_dim(h.detector), 0);
  EXPECT_EQ(crispembed_face_dim(h.recognizer), 512);

  // A file of another kind, a missing file: no handle.
  const auto text_model = RESOURCES / "multilingual-e5-small-q8_0.gguf";
  EXPECT_EQ(crispembed_face_init(text_model.c_str(), 0), nullptr);
  EXPECT_EQ(crispembed_face_init((RESOURCES / "missing.gguf").c_str(), 0), nullptr);

  // An image that cannot be read, handles swapped: a negative count.
  std::int32_t count = 0;
  EXPECT_EQ(crispembed_face_pipeline(h.detector, h.recognizer, (PHOTOS / "missing.png").c_str(), 0.5F, 0, &count),
            nullptr);
  EXPECT_LT(count, 0);
  count = 0;
  EXPECT_EQ(crispembed_face_pipeline(h.recognizer, h.detector, (PHOTOS / "camera.png").c_str(), 0.5F, 0, &count),
            nullptr);
  EXPECT_LT(count, 0);
  count = 0;
  EXPECT_EQ(crispembed_face_pipeline(h.detector, h.recognizer, (PHOTOS / "camera.png").c_str(), 0.5F, 1 << 20, &count),
            nullptr);
  EXPECT_LT(count, 0);  // a detector input no memory could hold
  // Nothing scores above a confidence of 1: no face, no error.
  count = -1;
  EXPECT_EQ(crispembed_face_pipeline(h.detector, h.recognizer, (PHOTOS / "camera.png").c_str(), 1.0F, 320, &count),
            nullptr);
  EXPECT_EQ(count, 0);
}

TEST(FaceNetworks, MatchTheReferenceJavaScriptOnBothPhotos) {
  std::ifstream in(TAMRIX_TEST_FACE_REFERENCE);
  ASSERT_TRUE(in) << "reference numbers missing";
  const auto reference = nlohmann::json::parse(in);
  ASSERT_EQ(reference.size(), 2u);
  auto detector = FaceDetectorNet::create(*read_face_model_file(DETECTOR));
  auto recognizer = FaceRecognizerNet::create(*read_face_model_file(RECOGNIZER));
  ASSERT_TRUE(detector && recognizer);

  Handles h;
  h.detector = crispembed_face_init(DETECTOR.c_str(), 0);
  crispembed_accept_biometric_use();
  h.recognizer = crispembed_face_init(RECOGNIZER.c_str(), 0);
  ASSERT_TRUE(h.detector && h.recognizer);

  std::vector<std::vector<float>> embeddings;
  const char* photos[] = {"astronaut.png", "camera.png"};
  for (std::size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(photos[p]);
    const auto& expected = reference[p];
    ASSERT_EQ(expected.size(), 1u);  // one face in each photo
    const auto& e = expected[0];
    auto decoded = image::decode_image_file(PHOTOS / photos[p]);
    ASSERT_TRUE(decoded);
    Tensor img = Tensor::zeros(static_cast<int>(decoded->height), static_cast<int>(decoded->width), 3);
    for (std::size_t i = 0; i < decoded->pixels.size(); ++i) img.data[i] = decoded->pixels[i];

    // The networks, step by step, against the package's own run.
    const auto boxes = (*detector)->detect(img, 640, 0.5F);
    ASSERT_EQ(boxes.size(), 1u);
    const float got_box[] = {boxes[0].x, boxes[0].y, boxes[0].width, boxes[0].height};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got_box[i], e["box"][i].get<double>(), 0.05) << "box " << i;
    EXPECT_NEAR(boxes[0].score, e["score"].get<double>(), 1e-4);
    const auto points = (*detector)->landmarks(img, boxes[0]);
    for (int i = 0; i < 136; ++i) EXPECT_NEAR(points[i], e["landmarks"][i].get<double>(), 0.05) << "landmark " << i;
    const auto descriptor = (*recognizer)->describe(img, points);
    const auto want = e["descriptor"].get<std::vector<double>>();
    ASSERT_EQ(descriptor.size(), want.size());
    EXPECT_LT(distance(descriptor.data(), want), 1e-3);

    // The kit's call hands out the same face, its five landmarks and the kernel embedding.
    std::int32_t count = -1;
    const auto* faces =
        crispembed_face_pipeline(h.detector, h.recognizer, (PHOTOS / photos[p]).c_str(), 0.5F, 640, &count);
    ASSERT_EQ(count, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(faces[0].box[i], got_box[i]);
    const auto five = five_landmarks(points);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(faces[0].landmarks[i], five[i]);
    ASSERT_EQ(faces[0].embedding_length, 512);
    const auto embedding = (*recognizer)->embed(descriptor);
    EXPECT_TRUE(std::equal(embedding.begin(), embedding.end(), faces[0].embedding));
    std::vector<float> want_f(want.begin(), want.end());
    EXPECT_LT(cosine_distance(embedding, (*recognizer)->embed(want_f)), 0.01);
    embeddings.push_back(embedding);
  }
  // Two different people are far apart: more than the 0.5 under which the program groups faces.
  EXPECT_GT(cosine_distance(embeddings[0], embeddings[1]), 0.5);
}

}  // namespace
}  // namespace tamrix::embedkit
