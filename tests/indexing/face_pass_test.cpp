// The high-resolution face pass on a generated video of two people: frames extracted, faces found and
// clustered per person, thumbnails written, progress in order; no keyframes; a refusal part-way.
#include "indexing/face_pass.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>

#include "media/ffmpeg.hpp"
#include "support/fs.hpp"
#include "support/image.hpp"
#include "testing/face_video.hpp"

namespace tamrix::indexing {
namespace {

// One generated video serves the whole suite through the static dir_. The thumbnail folder is
// shared as well, so each test takes a prefix of its own: 42, 9 and 77.
class FacePass : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto dir = fs::PrivateTempDir::create("tamrix-face-pass-test-");
    ASSERT_TRUE(dir) << dir.error();
    dir_ = new fs::PrivateTempDir(std::move(*dir));
    ASSERT_TRUE(face_test::make_two_person_video(video()));
  }
  // Deleting null does nothing, so this holds when the set-up failed before dir_ was assigned.
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { face_test::use_built_face_models(); }
  static std::filesystem::path video() { return dir_->path() / "two.mp4"; }
  static std::filesystem::path thumbnails() { return dir_->path() / "face"; }
  static std::filesystem::path ffmpeg() { return *media::resolve_ffmpeg_path(); }
  // The frame folders this process made under the prefix.
  static std::size_t frame_folders(const std::string& prefix) {
    std::size_t n = 0;
    // The process id leaves out folders of other runs in the shared temp root, and the closing
    // dash keeps prefix 4 from matching 42.
    const std::string start = "tamrix-face-frames-" + std::to_string(::getpid()) + "-" + prefix + "-";
    for (const auto& e : std::filesystem::directory_iterator(fs::temp_root()))
      n += e.path().filename().string().starts_with(start) ? 1 : 0;
    return n;
  }
  static fs::PrivateTempDir* dir_;
};
fs::PrivateTempDir* FacePass::dir_ = nullptr;

// Six keyframes, three of each person, must come back as six faces in two clusters, with one
// thumbnail per cluster rather than per face.
TEST_F(FacePass, FindsBothPeopleWithOneThumbnailEach) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  auto result = index_video_faces_hires(face_test::two_person_keyframes(), ffmpeg(), video(), thumbnails(), "42",
                                        [&](std::uint64_t done, std::uint64_t total) -> Status {
                                          reports.emplace_back(done, total);
                                          return {};
                                        });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->cluster_count, 2u);
  ASSERT_EQ(result->faces.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& f = result->faces[i];
    SCOPED_TRACE(i);
    // Frames in keyframe order; the astronaut's cluster is met first.
    EXPECT_EQ(f.cluster_id, i < 3 ? 0 : 1);
    EXPECT_EQ(f.shot_index, i < 3 ? 0 : 1);
    // Each face keeps its own keyframe's time: i = 3 gives 3 x 1'000'000 + 500'000 = 3'500'000.
    EXPECT_EQ(f.pts, static_cast<std::int64_t>(i) * 1'000'000 + 500'000);
    EXPECT_EQ(f.embedding.size(), 512u);
    EXPECT_EQ(f.thumbnail_path, (thumbnails() / (i < 3 ? "42-cluster-0000.png" : "42-cluster-0001.png")).string());
    EXPECT_TRUE(workspace::validate_video_face_occurrence(f)) << "storable as it is";
    EXPECT_GT(f.detection_score, 0.5);
  }
  // The astronaut's face sits left of centre in the upper half of her photo.
  EXPECT_NEAR(result->faces[0].bbox_x, 0.31, 0.05);
  EXPECT_NEAR(result->faces[0].bbox_y, 0.15, 0.05);
  for (const char* name : {"42-cluster-0000.png", "42-cluster-0001.png"}) {
    auto thumb = image::decode_image_file(thumbnails() / name);
    ASSERT_TRUE(thumb) << thumb.error();
    EXPECT_EQ((std::pair{thumb->width, thumb->height}), (std::pair{224u, 224u}));
  }
  // Reports run from 0 of 12 to 12 of 12: two steps for each of the six keyframes and one report
  // before the first.
  ASSERT_EQ(reports.size(), 13u);
  for (std::uint64_t i = 0; i < reports.size(); ++i)
    EXPECT_EQ(reports[i], (std::pair<std::uint64_t, std::uint64_t>{i, 12}));
  EXPECT_EQ(frame_folders("42"), 0u);
}

// An empty keyframe list is a success with a single report of 0 of 0, not an early return that
// leaves old thumbnails behind.
TEST_F(FacePass, NoKeyframesClearsThePrefixsThumbnailsAndNothingElse) {
  std::filesystem::create_directories(thumbnails());
  std::ofstream(thumbnails() / "9-cluster-0003.png") << "old";
  // "19-cluster-0003.png" contains "9-cluster-0003.png", so a match anywhere in the name instead
  // of at its start would delete another video's thumbnail.
  std::ofstream(thumbnails() / "19-cluster-0003.png") << "other video";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  auto result = index_video_faces_hires({}, ffmpeg(), video(), thumbnails(), "9",
                                        [&](std::uint64_t d, std::uint64_t t) -> Status {
                                          reports.emplace_back(d, t);
                                          return {};
                                        });
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->faces.empty());
  EXPECT_EQ(result->cluster_count, 0u);
  EXPECT_EQ(reports, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
  EXPECT_FALSE(std::filesystem::exists(thumbnails() / "9-cluster-0003.png"));
  EXPECT_TRUE(std::filesystem::exists(thumbnails() / "19-cluster-0003.png"));
  EXPECT_EQ(frame_folders("9"), 0u);
}

// Refusing at 3 of 12 stops the pass midway: the callback's text comes back unchanged, the frame
// folder is gone and no thumbnail has been written.
TEST_F(FacePass, ARefusedReportStopsThePassAndRemovesItsFrames) {
  auto result = index_video_faces_hires(face_test::two_person_keyframes(), ffmpeg(), video(), thumbnails(), "77",
                                        [&](std::uint64_t done, std::uint64_t) -> Status {
                                          if (done == 3) return failure(std::string("__task_execution_paused__"));
                                          return {};
                                        });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "__task_execution_paused__");
  EXPECT_EQ(frame_folders("77"), 0u);
  EXPECT_FALSE(std::filesystem::exists(thumbnails() / "77-cluster-0000.png"));
}

// Boxes are left, top, width and height in pixels and come back as fractions of a frame 100 wide
// and 200 high.
TEST(FaceBox, IsClippedToTheFrameOrDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 4> box;
    std::optional<std::array<double, 4>> expected;
  };
  // In the second case the left edge moves from -10 to 0 and the right stays at 20, so the width
  // is 20 / 100 = 0.2; the bottom moves from 230 to 200, so the height is 10 / 200 = 0.05.
  const std::vector<Case> cases = {
      {{10, 20, 30, 40}, std::array<double, 4>{0.1, 0.1, 0.3, 0.2}},
      {{-10, 190, 30, 40}, std::array<double, 4>{0.0, 0.95, 0.2, 0.05}},
      {{150, 10, 30, 40}, std::nullopt},  // wholly outside
      {{10, 10, 0, 40}, std::nullopt},
      {{nan, 10, 30, 40}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = normalize_face_box(c.box, 100, 200);
    // Stops here on a mismatch, so that neither optional is read while empty below.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->x, (*c.expected)[0]);
    EXPECT_DOUBLE_EQ(got->y, (*c.expected)[1]);
    EXPECT_DOUBLE_EQ(got->w, (*c.expected)[2]);
    EXPECT_DOUBLE_EQ(got->h, (*c.expected)[3]);
  }
  EXPECT_FALSE(normalize_face_box({1, 1, 1, 1}, 0, 10));
  // The index is padded to five digits and the time to twelve; a negative time becomes zero.
  EXPECT_EQ(face_frame_file_name(3, -5), "frame-00003-000000000000.png");
  EXPECT_EQ(face_frame_file_name(12, 1'500'000), "frame-00012-000001500000.png");
}

}  // namespace
}  // namespace tamrix::indexing
