// Reading segment times, kept ranges, formats, frame sizes, and where an export's file goes.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "export/export_segments.hpp"
#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "testing/temp_folder.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;

TEST(SegmentTime, ReadsNumbersAndClockForms) {
  struct Case {
    std::string text;
    std::optional<double> seconds;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {" 12.5 ", 12.5},
      {"90", 90},
      {"1:30", 90},
      {"00:01:30", 90},
      {"1e2", 100},
      {"01:02:03.5", 3723.5},
      {"1:75", 135},
      {"1:-30", 30},
      {"-0", 0},
      {"+4", 4},
      {".5", 0.5},
      {"\u30001:30\u2003", 90},
      {"1e-999", 0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-5", std::nullopt},
      {"abc", std::nullopt},
      {"1: 30", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"1:", std::nullopt},
      {"inf", std::nullopt},
      {"1:inf", std::nullopt},
      {"nan:1", std::nullopt},
      {"0x10", std::nullopt},
      {"1e999:1", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = parse_segment_time(c.text);
    if (c.seconds) {
      ASSERT_TRUE(read) << c.text << ": " << read.error();
      EXPECT_DOUBLE_EQ(*read, *c.seconds) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text << " read as " << *read;
      EXPECT_EQ(read.error(), "Invalid segment time: " + c.text);
    }
  }
}

TEST(KeptRanges, HighlightAndDeleteOnATenSecondSource) {
  using R = std::vector<KeptRange>;
  struct Case {
    ExportMode mode;
    std::vector<ExportSegmentInput> segments;
    R kept;
  };
  const std::vector<Case> cases = {
      {ExportMode::Delete, {}, R{{0, 10}}},
      {ExportMode::Highlight, {{"4", "6"}, {"1", "2"}}, R{{1, 2}, {4, 6}}},
      {ExportMode::Delete, {{"4", "6"}, {"1", "2"}}, R{{0, 1}, {2, 4}, {6, 10}}},
      {ExportMode::Highlight, {{"1", "3"}, {"3", "5"}}, R{{1, 5}}},
      {ExportMode::Delete, {{"1", "3"}, {"3", "5"}}, R{{0, 1}, {5, 10}}},
      {ExportMode::Highlight, {{"2", "8"}, {"3", "4"}}, R{{2, 8}}},
      {ExportMode::Delete, {{"0", "2"}, {"9.5", "99"}}, R{{2, 9.5}}},
      {ExportMode::Highlight, {{"8", "20"}}, R{{8, 10}}},
  };
  for (const Case& c : cases) {
    auto kept = compute_kept_ranges(c.mode, c.segments, 10);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, c.kept);
  }
}

TEST(KeptRanges, RefusesWhatCannotBeExported) {
  struct Case {
    ExportMode mode;
    std::vector<ExportSegmentInput> segments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {ExportMode::Highlight,
       {},
       "Nothing is highlighted in this file: highlight a part of the transcript, or choose another part to export"},
      {ExportMode::Delete, {{"0", "10"}}, "The selected segments produce no exportable output"},
      {ExportMode::Delete, {{"0", "999"}}, "The selected segments produce no exportable output"},
      {ExportMode::Highlight, {{"5", "5"}}, "Segment start 5 must be earlier than end 5"},
      {ExportMode::Delete, {{"12", "15"}}, "Segment start 12 must be earlier than end 15"},
      {ExportMode::Highlight, {{"-1", "3"}}, "Invalid segment time: -1"},
      // The first bad text wins, start before end, segment by segment.
      {ExportMode::Highlight, {{"1", "2"}, {"x", "y"}}, "Invalid segment time: x"},
  };
  for (const Case& c : cases) {
    auto kept = compute_kept_ranges(c.mode, c.segments, 10);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), c.error);
  }
}

TEST(ExportFormat, NormalisesTheTenIdsAndRefusesTheRest) {
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {" MP4 ", "mp4"}, {"AAC", "aac"}, {"webm", "webm"}, {"Flac", "flac"}, {"ogg\t", "ogg"}};
  for (const auto& [text, id] : accepted) {
    auto format = normalize_export_format(text);
    ASSERT_TRUE(format) << format.error();
    EXPECT_EQ(*format, id);
  }
  for (const std::string text : {"mpeg", " AVI ", ""}) {
    auto format = normalize_export_format(text);
    ASSERT_FALSE(format);
    EXPECT_EQ(format.error(), "Unsupported export format: " + std::string(text == " AVI " ? "avi" : text));
  }
  for (std::string_view id : {"mp4", "mov", "mkv", "webm"}) EXPECT_FALSE(is_audio_only_format(id)) << id;
  for (std::string_view id : {"mp3", "wav", "m4a", "aac", "flac", "ogg"}) EXPECT_TRUE(is_audio_only_format(id)) << id;
}

TEST(ExportResolution, ReadsWidthByHeight) {
  const std::vector<std::pair<std::string, std::optional<ExportResolution>>> cases = {
      {"1280X720", ExportResolution{1280, 720}},
      {" 1280x720 ", ExportResolution{1280, 720}},
      {"+1920x+1080", ExportResolution{1920, 1080}},
      {"4294967295x1", ExportResolution{4294967295u, 1}},
      {"1920x0", std::nullopt},
      {"x1080", std::nullopt},
      {"1920", std::nullopt},
      {"1920 x 1080", std::nullopt},
      {"", std::nullopt},
      {"-1x5", std::nullopt},
      {"4294967296x1", std::nullopt},
      {"1x2x3", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto read = parse_export_resolution(text);
    if (expected) {
      ASSERT_TRUE(read) << text << ": " << read.error();
      EXPECT_EQ(*read, *expected) << text;
    } else {
      ASSERT_FALSE(read) << text;
      EXPECT_EQ(read.error(), "Invalid resolution. Use WIDTHxHEIGHT, received: " + text);
    }
  }
}

class ExportPathsTest : public tamrix::testing::TempFolderTest {
 protected:
  ExportPathsTest() : TempFolderTest("tamrix-export-paths-") {}
  void write(const stdfs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  std::string read(const stdfs::path& p) {
    auto bytes = fs::read_file(p);
    return bytes ? *bytes : "<" + bytes.error() + ">";
  }
};

TEST_F(ExportPathsTest, SourcePathMustBeAnExistingFile) {
  write(root() / "talk.mov", "x");
  stdfs::create_directories(root() / "sub");
  const std::string through_dots = (root() / "sub" / ".." / "talk.mov").string();
  auto canonical = resolve_export_media_path(through_dots);
  ASSERT_TRUE(canonical) << canonical.error();
  EXPECT_EQ(*canonical, stdfs::canonical(root() / "talk.mov"));

  const std::string missing = (root() / "gone.mov").string();
  auto refused = resolve_export_media_path(missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to resolve media file " + missing + ": No such file or directory");

  auto folder = resolve_export_media_path((root() / "sub").string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Media path must point to a file: " + stdfs::canonical(root() / "sub").string());
}

TEST_F(ExportPathsTest, DefaultOutputGoesBesideTheSourceAndFoldersAreCreated) {
  for (const auto& [source, prefix] : std::vector<std::pair<std::string, std::string>>{
           {"talk.mov", "talk-export-"}, {"talk", "talk-export-"}, {".mov", ".mov-export-"}}) {
    auto output = resolve_export_output_path(root() / source, std::nullopt, "mp4");
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->parent_path(), root());
    const std::string name = output->filename().string();
    EXPECT_TRUE(name.starts_with(prefix) && name.ends_with(".mp4")) << name;
    const std::string seconds = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    EXPECT_NEAR(std::stoll(seconds), std::time(nullptr), 5) << name;
  }

  // Named again within its second: an existing file and a name handed out to an export not written
  // yet are both left alone.
  auto first = resolve_export_output_path(root() / "talk.mov", std::nullopt, "mp4");
  ASSERT_TRUE(first) << first.error();
  write(*first, "an earlier export");
  auto second = resolve_export_output_path(root() / "talk.mov", std::nullopt, "mp4");
  auto third = resolve_export_output_path(root() / "talk.mov", std::nullopt, "mp4");
  ASSERT_TRUE(second && third);
  EXPECT_NE(*second, *first);
  EXPECT_NE(*third, *second);
  EXPECT_NE(*third, *first);
  EXPECT_EQ(read(*first), "an earlier export");

  const std::string given = (root() / "new" / "deeper" / "cut.wav").string();
  auto output = resolve_export_output_path(root() / "talk.mov", given, "mp4");
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->string(), given);  // as given: its extension is not compared with the format
  EXPECT_TRUE(stdfs::is_directory(root() / "new" / "deeper"));

  write(root() / "blocker", "file");
  auto blocked = resolve_export_output_path(root() / "talk.mov", (root() / "blocker" / "x.mp4").string(), "mp4");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Failed to prepare output directory " + (root() / "blocker").string() + ": "))
      << blocked.error();
}

TEST_F(ExportPathsTest, TemporaryNameLiesBesideTheOutputWithItsExtension) {
  const stdfs::path with_extension = temporary_export_path(root() / "clip.mp4");
  EXPECT_EQ(with_extension.parent_path(), root());
  EXPECT_EQ(with_extension.extension(), ".mp4");
  EXPECT_EQ(temporary_export_path(root() / "clip").extension(), ".tmp");
  // The tree and the watcher know it for the program's own, also after a long name's cut.
  const stdfs::path long_one = temporary_export_path(root() / (std::string(250, 'n') + ".mov"));
  for (const auto& partial : {with_extension, long_one})
    EXPECT_TRUE(fs::is_partial_file_name(partial.filename().native())) << partial;
  EXPECT_EQ(long_one.extension(), ".mov");
  EXPECT_LE(long_one.filename().native().size(), fs::NAME_MAX_BYTES);
  EXPECT_NE(temporary_export_path(root() / "clip.mp4"), temporary_export_path(root() / "clip.mp4"));
}

TEST_F(ExportPathsTest, FinalisingReplacesAFileInOneStepAndRefusesAFolder) {
  const stdfs::path output = root() / "out.mp4";
  write(output, "previous");
  const stdfs::path temporary = temporary_export_path(output);
  write(temporary, "new");
  ASSERT_TRUE(finalize_export_output(temporary, output));
  EXPECT_EQ(read(output), "new");
  EXPECT_FALSE(stdfs::exists(temporary));

  const stdfs::path folder = root() / "folder.mp4";
  stdfs::create_directories(folder / "inside");
  const stdfs::path second = temporary_export_path(folder);
  write(second, "new");
  auto refused = finalize_export_output(second, folder);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to finalize exported file " + folder.string() + ": "))
      << refused.error();
  EXPECT_TRUE(stdfs::exists(folder / "inside"));
  EXPECT_EQ(read(second), "new");
}

}  // namespace
}  // namespace tamrix::exporting
