/*
 * Checks the cleaning of recognised text: spotting repetitive output, dropping unwanted lines,
 * removing speaker and time tags, and applying all this to whole segments. The line filter also
 * uses the repetition check, and segment cleaning brings in the filter and the Han spacing. Tag
 * removal depends on the backend name, other steps on the language or the hot words, so the cases
 * vary these along with the text.
 */
#include <gtest/gtest.h>

#include "asr/text_cleaning.hpp"

namespace tamrix::asr {
namespace {

// The separator goes only between copies, so n copies hold n - 1 separators.
std::string repeat(const std::string& word, int n, const std::string& sep = " ") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? sep : "") + word;
  return out;
}

TEST(TextCleaning, RepetitiveTextThresholds) {
  std::string five_words;
  for (int i = 0; i < 6; ++i) five_words += "alpha beta gamma delta omega ";
  std::string four_words;
  for (int i = 0; i < 4; ++i) four_words += "alpha beta gamma delta omega ";
  struct Case {
    std::string text;
    bool repetitive;
  };
  // Length, token count and variety must all point to repetition. Six rounds of five words give 5
  // distinct out of 30, about 16.7 %, under the limit; separators don't count towards the length.
  for (const Case& c : std::vector<Case>{
           {repeat("ab", 20), true},                            // 40 characters, 20 tokens, one token
           {repeat("ab", 19), false},                           // 38 characters
           {five_words, true},                                  // 30 tokens, 5 distinct (≤ 18 %)
           {four_words, false},                                 // 20 tokens: not more than 23
           {repeat("今天天气很好我们出去玩吧", 5, ""), false},  // one token however long
           {repeat("ab", 20, "，"), true},                      // full-width separators split too
       }) {
    EXPECT_EQ(is_repetitive_text(c.text), c.repetitive) << c.text;
  }
}

TEST(TextCleaning, LineFilter) {
  struct Case {
    std::string text;
    std::vector<std::string> hot;
    std::string kept;
  };
  // A known phrase is dropped only when it is the whole line, so an added "！" saves it. The
  // hot-word rule needs four different hot words in a line: three are not enough, and "苹果" four
  // times counts once. Case is ignored, and several kinds of separator split the list.
  for (const Case& c : std::vector<Case>{
           {"谢谢观看", {}, ""},
           {"谢谢观看！", {}, "谢谢观看！"},
           {"字幕由 amara.org 社群提供", {}, ""},
           {"甲\n  \n乙", {}, "甲\n乙"},
           {"  好  \n" + repeat("ab", 20), {}, "好"},
           {"甲，乙，丙，丁，好", {"甲", "乙", "丙", "丁"}, ""},
           {"甲，乙，丙，丁，好", {"甲", "乙", "丙"}, "甲，乙，丙，丁，好"},
           {"苹果，苹果，苹果，苹果，香蕉", {"苹果", "香蕉", "橙子", "葡萄"}, "苹果，苹果，苹果，苹果，香蕉"},
           {"Apple; BANANA; cherry、date，x", {"apple", "banana", "cherry", "date"}, ""},
       }) {
    EXPECT_EQ(filter_transcript_lines(c.text, c.hot), c.kept) << c.text;
  }
}

TEST(TextCleaning, DiarizationTagsOfTheMossBackend) {
  struct Case {
    std::string in, out;
  };
  // White space before a tag becomes "，", unless a mark already stands there or the tag opens the
  // text; without white space nothing is inserted. Tags are S or s with digits, or a plain number.
  // Other bracketed text and an unclosed "[3" stay.
  for (const Case& c : std::vector<Case>{{"[S1]你好 [S2]再见", "你好，再见"},
                                         {"[S1]你好[S2]再见", "你好再见"},
                                         {"你好。 [S2]再见", "你好。再见"},
                                         {"   [S1]你好", "你好"},
                                         {"[12.5]你好", "你好"},
                                         {"[7]你好", "你好"},
                                         {"[SS1]你好", "[SS1]你好"},
                                         {"[笑]你好", "[笑]你好"},
                                         {"你好 [s12] 再见 [3", "你好， 再见 [3"},
                                         {"[.]你好", "[.]你好"}}) {
    EXPECT_EQ(clean_recognized_text(c.in, "moss-diarize", "ja", {}), c.out) << c.in;
  }
  // Any other backend keeps its brackets, since they may be real text.
  EXPECT_EQ(clean_recognized_text("[S1]你好", "qwen3", "ja", {}), "[S1]你好");
  // Then the Chinese normalisation and the removal of spaces between Han characters.
  EXPECT_EQ(clean_recognized_text("你 好 G P T", "qwen3", "zh", {}), "你好 GPT");
  // Han spaces go whatever the language, here even for "en".
  EXPECT_EQ(clean_recognized_text("你 好", "qwen3", "en", {}), "你好");
}

TEST(TextCleaning, SegmentTextsEmptiedKeepTheirPlaceWithoutWords) {
  std::vector<transcript::Segment> segments = {
      {std::nullopt, 0, 1, "谢谢观看", std::vector<transcript::WordTimestamp>{{"谢谢观看", 0, 1, std::nullopt}}},
      {std::nullopt, 1, 2, "你 好", std::vector<transcript::WordTimestamp>{{"你", 1, 1.5, std::nullopt}}},
  };
  clean_segment_texts(segments, "zh", {});
  // Both segments remain, so positions in the list still match after cleaning. An emptied text
  // loses its words too, or they would still carry the removed phrase.
  ASSERT_EQ(segments.size(), 2U);
  EXPECT_EQ(segments[0].text, "");
  EXPECT_FALSE(segments[0].words.has_value());
  EXPECT_EQ(segments[1].text, "你好");
  EXPECT_TRUE(segments[1].words.has_value());
}

}  // namespace
}  // namespace tamrix::asr
