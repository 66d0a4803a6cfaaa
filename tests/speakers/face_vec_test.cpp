// The face operations: the checked kit wrappers on the real face models, detection on a real photo,
// clustering rules on hand-made faces, and cluster thumbnails written and read back.
#include "speakers/face_vec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/embedkit/face_kit.hpp"
#include "speakers/face_cluster.hpp"
#include "support/fs.hpp"
#include "support/image.hpp"
#include "testing/temp_folder.hpp"

namespace tamrix::speakers {
namespace {

// The model and photo folders come from compile definitions, so these tests need the real files in
// place.
const std::filesystem::path RESOURCES = TAMRIX_TEST_EMBED_RESOURCES;
const std::filesystem::path DETECTOR = RESOURCES / "scrfd-det-10g.gguf";
const std::filesystem::path RECOGNIZER = RESOURCES / "auraface-v1-f16.gguf";
const std::filesystem::path PHOTOS = TAMRIX_TEST_FACE_PHOTOS;

// A box is left, top, width and height. The default covers 20 x 20 of the 100 x 100 frame below,
// or 4 %, well above the size at which clustering ignores a face.
DetectedFace face(std::vector<float> embedding, std::array<float, 4> box = {10, 10, 20, 20}, float score = 0.9F) {
  DetectedFace f;
  f.embedding = std::move(embedding);
  f.box = box;
  f.score = score;
  return f;
}

FrameFaces frame(std::vector<DetectedFace> faces, std::uint32_t w = 100, std::uint32_t h = 100) {
  FrameFaces f;
  f.faces = std::move(faces);
  f.image_width = w;
  f.image_height = h;
  return f;
}

// Lists the ids frame by frame and, within a frame, in face order, so an expected list can be read
// against the input directly.
std::vector<std::optional<std::uint32_t>> ids(const std::vector<FrameFaces>& frames) {
  std::vector<std::optional<std::uint32_t>> out;
  for (const auto& f : frames)
    for (const auto& x : f.faces) out.push_back(x.cluster_id);
  return out;
}

TEST(FaceClustering, GroupsFacesOfDifferentFramesIntoPeopleOfThreeOrMore) {
  const std::vector<float> a{1, 0, 0}, b{0, 1, 0};
  // Frame 0 holds both people; a third person appears twice only; frames 3 and 4 complete both.
  std::vector<FrameFaces> frames = {frame({face(b), face(a)}), frame({face(a), face({0, 0, 1})}),
                                    frame({face({0, 0.1F, 1})}), frame({face(b)}), frame({face(a), face(b)})};
  // Here a and b are at cosine distance 1, above the 0.5 threshold, and each appears in three
  // frames. The third person's two faces are nearly identical, but two are too few, so they get no
  // id.
  auto n = cluster_faces(frames, 0.5F);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  // Ids follow each cluster's first face (frame 0, face 0 is b), not the order of merging.
  using Ids = std::vector<std::optional<std::uint32_t>>;
  EXPECT_EQ(ids(frames), (Ids{0, 1, 1, std::nullopt, std::nullopt, 0, 1, 0}));

  // Two faces of one frame never share a cluster, even at distance 0.
  std::vector<FrameFaces> same = {frame({face(a), face(a), face(a)})};
  // 2 is the largest possible cosine distance, so the threshold cannot keep these faces apart.
  // Only the same-frame rule does, leaving three groups of one and no cluster.
  EXPECT_EQ(*cluster_faces(same, 2.0F), 0u);

  // Size share: 0.2 % stays out, 0.3 % takes part; a box wholly outside has none.
  auto with_box = [&](std::array<float, 4> box) {
    // The other two faces match the first and have the default box, so the first face alone
    // decides whether the group reaches three.
    return std::vector<FrameFaces>{frame({face(a, box)}), frame({face(a)}), frame({face(a)})};
  };
  // 2 x 10 is 20 of 10000 pixels, or 0.2 %. Without this face only two remain, so they lose their
  // cluster as well.
  auto small = with_box({0, 0, 2, 10});
  ASSERT_TRUE(cluster_faces(small, 0.5F));
  EXPECT_EQ(ids(small), (Ids{std::nullopt, std::nullopt, std::nullopt}));
  // 3 x 10 is 30 of 10000 pixels, or 0.3 %, enough to be the third face.
  auto enough = with_box({0, 0, 3, 10});
  EXPECT_EQ(*cluster_faces(enough, 0.5F), 1u);
  // The box starts at 200 in a frame 100 wide, so the part of it inside the frame is empty,
  // although its own area is large.
  auto outside = with_box({200, 200, 50, 50});
  EXPECT_EQ(*cluster_faces(outside, 0.5F), 0u);
}

TEST(FaceClustering, RefusesBadInputAndClearsEveryClusterFirst) {
  struct Case {
    std::vector<FrameFaces> frames;
    float threshold;
    std::string text;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The number in an embedding error counts faces across all frames from 0, so the only face of
  // the second frame is 1. The first embedding sets the dimension the later ones must have.
  const std::vector<Case> cases = {
      {{frame({face({1, 0})})}, 2.5F, "Face cluster cosine distance threshold must be between 0 and 2: 2.5"},
      {{frame({face({1, 0})})}, -0.1F, "Face cluster cosine distance threshold must be between 0 and 2: -0.1"},
      {{frame({face({1, 0})})}, nan, "Face cluster cosine distance threshold must be between 0 and 2: NaN"},
      {{frame({face({1, 0})}), frame({face({0, 0})})}, 0.5F, "Face embedding 1 is a zero vector"},
      {{frame({face({1, 0})}), frame({face({1, 0, 0})})}, 0.5F, "Face embedding 1 has 3 dimensions; expected 2"},
      {{frame({face({1, nan})})}, 0.5F, "Face embedding 0 contains non-finite values"},
      {{frame({face({})})}, 0.5F, "Face embedding 0 is empty"},
  };
  // Copied on purpose: the cases are const, and both the line below and the clustering change the
  // frames.
  for (auto c : cases) {
    // A leftover id must be gone even when the call is refused, so ids from an earlier run cannot
    // be taken for a new result.
    c.frames.front().faces.front().cluster_id = 7;
    auto n = cluster_faces(c.frames, c.threshold);
    ASSERT_FALSE(n) << c.text;
    EXPECT_EQ(face_cluster_error_text(n.error()), c.text);
    EXPECT_FALSE(c.frames.front().faces.front().cluster_id);
  }
}

TEST(NativeFace, ChecksInputsAndWhatTheKitReports) {
  // The check returns an error or nothing, so false means accepted. Both ends of the range, 0 and
  // 1, are allowed, and a detector size of 0 picks the model's default.
  EXPECT_FALSE(check_face_pipeline_options(1.0F, 0));
  EXPECT_FALSE(check_face_pipeline_options(0.0F, 640));
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), 1.01F, -0.01F})
    EXPECT_EQ(native_embedding_error_text(*check_face_pipeline_options(bad, 0)),
              "face confidence threshold must be between 0 and 1");
  EXPECT_EQ(native_embedding_error_text(*check_face_pipeline_options(0.5F, -1)),
            "face detector size must be zero (model default) or positive");

  // The thread count is refused before the model path is looked at.
  EXPECT_EQ(native_embedding_error_text(load_face_detector("/nowhere.gguf", -1).error()),
            "thread count must be zero (automatic) or positive");
  EXPECT_EQ(native_embedding_error_text(load_face_detector("/nowhere.gguf", 0).error()),
            "model file not found: /nowhere.gguf");
  // Each model loaded in the other's place reports the dimension it has.
  crispembed_accept_biometric_use();
  EXPECT_EQ(native_embedding_error_text(load_face_detector(RECOGNIZER, 0).error()),
            "expected face detector model at " + RECOGNIZER.string() + ", reported dimension 512");
  EXPECT_EQ(native_embedding_error_text(load_face_recognizer(DETECTOR, 0).error()),
            "expected face recognition model at " + DETECTOR.string() + ", reported dimension 0");
  // A text model is no face model at all, so it fails while loading, before any dimension is
  // compared.
  const auto text_model = RESOURCES / "multilingual-e5-small-q8_0.gguf";
  EXPECT_EQ(native_embedding_error_text(load_face_recognizer(text_model, 0).error()),
            "failed to load face recognition model: " + text_model.string());

  auto detector = load_face_detector(DETECTOR, 0);
  auto recognizer = load_face_recognizer(RECOGNIZER, 0);
  ASSERT_TRUE(detector && recognizer);
  EXPECT_EQ(recognizer->dimension, 512u);
  EXPECT_EQ(
      native_embedding_error_text(run_face_pipeline(*detector, *recognizer, PHOTOS / "none.png", 0.5F, 0).error()),
      "image file not found: " + (PHOTOS / "none.png").string());
  // A threshold of 1 is valid but leaves no detection here. Finding nobody is a success with an
  // empty list, not an error.
  auto none = run_face_pipeline(*detector, *recognizer, PHOTOS / "camera.png", 1.0F, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Points the model lookup at the test resources through environment variables, so load_face_models
// finds them without being given paths.
class FaceModelsTest : public tamrix::testing::TempFolderTest {
 protected:
  FaceModelsTest() : TempFolderTest("tamrix-face-test-") {}
  void SetUp() override {
    ::setenv("TAMRIX_SCRFD_MODEL", DETECTOR.c_str(), 1);
    ::setenv("TAMRIX_AURAFACE_MODEL", RECOGNIZER.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
  }
  void TearDown() override {
    ::unsetenv("TAMRIX_SCRFD_MODEL");
    ::unsetenv("TAMRIX_AURAFACE_MODEL");
  }
};

TEST_F(FaceModelsTest, FindsTheFaceOfAPhotoAndDrawsItsClusterThumbnail) {
  // The first option is the confidence threshold and the third the thread count; each is reported
  // with the value that was refused.
  EXPECT_EQ(face_vec_error_to_app_error(load_face_models({1.5F, 640, 0}).error()),
            "Face confidence threshold must be between 0 and 1: 1.5");
  EXPECT_EQ(face_vec_error_to_app_error(load_face_models({0.5F, 640, -2}).error()),
            "Face inference thread count must be zero or positive: -2");
  auto models = load_face_models({});
  ASSERT_TRUE(models) << face_vec_error_to_app_error(models.error());
  EXPECT_EQ(face_vec_error_to_app_error(detect_faces_in_image(*models, root() / "none.png").error()),
            "Face input image was not found: " + (root() / "none.png").string());

  auto found = detect_faces_in_image(*models, PHOTOS / "astronaut.png");
  ASSERT_TRUE(found) << face_vec_error_to_app_error(found.error());
  // Comparing tuples checks the image size, the embedding dimension and the number of faces at
  // once, and a failure prints them together.
  EXPECT_EQ((std::tuple{found->image_width, found->image_height, found->embedding_dimension, found->faces.size()}),
            (std::tuple{512u, 512u, 512u, std::size_t{1}}));
  const auto& box = found->faces[0].box;
  EXPECT_GT(box[2], 80.0F);  // the astronaut's face, about 120 pixels wide
  // Detection leaves the id empty; assigning it is the work of clustering, which this test
  // replaces by setting ids by hand.
  EXPECT_FALSE(found->faces[0].cluster_id);

  // One cluster drawn from that face: a stale thumbnail of the prefix goes, other files stay.
  const auto folder = root() / "face";
  std::filesystem::create_directories(folder);
  // One file for each part of the cleanup rule: the first has the prefix 42 and the .png ending
  // and must go, the second differs in its ending and the third in its prefix.
  for (const char* name : {"42-cluster-0009.png", "42-cluster-0001.jpg", "7-cluster-0000.png"})
    std::ofstream(folder / name) << "x";
  // The third copy keeps no cluster id, so it adds no thumbnail and the plan below has two
  // entries.
  std::vector<FrameFaces> frames = {*found, *found, *found};
  frames[0].faces[0].cluster_id = 12;
  frames[1].faces[0].cluster_id = 12345;
  auto planned = plan_face_cluster_thumbnails(frames, std::vector(3, PHOTOS / "astronaut.png"), folder, "42");
  // Images are matched to frames by position, so the list needs one path per frame, even when all
  // are the same photo.
  ASSERT_TRUE(planned) << face_vec_error_to_app_error(planned.error());
  EXPECT_EQ(planned->size(), 2u);
  EXPECT_EQ(planned->at(12), folder / "42-cluster-0012.png");
  // Ids are padded to at least four digits: 12 becomes 0012, while 12345 keeps all five.
  EXPECT_EQ(planned->at(12345), folder / "42-cluster-12345.png");
  EXPECT_FALSE(std::filesystem::exists(folder / "42-cluster-0009.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "42-cluster-0001.jpg"));
  EXPECT_TRUE(std::filesystem::exists(folder / "7-cluster-0000.png"));
  // The call has already written the images it lists, so the file can be decoded straight away.
  auto thumbnail = image::decode_image_file(planned->at(12));
  ASSERT_TRUE(thumbnail) << thumbnail.error();
  EXPECT_EQ((std::pair{thumbnail->width, thumbnail->height}), (std::pair{224u, 224u}));

  EXPECT_EQ(face_vec_error_to_app_error(plan_face_cluster_thumbnails(frames, {}, folder, "42").error()),
            "Face cluster thumbnail inputs do not match: 3 results and 0 images");
  // A box past the frame's edge is clipped; one wholly outside leaves nothing to cut.
  frames[2].faces[0].cluster_id = 3;
  // The photo is 512 x 512, so a box starting at 600 lies wholly outside it. The id set above
  // matters too: without one, this face would be skipped like before and cause no error.
  frames[2].faces[0].box = {600, 600, 10, 10};
  EXPECT_EQ(face_vec_error_to_app_error(
                plan_face_cluster_thumbnails(frames, std::vector(3, PHOTOS / "astronaut.png"), folder, "42").error()),
            "Detected face has an invalid crop in " + (PHOTOS / "astronaut.png").string());
}

}  // namespace
}  // namespace tamrix::speakers
