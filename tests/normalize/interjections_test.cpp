// Interjection and filler removal.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "normalize/interjections.hpp"

namespace {

using namespace tamrix::normalize;
using namespace tamrix::normalize::testing;

// The whole text has to be a filler once case and punctuation are set aside, so "Oh!" counts and
// "oh yes" does not. 嗯 is accepted under fr, ko and de, but "uh" depends on the language: it
// counts for zh-CN, not for yue or an unknown code.
TEST(InterjectionsTest, WordsAndPhrases) {
  struct Case {
    const char* text;
    const char* language;
    bool filler;
  } cases[] = {
      {"嗯，", "fr", true},     {"，嗯", "ko", true}, {"Oh!", "en", true},    {"oh yes", "en", false},
      {"uh...", "zh-CN", true}, {"uh", "yue", false}, {"uh", "xx", false},    {"ãh", "pt-BR", true},
      {"えっと", "ja", true},   {"", "en", false},    {"嗯嗯嗯", "de", true}, {"好", "zh", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_interjection_word(c.text, c.language), c.filler) << c.text;
  EXPECT_TRUE(is_tag_question_phrase(" 对吧？"));
  EXPECT_FALSE(is_tag_question_phrase("对吗"));
  EXPECT_TRUE(is_mark_only_text("…。"));
  // Empty text holds no mark, so it does not count as marks only.
  EXPECT_FALSE(is_mark_only_text(""));
}

// With a gap of 0.3 the dropped filler ran from 1.3 to 2.3, and the segment before it is extended
// to 2.3. With 0.8 the silence is too long, and the end stays at 1.
TEST(InterjectionsTest, DroppedSegmentsHandTheirTimeBack) {
  for (double gap : {0.3, 0.8}) {
    Segment before = spanning({word("你好", 0, 1), word(" ", 1, 1)}, "你好");
    auto out = remove_interjections({before, segment(std::nullopt, 1 + gap, 2 + gap, "嗯。")}, "zh");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].end, gap < 0.6 ? 2 + gap : 1);
    EXPECT_EQ((*out[0].words)[0].end, gap < 0.6 ? 2 + gap : 1);  // the last non-blank word
  }
  // The words decide here: all three are fillers, so the segment goes although its text also holds
  // 好.
  auto fillers =
      remove_interjections({spanning({word("嗯", 0, 1), word("啊", 1, 2), word("哦", 2, 3)}, "嗯 啊 哦 好")}, "zh");
  EXPECT_TRUE(fillers.empty());
}

// 对 and 吧 are separate words that form a tag question together, and both are removed from the end.
// After a gap of 0.2 the segment keeps its end at 1.8; after 0.9 it falls back to 1.0, where 的
// ends.
TEST(InterjectionsTest, WordsInsideSegments) {
  for (double gap : {0.2, 0.9}) {
    Segment s = spanning(
        {word("好", 0, 0.4), word("的", 0.4, 1.0), word("对", 1.0 + gap, 1.3 + gap), word("吧", 1.3 + gap, 1.6 + gap)},
        "好的对吧");
    auto out = remove_interjections({s}, "zh");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "好的");
    EXPECT_EQ(out[0].end, gap <= 0.6 ? 1.6 + gap : 1.0);
  }
  // A filler in the middle goes together with the spaces around it, so the text closes up to 我好.
  auto english =
      remove_interjections({spanning({word("我", 0, 1), word("uh", 1, 2), word("好", 2, 3)}, "我 uh 好")}, "zh-CN");
  EXPECT_EQ(english[0].text, "我好");
  EXPECT_EQ(word_texts(*english[0].words), (std::vector<std::string>{"我", "好"}));
}

}  // namespace
