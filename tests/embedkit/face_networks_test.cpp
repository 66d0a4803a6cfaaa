// The kit's face networks against the same trained networks run by their package's own JavaScript on the
// same two photos (reference numbers made at build time by face_reference.cjs), and the face calls'
// contract: roles, dimensions, the biometric-use gate and failures.
#include "platform/embedkit/face_kit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/embedkit/face_networks.hpp"

namespace tamrix::embedkit {
namespace {

const std::filesystem::path RESOURCES = TAMRIX_TEST_EMBED_RESOURCES;
const std::filesystem::path PHOTOS = TAMRIX_TEST_FACE_PHOTOS;
const std::string DETECTOR = (RESOURCES / "scrfd-det-10g.gguf").string();
const std::string RECOGNIZER = (RESOURCES / "auraface-v1-f16.gguf").string();

struct Handles {
  crispembed_face_ctx* detector = nullptr;
  crispembed_face_ctx* recognizer = nullptr;
  ~Handles() {
    crispembed_face_free(detector);
    crispembed_face_free(recognizer);
  }
};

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
  EXPECT_EQ(crispembed_face_dim(h.recognizer), 128);

  // A file of another kind, a missing file: no handle.
  const auto text_model = RESOURCES / "multilingual-e5-small-q8_0.gguf";
  EXPECT_EQ(crispembed_face_init(text_model.c_str(), 0), nullptr);
  EXPECT_EQ(crispembed_face_init((RESOURCES / "missing.gguf").c_str(), 0), nullptr);

  // An image that cannot be read, handles swapped: a negative count.
  std::int32_t count = 0;
  EXPECT_EQ(crispembed_face_pipeline(h.detector, h.recognizer, (PHOTOS / "missing.png").c_str(), 0.5F, 0, &count), nullptr);
  EXPECT_LT(count, 0);
  count = 0;
  EXPECT_EQ(crispembed_face_pipeline(h.recognizer, h.detector, (PHOTOS / "camera.png").c_str(), 0.5F, 0, &count), nullptr);
  EXPECT_LT(count, 0);
  // Nothing scores above a confidence of 1: no face, no error.
  count = -1;
  EXPECT_EQ(crispembed_face_pipeline(h.detector, h.recognizer, (PHOTOS / "camera.png").c_str(), 1.0F, 320, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(FaceNetworks, MatchTheReferenceJavaScriptOnBothPhotos) {
  std::ifstream in(TAMRIX_TEST_FACE_REFERENCE);
  ASSERT_TRUE(in) << "reference numbers missing";
  const auto reference = nlohmann::json::parse(in);
  ASSERT_EQ(reference.size(), 2u);

  Handles h;
  h.detector = crispembed_face_init(DETECTOR.c_str(), 0);
  crispembed_accept_biometric_use();
  h.recognizer = crispembed_face_init(RECOGNIZER.c_str(), 0);
  ASSERT_TRUE(h.detector && h.recognizer);

  std::vector<std::vector<float>> descriptors;
  const char* photos[] = {"astronaut.png", "camera.png"};
  for (std::size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(photos[p]);
    std::int32_t count = -1;
    const auto* faces = crispembed_face_pipeline(h.detector, h.recognizer, (PHOTOS / photos[p]).c_str(), 0.5F, 640, &count);
    const auto& expected = reference[p];
    ASSERT_EQ(count, static_cast<std::int32_t>(expected.size()));
    ASSERT_EQ(count, 1);  // one face in each photo
    const auto& e = expected[0];
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(faces[0].box[i], e["box"][i].get<double>(), 1.0) << "box " << i;
    EXPECT_NEAR(faces[0].score, e["score"].get<double>(), 0.01);
    std::array<float, 136> points{};
    for (int i = 0; i < 136; ++i) points[i] = e["landmarks"][i].get<float>();
    const auto five = five_landmarks(points);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(faces[0].landmarks[i], five[i], 1.5) << "landmark " << i;
    ASSERT_EQ(faces[0].embedding_length, 128);
    EXPECT_LT(distance(faces[0].embedding, e["descriptor"].get<std::vector<double>>()), 0.02);
    descriptors.emplace_back(faces[0].embedding, faces[0].embedding + 128);
  }
  // Two different people are far apart for this network (it was trained to keep one person under 0.6).
  std::vector<double> other(descriptors[1].begin(), descriptors[1].end());
  EXPECT_GT(distance(descriptors[0].data(), other), 0.6);
}

}  // namespace
}  // namespace tamrix::embedkit
