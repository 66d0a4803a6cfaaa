// CJK spacing, spelled letters and digits, and numerals before units.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "normalize/cjk_spacing.hpp"

namespace {

using namespace tamrix::normalize;
using namespace tamrix::normalize::testing;

struct SpacingCase {
  const char* in;
  const char* out;
};

// Each function gets its own table and raw input; none is fed the result of another. A number
// glued to letters, as in 5G or 1080p, stays tight against Chinese text, while 5% gets a space on
// both sides.
TEST(CjkSpacingTest, TextOperations) {
  const SpacingCase spacing[] = {
      {"", ""},
      {"中文 English", "中文 English"},
      {"abc", "abc"},
      {"中文", "中文"},
      {"支持LTE网络", "支持 LTE 网络"},
      {"有100个", "有 100 个"},
      {"增长5%左右", "增长 5% 左右"},
      {"支持5G网络", "支持5G网络"},
      {"分辨率1080p画面", "分辨率1080p画面"},
      {"用 Excel做", "用 Excel 做"},
      {"第3名", "第 3 名"},
      {"增长 %", "增长 %"},
      {"ひらがなABC", "ひらがな ABC"},
  };
  for (const auto& c : spacing) EXPECT_EQ(space_cjk_boundaries(c.in), c.out) << c.in;
  // A plain space beside a digit goes but a tab stays, and the full-width ３ counts as a digit
  // here.
  const SpacingCase digits[] = {
      {"第 3 名", "第3名"}, {"a 3", "a 3"}, {" 第 3 ", " 第3 "}, {"第\t3", "第\t3"}, {"３ 名", "３名"}};
  for (const auto& c : digits) EXPECT_EQ(remove_cjk_digit_spaces(c.in), c.out) << c.in;
  const SpacingCase latin[] = {{"用 Excel 做", "用Excel做"}, {"第 3 名", "第 3 名"}, {"a  b", "a  b"}};
  for (const auto& c : latin) EXPECT_EQ(remove_latin_cjk_spaces(c.in), c.out) << c.in;
  // 一米五 stays whole because the 五 after the unit belongs to the measure. 二万五千米 could also be split
  // before 千米; the expected 25000m settles that 千 belongs to the number.
  const SpacingCase units[] = {
      {"一米五", "一米五"},
      {"三百米", "300m"},
      {"五瓦特", "5W"},
      {"5 千米", "5 km"},
      {"二十分钟", "20分钟"},
      {"五米", "5m"},
      {"二十五公斤", "25kg"},
      {"十秒", "10秒"},
      {"5米", "5m"},
      {"3.5 公斤", "3.5 kg"},
      {"10 秒", "10 秒"},
      {"三斤", "3斤"},
      {"二万五千米", "25000m"},
      {"一千二百三十四米", "1234m"},
  };
  for (const auto& c : units) EXPECT_EQ(convert_unit_numerals(c.in), c.out) << c.in;
  // The ideographic space U+3000 is removed between Han characters too, while the spaces around
  // the Latin letter stay.
  EXPECT_EQ(remove_spaces_between_han("你 好 a 吗\u3000们"), "你好 a 吗们");
}

TEST(CjkSpacingTest, PredicatesAndTokens) {
  EXPECT_TRUE(needs_space_between_words("使用", "Excel"));
  EXPECT_FALSE(needs_space_between_words("5G", "网络"));
  EXPECT_FALSE(needs_space_between_words("hello", "world"));
  EXPECT_FALSE(needs_space_between_words("", "网络"));
  EXPECT_TRUE(needs_space_between_words("LTE", "网络"));
  for (const char32_t* unit : {U"5G", U"4K", U"1080p", U"3.5mm", U"100ms"}) EXPECT_TRUE(is_unit_token(unit));
  // Digits alone, a percentage or a number ending in a dot are no unit tokens. This agrees with 5%
  // being spaced in running text while 5G is not.
  for (const char32_t* not_unit : {U"LTE", U"100", U"5%", U"3."}) EXPECT_FALSE(is_unit_token(not_unit));
  EXPECT_EQ(unit_symbol("摄氏度"), "°C");
  // A unit without a symbol comes back as it was given, which fits 三斤 becoming 3斤.
  EXPECT_EQ(unit_symbol("斤"), "斤");
  EXPECT_EQ(unit_symbol("毫秒"), "毫秒");
}

TEST(CjkSpacingTest, SegmentOperations) {
  // The text and the word list deliberately differ, so the test shows that both are rewritten: X 5
  // is joined in the text though no word holds it. A, B and C become one word from 0 to 3, the
  // start of the first and the end of the last.
  auto joined = join_spaced_letters_and_digits(
      {spanning({word("A", 0, 1), word(" B", 1, 2), word("C ", 2, 3), word("好", 3, 4), word(" x ", 4, 5)},
                "型号 X 5 发布 A B C")});
  EXPECT_EQ(joined[0].text, "型号 X5 发布 ABC");
  ASSERT_EQ(joined[0].words->size(), 3u);
  EXPECT_EQ((*joined[0].words)[0].word, "ABC");
  EXPECT_EQ((*joined[0].words)[0].end, 3);
  // The merged word has no confidence of its own.
  EXPECT_FALSE((*joined[0].words)[0].confidence);
  EXPECT_EQ((*joined[0].words)[2].word, "x");
  // A run must consist of single letters: AB C stays, unlike in normalize_chinese_text, where "ab
  // c" is joined.
  EXPECT_EQ(join_spaced_letters_and_digits({segment(std::nullopt, 0, 1, "AB C")})[0].text, "AB C");

  auto spaced = space_cjk_boundaries_in_segments(
      {spanning({word("用", 0, 1), word("Excel", 1, 2), word("做", 2, 3)}, "用Excel做")});
  EXPECT_EQ(spaced[0].text, "用 Excel 做");
  // The new space goes on the end of the earlier word, so the words put together still spell the
  // segment text.
  EXPECT_EQ(word_texts(*spaced[0].words), (std::vector<std::string>{"用 ", "Excel ", "做"}));

  auto removed = remove_latin_cjk_spaces_in_segments(
      {spanning({word("用 ", 0, 1), word(" ", 1, 1.5), word(" Excel", 1.5, 2), word("3", 2, 3)}, "用 Excel 做")});
  EXPECT_EQ(removed[0].text, "用Excel做");
  // A word that was only a space becomes empty but keeps its place, so the list still has four
  // entries.
  EXPECT_EQ(word_texts(*removed[0].words), (std::vector<std::string>{"用", "", "Excel", "3"}));
}

}  // namespace
