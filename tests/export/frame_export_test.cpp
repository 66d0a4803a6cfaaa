// Frame export on real ffmpeg: the checks in their order, the image's name, and an image that is
// really there before success is answered.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "export/frame_export.hpp"
#include "media/metadata.hpp"
#include "media/probe.hpp"
#include "support/fs.hpp"
#include "testing/export_fixtures.hpp"
#include "testing/scoped_env.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;

// Exports single frames from short fixture clips into a scratch folder and judges
// export_frame_image by the path it returns, the bytes on disk or the error text. The tests with a
// fixed image name first copy the clip under a chosen stem, because the name is built from that
// stem and the timestamp. The locale test also probes the source and builds its metadata, and it
// changes the process-wide locale, which it sets back before comparing.
class FrameExportTest : public MediaTest {};

TEST_F(FrameExportTest, WritesThePngNamedAfterSourceAndTime) {
  const stdfs::path source = root() / "interview.mov";
  stdfs::copy_file(ten_second_clip(), source);
  struct Case {
    double seconds;
    std::string name;
  };
  // 65.25 - 60 is exactly 5.25, so the millisecond part is 250 with no rounding. Negative zero
  // passes the zero-or-greater check and must print no sign; it also repeats the previous name, so
  // exporting over an existing image has to succeed.
  for (const Case& c : {Case{65.25 - 60, "interview_00-00-05-250.png"}, Case{0, "interview_00-00-00-000.png"},
                        Case{-0.0, "interview_00-00-00-000.png"}, Case{3.5, "interview_00-00-03-500.png"}}) {
    // The blanks around the folder must be trimmed, as the expected path has none, and the folder
    // does not exist before the first case.
    auto image = export_frame_image({source.string(), " " + (root() / "frames").string() + " ", c.seconds});
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(*image, (root() / "frames" / c.name).string());
    const std::string bytes = *fs::read_file(*image);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
}

// A desktop locale with a decimal comma, as the window toolkit adopts it from the environment,
// changes no number that goes to ffmpeg or into the stored metadata.
TEST_F(FrameExportTest, ADecimalCommaLocaleChangesNoNumberForFfmpegOrTheStoredMap) {
  const stdfs::path source = root() / "talk.mov";
  stdfs::copy_file(ten_second_clip(), source);
  // A lambda that returns a value cannot use ASSERT macros, so a failed step is recorded and
  // replaced by an empty value instead of being dereferenced.
  const auto run = [&](const std::string& folder) {
    auto image = export_frame_image({source.string(), (root() / folder).string(), 5.25});
    EXPECT_TRUE(image) << image.error();
    auto probe = media::probe_media_file(source);
    EXPECT_TRUE(probe) << probe.error();
    media::MediaFacts facts;
    facts.relative_path = "talk.mov";
    facts.media_type = "video";
    const auto record = media::build_media_metadata(facts, probe ? *probe : media::MediaProbe{});
    return std::pair{image ? *fs::read_file(*image) : std::string(), record.metadata};
  };
  const auto under_c = run("c");
  // Fixed values anchor the baseline; otherwise two equally wrong runs would compare equal.
  EXPECT_EQ(under_c.second.at("frame_rate"), "25.000");
  EXPECT_EQ(under_c.second.at("duration_ms"), "10000");

  tamrix::testing::ScopedEnv german("LC_ALL", "de_DE.UTF-8");
  ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "scripts/install-deps.sh generates the de_DE.UTF-8 locale";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  const auto under_comma = run("comma");
  // The locale belongs to the whole process, so it goes back to C before anything else runs.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(under_comma.second, under_c.second);
  // Comparing inside EXPECT_TRUE keeps the PNG bytes out of the failure message.
  EXPECT_TRUE(under_comma.first == under_c.first) << "the frame at 5.25 s is the same picture";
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
  // Some requests are wrong twice, and the error shows which check ran first: -0.001 beats the
  // missing source, and the missing source beats the empty folder.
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
      {{audio_wav().string(), folder, 1},
       "Failed to export frame for " + stdfs::canonical(audio_wav()).string() + ": "},
  };
  for (const Case& c : cases) {
    auto image = export_frame_image(c.request);
    ASSERT_FALSE(image) << c.error;
    EXPECT_TRUE(image.error().starts_with(c.error)) << image.error();
  }
  EXPECT_FALSE(stdfs::exists(root() / "out" / "export-clip_00-00-30-000.png"));
}

TEST_F(FrameExportTest, ABlankStemNamesTheImageVideo) {
  // The space matters: a file named just .mp4 would have .mp4 as its stem, not a blank one.
  const stdfs::path blank = root() / " .mp4";
  stdfs::copy_file(ten_second_clip(), blank);
  auto image = export_frame_image({blank.string(), root().string(), 1});
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(stdfs::path(*image).filename(), "video_00-00-01-000.png");
}

}  // namespace
}  // namespace tamrix::exporting
