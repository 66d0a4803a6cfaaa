/*
 * Turns subtitle records into SRT text and saves such text to disk, checking both steps. The text
 * tests compare complete SRT output, because cue numbers, times and blank lines depend on one
 * another. One unusable record, or a set of records that leaves no cue, fails the whole build with
 * a single message. The file tests run in temporary folders of their own and look at the names,
 * contents and permissions on disk.
 */
#include "export/davinci_subtitles.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/fs.hpp"

#include <sys/stat.h>

namespace tamrix::exporting {
namespace {

constexpr const char* SUBTITLE_MAPPING_INVALID =
    "Cannot confirm actual subtitle timeline positions; update the DaVinci plugin";

// Reports a failed build with its error and then returns an empty string, so the caller's
// comparison still runs and fails without reading a missing value.
std::string srt_of(std::vector<DavinciSubtitle> subtitles) {
  auto srt = build_davinci_subtitle_srt(subtitles);
  EXPECT_TRUE(srt) << srt.error();
  return srt.value_or("");
}

TEST(DavinciSubtitleSrt, TimestampsHaveTwoDigitHoursAtLeast) {
  // 3,725,500 ms is 1 h, 2 min and 5.5 s. The hours field is padded to two digits but may grow, as
  // 100 hours shows.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "00:00:00,000"},
      {3'725'500, "01:02:05,500"},
      {360'000'000, "100:00:00,000"},
      {59'999, "00:00:59,999"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(format_srt_timestamp(ms), text);
}

// Each piece gets a share of the time by its length in characters, counted with its closing marks
// even though these are not shown. "Hello,", "world." and "How are you?" have 6, 6 and 12
// characters, so 4 s is split into 1, 1 and 2 s. "first" and "second" have 5 and 6, so the cut in
// 2 s falls at 2000 * 5 / 11 = 909 ms. A text is left in one piece when its range has fewer
// milliseconds than pieces, as with three sentences in 2 ms.
TEST(DavinciSubtitleSrt, LinesAreCutAtSentencePunctuationAndTimedByLength) {
  const struct {
    const char* name;
    DavinciSubtitle subtitle;
    const char* srt;
  } cases[] = {
      {"three sentences",
       {0, 4, "Hello, world. How are you?"},
       "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n"
       "2\n00:00:01,000 --> 00:00:02,000\nworld\n\n"
       "3\n00:00:02,000 --> 00:00:04,000\nHow are you\n\n"},
      {"numbers stay whole",
       {0, 2, "It costs 3.5 dollars, or 1,000 cents."},
       "1\n00:00:00,000 --> 00:00:01,167\nIt costs 3.5 dollars\n\n"
       "2\n00:00:01,167 --> 00:00:02,000\nor 1,000 cents\n\n"},
      {"full-width marks",
       {0, 2, "你好世界。今天很好！"},
       "1\n00:00:00,000 --> 00:00:01,000\n你好世界\n\n"
       "2\n00:00:01,000 --> 00:00:02,000\n今天很好\n\n"},
      {"punctuation-only rest is dropped", {1, 2, "Really?!"}, "1\n00:00:01,000 --> 00:00:02,000\nReally\n\n"},
      {"a run of marks cuts once",
       {0, 1, "Wait?. Go"},
       "1\n00:00:00,000 --> 00:00:00,750\nWait\n\n"
       "2\n00:00:00,750 --> 00:00:01,000\nGo\n\n"},
      {"too short to split", {0, 0.002, "One. Two. Three."}, "1\n00:00:00,000 --> 00:00:00,002\nOne. Two. Three\n\n"},
      {"line feeds and carriage returns",
       {0, 2, " first\r\n\n second \n"},
       "1\n00:00:00,000 --> 00:00:00,909\nfirst\n\n"
       "2\n00:00:00,909 --> 00:00:02,000\nsecond\n\n"},
      {"every cue keeps a millisecond",
       {0, 0.003, "A very long first sentence here, b, c"},
       "1\n00:00:00,000 --> 00:00:00,001\nA very long first sentence here\n\n"
       "2\n00:00:00,001 --> 00:00:00,002\nb\n\n"
       "3\n00:00:00,002 --> 00:00:00,003\nc\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(srt_of({c.subtitle}), c.srt) << c.name;
}

// Two records start at 1 s and keep the order they were given in. "second." and "part" count 7 and
// 4 characters, so the cut falls 2000 * 7 / 11 = 1273 ms after the start. The record with only
// dots yields no cue and uses up no number.
TEST(DavinciSubtitleSrt, RecordsAreOrderedStablyAndNumberedAcrossTheFile) {
  const std::string srt = srt_of({{5, 6, "late"}, {1, 2, "first"}, {1, 3, "second. part"}, {7, 8, "..."}});
  EXPECT_EQ(srt,
            "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n"
            "2\n00:00:01,000 --> 00:00:02,273\nsecond\n\n"
            "3\n00:00:02,273 --> 00:00:03,000\npart\n\n"
            "4\n00:00:05,000 --> 00:00:06,000\nlate\n\n");
}

// The first range is 0.1 to 0.4 ms, and both ends round to 0, which leaves it empty. A bad range
// fails the build even beside a good record, whereas text without words fails it only when no
// other record yields a cue.
TEST(DavinciSubtitleSrt, InvalidPositionsOrNoCueFailTheWholeFile) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<DavinciSubtitle>> cases = {
      {{0.0001, 0.0004, "rounds to nothing"}},
      {{-1, 2, "negative"}},
      {{2, 2, "empty range"}},
      {{3, 2, "backwards"}},
      {{0, inf, "endless"}},
      {{std::nan(""), 1, "not a number"}},
      {{0, 1, "  "}},
      {{0, 1, "..."}, {2, 3, "!?"}},
      {{0, 1, "fine"}, {1, 0.5, "bad"}},
      {},
  };
  for (const auto& c : cases) {
    auto srt = build_davinci_subtitle_srt(c);
    ASSERT_FALSE(srt) << (c.empty() ? "none" : c.front().text);
    EXPECT_EQ(srt.error(), SUBTITLE_MAPPING_INVALID);
  }
}

TEST(DavinciSubtitleFile, IsWrittenExclusivelyIntoAPrivateFolderOfThisUser) {
  auto temp = fs::PrivateTempDir::create("tamrix-srt-test-");
  ASSERT_TRUE(temp);
  auto first = write_davinci_subtitle_file("1\n00:00:00,000 --> 00:00:01,000\nhi\n\n", temp->path());
  auto second = write_davinci_subtitle_file("x", temp->path());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), davinci_subtitle_dir(temp->path()));
  EXPECT_EQ(first->extension(), ".srt");
  EXPECT_EQ(first->stem().string().size(), 36u);
  EXPECT_EQ(*fs::read_file(*first), "1\n00:00:00,000 --> 00:00:01,000\nhi\n\n");
  struct stat st {};
  // The file is readable and writable by its owner only, and both folder levels above it are
  // closed to others. lstat looks at the entry itself, so a link would not pass for its target.
  for (const auto& [path, mode] :
       {std::pair{*first, 0600u}, {first->parent_path(), 0700u}, {first->parent_path().parent_path(), 0700u}}) {
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << path;
  }
}

TEST(DavinciSubtitleFile, AFolderPlantedAsALinkIsRefused) {
  auto temp = fs::PrivateTempDir::create("tamrix-srt-test-");
  auto elsewhere = fs::PrivateTempDir::create("tamrix-srt-elsewhere-");
  ASSERT_TRUE(temp && elsewhere);
  // The link takes the place of the upper of the two folders before anything is written, so the
  // writer finds it already there.
  std::filesystem::create_directory_symlink(elsewhere->path(), davinci_subtitle_dir(temp->path()).parent_path());
  auto written = write_davinci_subtitle_file("x", temp->path());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Cannot write the DaVinci subtitle file");
  // Failing is not enough: nothing may have been created on the other side of the link either.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere->path()));
}

}  // namespace
}  // namespace tamrix::exporting
