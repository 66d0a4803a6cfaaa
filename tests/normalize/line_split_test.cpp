// Word joining and subtitle line splitting.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "normalize/line_split.hpp"

namespace {

using namespace tamrix::normalize;
using namespace tamrix::normalize::testing;

// Checks how word lists are joined into text, how subtitle length is counted, and where a long
// segment is cut. Most word lists go through words_of from the fixtures, and lines() joins them
// with join_remote_word_texts before splitting, so a fault in joining also shows in the split
// expectations.
TEST(LineSplitTest, JoinWordTexts) {
  struct Case {
    std::vector<const char*> words;
    const char* text;
  } cases[] = {
      {{"你", "好"}, "你好"},
      {{"Hello", "world"}, "Hello world"},
      {{"Hello", "世界"}, "Hello 世界"},
      {{"3", ".", "5"}, "3.5"},
      {{"好", "，", "的"}, "好，的"},
      {{"你 ", "好"}, "你 好"},                     // the service's own space survives
      {{"你 好", "我们", "今天"}, "你好我们今天"},  // an inner space in CJK text goes
      {{"สวัสดี", "ครับ"}, "สวัสดีครับ"},
      {{"a", " ", "b"}, "a b"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(join_remote_word_texts(words_of(c.words)), c.text);
  EXPECT_TRUE(is_remote_punctuation_only(" ，。! "));
  EXPECT_TRUE(is_remote_punctuation_only(""));
  EXPECT_FALSE(is_remote_punctuation_only("好。"));
}

TEST(LineSplitTest, LengthsAndEnds) {
  EXPECT_EQ(subtitle_line_length("你好，世界"), 5u);
  // Latin text counts words while Chinese text counts characters, marks included. Empty text still
  // counts as 1.
  EXPECT_EQ(subtitle_line_length("Hello brave new world"), 4u);
  EXPECT_EQ(subtitle_line_length(""), 1u);
  // A closing mark lasting 1.2 s does not stretch the line, which ends at 0.5; one lasting 0.3 s
  // does count and gives 0.8.
  EXPECT_EQ(line_end_time({word("好", 0, 0.5), word("。", 0.5, 1.7)}), 0.5);
  EXPECT_EQ(line_end_time({word("好", 0, 0.5), word("。", 0.5, 0.8)}), 0.8);
  EXPECT_EQ(line_end_time({}), 0);
  // The index is a cut before that word: 1 falls between "3" and ".", 2 between "." and "14". A
  // full-width stop is no decimal point, so a cut there is fine.
  EXPECT_TRUE(splits_decimal_number(words_of({"3", ".", "14"}), 1));
  EXPECT_TRUE(splits_decimal_number(words_of({"3", ".", "14"}), 2));
  EXPECT_FALSE(splits_decimal_number(words_of({"3", "。", "14"}), 2));
  EXPECT_EQ(count_latin_words(words_of({"a1", "好", "B"})), 2u);
}

std::vector<std::string> lines(const std::vector<const char*>& words, std::uint32_t max, const char* text = nullptr) {
  auto w = words_of(words);
  Segment s = spanning(w, text ? text : join_remote_word_texts(w));
  std::vector<std::string> out;
  for (const auto& seg : split_segments_by_line_length({s}, max)) out.push_back(seg.text);
  return out;
}

TEST(LineSplitTest, SplitsAtMarksConjunctionsAndOverflow) {
  EXPECT_EQ(lines({"我们", "今天", "去", "公园", "，", "然后", "回家"}, 5),
            (std::vector<std::string>{"我们今天去", "公园，", "然后回家"}));
  // Eight characters exceed the maximum of 5, yet without a mark or conjunction the segment stays
  // whole.
  EXPECT_EQ(lines({"我们", "今天", "去", "公园", "玩"}, 5), std::vector<std::string>{"我们今天去公园玩"});
  auto english = lines(
      {"we", "went", "to", "the", "park", "today", "and", "then", "we", "walked", "home", "after", "some", "time"}, 5);
  ASSERT_EQ(english.size(), 3u);
  // Six words against a maximum of 5: the limit is a target, and the cut waits for the
  // conjunction.
  EXPECT_EQ(english[0], "we went to the park today");
  EXPECT_EQ(english[1], "and then we walked home");
  EXPECT_EQ(english[2], "after some time");
  EXPECT_EQ(lines({"value", "3", ".", "14", "is", "pi", "and", "more", "words", "here"}, 2).size(), 2u);
  EXPECT_EQ(lines({"สวัสดี", "ครับ", "สบาย", "ดี"}, 2).size(), 1u);
}

TEST(LineSplitTest, ShortSegmentsGetTheirEndFromWords) {
  Segment s = spanning({word("好", 0, 0.5), word("。", 0.5, 1.7)}, "好。");
  auto out = split_segments_by_line_length({s}, 10);
  ASSERT_EQ(out.size(), 1u);
  // A segment within the limit is still changed: its end moves from the mark's 1.7 back to 0.5.
  EXPECT_EQ(out[0].end, 0.5);
  Segment bare = segment(std::nullopt, 0, 3, "没有词的长句子一二三四五六");
  // Without words there is nothing to take times from, so the segment's own end stays.
  EXPECT_EQ(split_segments_by_line_length({bare}, 5)[0].end, 3);
}

}  // namespace
