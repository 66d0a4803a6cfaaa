// Frame export on real ffmpeg: the checks in their order, the image's name, and an image that is
// really there before success is answered.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "export/frame_export.hpp"
#include "export_fixtures.hpp"
#include "support/fs.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;

class FrameExportTest : public MediaTest {};

TEST_F(FrameExportTest, WritesThePngNamedAfterSourceAndTime) {
  const stdfs::path source = root() / "interview.mov";
  stdfs::copy_file(ten_second_clip(), source);
  struct Case {
    double seconds;
    std::string name;
  };
  for (const Case& c : {Case{65.25 - 60, "interview_00-00-05-250.png"}, Case{0, "interview_00-00-00-000.png"},
                        Case{-0.0, "interview_00-00-00-000.png"}, Case{3.5, "interview_00-00-03-500.png"}}) {
    auto image = export_frame_image({source.string(), " " + (root() / "frames").string() + " ", c.seconds});
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(*image, (root() / "frames" / c.name).string());
    const std::string bytes = *fs::read_file(*image);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
}

TEST_F(FrameExportTest, RefusalsInTheOrderOfTheChecks) {
  const std::string clip = ten_second_clip().string();
  const std::string canonical = stdfs::canonical(clip).string();
  const std::string folder = (root() / "out").string();
  std::ofstream(root() / "plain-file") << "x";
  struct Case {
    ExportVideoFrameRequest request;
    std::string error;  // a prefix
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {{"/no/such.mov", folder, -0.001}, "The frame timestamp must be zero or greater"},
      {{clip, folder, inf}, "The frame timestamp must be zero or greater"},
      {{clip, folder, std::nan("")}, "The frame timestamp must be zero or greater"},
      {{"/no/such.mov", "", 1}, "Failed to resolve source video /no/such.mov: No such file or directory"},
      {{root().string(), folder, 1}, "Source video must be a file: " + stdfs::canonical(root()).string()},
      {{clip, " \t", 1}, "Choose an export directory"},
      {{clip, (root() / "plain-file").string(), 1},
       "Failed to prepare export directory " + (root() / "plain-file").string() + ": "},
      // Past the end ffmpeg exits 0 without writing anything; that is no exported frame.
      {{clip, folder, 30}, "Failed to export frame for " + canonical + ": "},
      {{audio_wav().string(), folder, 1}, "Failed to export frame for " + stdfs::canonical(audio_wav()).string() + ": "},
  };
  for (const Case& c : cases) {
    auto image = export_frame_image(c.request);
    ASSERT_FALSE(image) << c.error;
    EXPECT_TRUE(image.error().starts_with(c.error)) << image.error();
  }
  EXPECT_FALSE(stdfs::exists(root() / "out" / "export-clip_00-00-30-000.png"));
}

TEST_F(FrameExportTest, ABlankStemNamesTheImageVideo) {
  const stdfs::path blank = root() / " .mp4";
  stdfs::copy_file(ten_second_clip(), blank);
  auto image = export_frame_image({blank.string(), root().string(), 1});
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(stdfs::path(*image).filename(), "video_00-00-01-000.png");
}

}  // namespace
}  // namespace tamrix::exporting
