// Shot export: the checks of a request, file names and progress, and real exports per shot and merged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "export/shot_export.hpp"
#include "testing/export_fixtures.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;

TEST(ShotNames, FileNamesAreCheckedAndCleaned) {
  // The text is trimmed first and then loses its last extension, so "a.b.c" keeps "a.b". A leading
  // dot opens a name rather than an extension: ".reel" stays whole, and so does " .mp4" once its
  // space is gone. "take 2 .mov" shows a second trim after the cut. Path separators of both
  // styles, the dot folders, a drive prefix and blank text are refused.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" clip ", "clip"},        {"clip.mp4", "clip"},       {"a.b.c", "a.b"},       {".reel", ".reel"},
      {"take 2 .mov", "take 2"}, {"sub/clip", std::nullopt}, {"..", std::nullopt},   {".", std::nullopt},
      {"C:", std::nullopt},      {"  ", std::nullopt},       {"a\\b", std::nullopt}, {" .mp4", ".mp4"},
  };
  for (const auto& [text, cleaned] : cases) {
    auto name = validate_shot_file_name(text);
    if (cleaned) {
      ASSERT_TRUE(name) << text;
      EXPECT_EQ(*name, *cleaned) << text;
    } else {
      ASSERT_FALSE(name) << text << " gave " << *name;
      EXPECT_EQ(name.error(), "Enter a valid export file name");
    }
  }
}

TEST(ShotNames, TimesSegmentsAndPercents) {
  // 3723045 ms is 1 h (3600000) + 2 min (120000) + 3 s + 45 ms. A negative time clamps to zero,
  // and the hours grow to three digits instead of wrapping.
  EXPECT_EQ(format_file_time(3723045), "01-02-03-045");
  EXPECT_EQ(format_file_time(-5), "00-00-00-000");
  EXPECT_EQ(format_file_time(360000000), "100-00-00-000");
  EXPECT_EQ(shot_clip_file_name("clip", {0, 65250, 70000}), "clip_00-01-05-250_00-01-10-000.mp4");
  // This conversion does not compare the two ends: 1500 and 20 ms become seconds with three
  // decimals although the end lies before the start. Refusing such a range is left to
  // validate_shots.
  EXPECT_EQ(shot_segment_input({0, 1500, 20}), (ExportSegmentInput{"1.500", "0.020"}));
  // The overall percent is (finished shots × 100 + current percent) / total, rounded: (100 + 50) /
  // 4 = 37.5 gives 38. A total of zero yields 0 instead of dividing by zero.
  EXPECT_EQ(forwarded_shot_percent(50, 1, 4), 38);
  EXPECT_EQ(forwarded_shot_percent(100, 3, 4), 100);
  EXPECT_EQ(forwarded_shot_percent(50, 0, 0), 0);
}

TEST(ShotChecks, ShotsAreSortedAndEveryOneMustHaveARange) {
  // Start time decides the order. Of the two shots starting at 3000, the one ending at 4000 comes
  // out first although it was given last.
  auto sorted = validate_shots({{2, 10000, 12000}, {1, 3000, 5000}, {0, 3000, 4000}});
  ASSERT_TRUE(sorted) << sorted.error();
  EXPECT_EQ(*sorted, (std::vector<ExportShotInput>{{0, 3000, 4000}, {1, 3000, 5000}, {2, 10000, 12000}}));
  EXPECT_EQ(validate_shots({}).error(), "Select at least one shot to export");
  // A good shot stands beside the bad one to show that a single bad entry refuses the whole
  // request: an empty range, a negative start, or a negative first number.
  for (const ExportShotInput bad : {ExportShotInput{0, 5, 5}, ExportShotInput{0, -1, 5}, ExportShotInput{-1, 0, 5}}) {
    auto refused = validate_shots({{0, 0, 1000}, bad});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "One or more selected shots have an invalid time range");
  }
}

class ShotExportTest : public MediaTest {
 protected:
  ExportShotsRequest shots_request(std::string folder, std::string name, bool merge,
                                   std::vector<ExportShotInput> shots) {
    return {ten_second_clip().string(), std::move(folder), std::move(name), merge, std::move(shots)};
  }
  Result<ExportShotsResult> run(const ExportShotsRequest& r) {
    // Clearing here lets a test call run several times and still find just the latest run's
    // reports in progress.
    progress.clear();
    return export_shots_job(r, [this](const ShotExportProgress& p) -> Status {
      progress.push_back(p);
      return {};
    });
  }
  std::vector<ShotExportProgress> progress;
};

TEST_F(ShotExportTest, TheFolderComesFirstAndIsCreatedEvenWhenTheRestIsRefused) {
  EXPECT_EQ(run(shots_request("  ", "x", false, {})).error(), "An output directory is required");
  const stdfs::path folder = root() / "made" / "here";
  // The spaces around the folder are trimmed before it is created, and the creation precedes the
  // name check, so the folder exists although the name is refused.
  EXPECT_EQ(run(shots_request(" " + folder.string() + " ", "sub/x", false, {{0, 0, 1000}})).error(),
            "Enter a valid export file name");
  EXPECT_TRUE(stdfs::is_directory(folder));
  EXPECT_EQ(run(shots_request(folder.string(), "x", false, {{0, 1000, 1000}})).error(),
            "One or more selected shots have an invalid time range");
  // A regular file stands where a parent folder would be needed, so creating the output folder
  // fails. The message ends in system text, which is why its start alone is compared.
  std::ofstream(root() / "file") << "x";
  auto blocked = run(shots_request((root() / "file" / "sub").string(), "x", false, {{0, 0, 1000}}));
  EXPECT_TRUE(blocked.error().starts_with("Failed to prepare output directory " + (root() / "file" / "sub").string()))
      << blocked.error();
  EXPECT_TRUE(progress.empty());
}

TEST_F(ShotExportTest, OneFilePerShotInStartOrderWithDistinctNames) {
  const stdfs::path folder = root() / "shots";
  // The shots are given out of order, and two share the range 5000 to 6000. Their file names would
  // collide, so the later one gets "_2" instead of overwriting its twin.
  auto result =
      run(shots_request(folder.string(), "clip.mp4", false, {{2, 5000, 6000}, {1, 1000, 2500}, {3, 5000, 6000}}));
  ASSERT_TRUE(result) << result.error();
  const std::vector<std::string> expected = {(folder / "clip_00-00-01-000_00-00-02-500.mp4").string(),
                                             (folder / "clip_00-00-05-000_00-00-06-000.mp4").string(),
                                             (folder / "clip_00-00-05-000_00-00-06-000_2.mp4").string()};
  EXPECT_EQ(result->output_file_paths, expected);
  EXPECT_NEAR(duration_seconds(expected[0]), 1.5, 0.1);
  EXPECT_NEAR(duration_seconds(expected[2]), 1.0, 0.1);

  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), (ShotExportProgress{0, 0, 3, "Preparing shot export"}));
  EXPECT_EQ(progress.back().progress_percent, 100);
  EXPECT_EQ(progress.back().current_shot, 3u);
  // The last report is left out of the loop and checked by itself above. Between the others,
  // neither the shot number nor the overall percent may fall back when one job ends and the next
  // begins.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_GE(progress[i].current_shot, progress[i - 1].current_shot);
    EXPECT_GE(progress[i].progress_percent, progress[i - 1].progress_percent);
    EXPECT_EQ(progress[i].total_shots, 3u);
  }
  EXPECT_EQ(progress[progress.size() - 2].progress_percent, 100);  // the third job's "completed"
}

TEST_F(ShotExportTest, MergedShotsMakeOneFileAndForwardTheJobsPercent) {
  // The shots are 1.0 s and 1.5 s long, hence the 2.5 s of the joined file. In a merged export one
  // job covers both, so its reports carry shot 2 of 2 from the start.
  auto result = run(shots_request(root().string(), "reel", true, {{1, 6000, 7000}, {0, 0, 1500}}));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->output_file_paths, std::vector<std::string>{(root() / "reel.mp4").string()});
  EXPECT_NEAR(duration_seconds(root() / "reel.mp4"), 2.5, 0.15);
  ASSERT_GE(progress.size(), 4u);
  // Percent 5 is the job's probing report, passed on as it is.
  EXPECT_EQ(progress[2], (ShotExportProgress{5, 2, 2, "Probing media"}));
  EXPECT_EQ(progress[progress.size() - 2].progress_percent, 100);
  EXPECT_EQ(progress.back(), (ShotExportProgress{100, 2, 2, "Shot export completed"}));
}

TEST_F(ShotExportTest, AFailingShotStopsTheExportAndKeepsEarlierFiles) {
  // The media lasts ten seconds, so the shot at 12 s fails inside its own job, after the first
  // file is finished. The message names the times as they were asked for.
  auto result =
      run(shots_request(root().string(), "part", false, {{0, 0, 1000}, {1, 12000, 13000}, {2, 14000, 15000}}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Segment start 12.000 must be earlier than end 13.000");
  EXPECT_TRUE(stdfs::is_regular_file(root() / "part_00-00-00-000_00-00-01-000.mp4"));
  EXPECT_FALSE(stdfs::exists(root() / "part_00-00-14-000_00-00-15-000.mp4"));
  EXPECT_NE(progress.back().progress_percent, 100);
}

}  // namespace
}  // namespace tamrix::exporting
