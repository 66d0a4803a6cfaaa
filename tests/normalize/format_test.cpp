// The formatting pipeline over whole segment lists.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "fixtures.hpp"
#include "normalize/format.hpp"

namespace {

using namespace tamrix::normalize;
using namespace tamrix::normalize::testing;

// Reads the options from JSON text, runs the pipeline and unwraps the result. The error is read
// only when the check fails, since gtest evaluates the streamed message just then. A failed run
// returns an empty list, so a size check in the caller fails as well.
std::vector<Segment> format(std::vector<Segment> segs, const char* language, const char* options = "{}") {
  auto json = nlohmann::json::parse(options);
  auto out = format_transcribe_result(std::move(segs), language, read_transcript_format_options(&json));
  EXPECT_TRUE(out) << out.error();
  return out ? *out : std::vector<Segment>{};
}

TEST(FormatTest, OptionsReadLeniently) {
  // A value of the wrong type, such as "no" for a flag, is ignored and the default stays, here
  // true. An array in place of an object and a null pointer also give the defaults.
  auto json = nlohmann::json::parse(R"({"keepSentenceEndingPunctuation": true, "removeInterjections": "no",
                                        "autoPlyingupSubtitle": false})");
  auto o = read_transcript_format_options(&json);
  EXPECT_TRUE(o.keep_sentence_ending_punctuation);
  EXPECT_TRUE(o.remove_interjections);
  EXPECT_FALSE(o.auto_plying_up_subtitle);
  auto array = nlohmann::json::array();
  EXPECT_FALSE(read_transcript_format_options(&array).keep_sentence_ending_punctuation);
  EXPECT_TRUE(read_transcript_format_options(nullptr).add_space_between_cjk_and_numbers);
}

// The third segment jumps back from 12 to 3, so it is moved to the previous end at 13 and keeps
// its length of one second, giving 13 to 14. The fourth then follows at 14 to 15, which shows that
// repair works from times already repaired.
TEST(FormatTest, BackwardTimesAreRepairedAndSorted) {
  std::vector<Segment> segs;
  for (double start : {10.0, 12.0, 3.0, 4.0, 15.0}) segs.push_back(segment(std::nullopt, start, start + 1, "seg"));
  auto out = format(segs, "ko");
  ASSERT_EQ(out.size(), 5u);
  EXPECT_DOUBLE_EQ(out[2].start, 13.0);
  EXPECT_DOUBLE_EQ(out[2].end, 14.0);
  EXPECT_DOUBLE_EQ(out[3].start, 14.0);
  EXPECT_DOUBLE_EQ(out[3].end, 15.0);

  // A step back of 0.4 s is small enough to be left alone, so sorting by start puts b before a.
  auto close = format({segment(std::nullopt, 5.4, 6.0, "a"), segment(std::nullopt, 5.0, 5.3, "b")}, "ko");
  ASSERT_EQ(close.size(), 2u);
  EXPECT_EQ(close[0].text, "b");  // not repaired, sorted first
}

// A missing start is taken from the previous segment's end, for the segment and its word alike,
// while the valid ends stay. A segment of zero length, or one with neither time, is dropped, so
// two of the four remain.
TEST(FormatTest, InvalidTimesAreRepairedOrDropped) {
  Segment no_start = segment(std::nullopt, NAN, 3.0, "x");
  no_start.words = std::vector<WordTimestamp>{word("x", NAN, 2.5)};
  auto out = format({segment(std::nullopt, 0, 1, "a"), no_start, segment(std::nullopt, 5, 5, "gone"),
                     segment(std::nullopt, NAN, NAN, "nan")},
                    "ko");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].start, 1.0);  // the previous end
  EXPECT_EQ((*out[1].words)[0].start, 1.0);
  EXPECT_EQ((*out[1].words)[0].end, 2.5);
}

// The silence from 0.5 to 2.0 splits the first segment between its words. The pause of 0.1 s in
// the second is too short to split, which makes three segments in all.
TEST(FormatTest, SplitsAtLongWordSilences) {
  auto out = format({spanning({word("one", 0.0, 0.5), word("two", 2.0, 2.5)}, "one two"),
                     spanning({word("three", 10.0, 10.5), word("four", 10.6, 12.0)}, "three four")},
                    "en", R"({"autoPlyingupSubtitle": false})");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].text, "one");
  EXPECT_EQ(out[1].text, "two");
  EXPECT_EQ(out[2].text, "three four");
}

// With endings kept, a text that has none gains a comma in the style of its language: ， for
// Chinese and a plain one for English. With endings removed, the last row keeps its 。 because a
// space follows it, so the mark is not the final character; just the space goes.
TEST(FormatTest, SentenceEndings) {
  struct Case {
    const char* text;
    const char* language;
    const char* options;
    const char* out;
  } cases[] = {
      {"你好。", "zh", R"({"keepSentenceEndingPunctuation": true})", "你好。"},
      {"好的", "zh", R"({"keepSentenceEndingPunctuation": true})", "好的，"},
      {"ok", "en", R"({"keepSentenceEndingPunctuation": true})", "ok,"},
      {"好。", "zh", "{}", "好"},
      {"好。 ", "zh", "{}", "好。"},
  };
  for (const auto& c : cases) {
    auto out = format({segment(std::nullopt, 0, 1, c.text)}, c.language, c.options);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, c.out) << c.text;
  }
}

// One input passes through many rules at once, so a change in how they interact shows up here. The
// 嗯 segment is dropped, 百分之二十五 becomes 25%, commas become spaces, and 5G stays tight while Excel
// is spaced.
TEST(FormatTest, ChinesePipelineWithDefaults) {
  auto out = format({segment(std::nullopt, 0, 0.5, "嗯"),
                     segment(std::nullopt, 1, 4, "增长百分之二十五，支持5G网络用Excel做，有三斤"),
                     segment(std::nullopt, 4.3, 6, "第三名 8 GB 内存")},
                    "zh");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "增长 25% 支持5G网络用 Excel 做 有 3 斤");
  EXPECT_EQ(out[0].end, 4.3);  // the gap below 0.6 s is closed
  EXPECT_EQ(out[1].text, "第 3 名 8GB 内存");
  // With both spacing options off the spaces go as well, including the one between 做 and 第, where
  // neither side is Latin or a digit.
  auto tight = format({segment(std::nullopt, 0, 1, "用 Excel 做 第 3 名")}, "zh",
                      R"({"addSpaceBetweenEnglishAndCjk": false, "addSpaceBetweenCjkAndNumbers": false})");
  EXPECT_EQ(tight[0].text, "用Excel做第3名");
}

TEST(FormatTest, OtherLanguagesAndTimeline) {
  EXPECT_TRUE(format({}, "zh").empty());
  // The French filler stays in the text while its full stop is removed.
  auto fr = format({segment(std::nullopt, 0, 1, "euh bonjour.")}, "fr");
  EXPECT_EQ(fr[0].text, "euh bonjour");
  auto ja = format({segment(std::nullopt, 0, 1, "はい、、")}, "ja");
  EXPECT_EQ(ja[0].text, "はい");
  // The region part of de-AT does not keep the German rules from applying.
  auto de = format({segment(std::nullopt, 0, 1, "M ä dchen")}, "de-AT");
  EXPECT_EQ(de[0].text, "Mädchen");

  Segment first = spanning({word("first", 0, 2.1)}, "first");
  first.end = 2.1;
  // The first segment runs 0.1 s into the second, so its end is cut to 2.0, and its last word is
  // cut too so that it does not outlast its segment.
  auto overlap = format({first, segment(std::nullopt, 2.0, 3.0, "second")}, "en");
  EXPECT_EQ(overlap[0].end, 2.0);
  EXPECT_EQ((*overlap[0].words)[0].end, 2.0);
  // The last word lasts 1.6 s where the others last 0.2 s. The end is expected at 0.6, which is
  // 0.4 + 0.2, and is compared with a tolerance because it is a computed double.
  auto shortened = format({spanning({word("aa", 0, 0.2), word("bb", 0.2, 0.4), word("cc", 0.4, 2.0)}, "aa bb cc")},
                          "en", R"({"autoPlyingupSubtitle": false})");
  EXPECT_NEAR(shortened[0].end, 0.6, 1e-9);
}

}  // namespace
