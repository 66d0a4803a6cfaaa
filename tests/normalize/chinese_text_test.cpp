/*
 * Runs whole strings through normalize_chinese_text, then calls two character-level helpers
 * directly. The first table keeps the language at zh and varies the text; the second mixes unusual
 * characters with different language codes. Rows are independent and share no state, so a new one
 * can go anywhere in its table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "normalize/chinese_text.hpp"

using namespace tamrix::normalize;

// A space is dropped when a single letter or digit stands alone after it: "ab c" joins, "a bc"
// does not. 一，二，三 shows two effects together, digits converted and the commas between single
// digits removed, giving 123; 12，3 keeps its comma because 12 has two digits.
TEST(ChineseText, WorkedExamples) {
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {
      {"a b c", "abc"},         {"G P T 4", "GPT4"},
      {"GPT 4 o", "GPT4o"},     {"A I 剪辑", "AI 剪辑"},
      {"ab c", "abc"},          {"ab cd", "ab cd"},
      {"a bc", "a bc"},         {"I am a b", "I amab"},
      {"x y z1", "xy z1"},      {"第一，我们", "第1我们"},
      {"第二。", "第2。"},      {"第三", "第3"},
      {"第一章", "第一章"},     {"第十", "第十"},
      {"第 一", "第 1"},        {"三 个", "3 个"},
      {"五。", "5。"},          {"一", "1"},
      {"我有三个", "我有三个"}, {"两个", "两个"},
      {"一二三", "一二三"},     {"一，二，三", "123"},
      {"1，2，3", "123"},       {"12，3", "12，3"},
      {"第2,3", "第23"},        {"他说。” 好", "他说。 好"},
      {"。”好", "。”好"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_chinese_text(c.input, "zh"), c.output) << c.input;
}

// The language code is matched without regard to case or outer blanks, so " ZH-CN " works, but
// zh_CN, zh-Hans and an empty code leave the text unchanged.
TEST(ChineseText, EdgeCases) {
  struct Case {
    const char* input;
    const char* language;
    const char* output;
  } cases[] = {
      {"a b", "zh", "ab"},
      {"a ", "zh", "a "},
      {"第一", "auto", "第1"},
      {"", "zh", ""},
      {"", "en", ""},
      // Only a single U+0020 joins letters.
      {"a\tb c", "zh", "a\tbc"},
      {"a  b", "zh", "a  b"},
      {"a\u3000b", "zh", "a\u3000b"},
      // 〇 and full-width digits are not digits here; 零 is.
      {"〇", "zh", "〇"},
      {"１", "zh", "１"},
      {"零", "zh", "0"},
      {"第九、", "zh", "第9、"},
      {"七 八", "zh", "7 8"},
      {"。” 。” ", "zh", "。 。 "},
      // The language decides; the text itself is never trimmed.
      {" a b ", " ZH-CN ", " ab "},
      {"a b", "CN", "ab"},
      {"a b", "Auto", "ab"},
      {"a b", "en", "a b"},
      {"a b", "EN", "a b"},
      {"a b", "zh_CN", "a b"},
      {"a b", "zh-Hans", "a b"},
      {"第一，", "", "第一，"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_chinese_text(c.input, c.language), c.output) << c.input << " / " << c.language;
}

TEST(ChineseText, DigitsAndBoundaries) {
  // The index in this array is the expected digit value, so the order matters and 零 must come
  // first.
  const char32_t digits[] = {U'零', U'一', U'二', U'三', U'四', U'五', U'六', U'七', U'八', U'九'};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(chinese_digit_char(digits[i]), static_cast<char>('0' + i));
  // 两 is a second spelling of 2 and is checked apart, because in the array it would shift the
  // values after it.
  EXPECT_EQ(chinese_digit_char(U'两'), '2');
  for (char32_t none : {U'〇', U'十', U'百', U'１', U'3', U'a'}) EXPECT_EQ(chinese_digit_char(none), std::nullopt);

  for (char32_t yes : {U' ', U'\t', U'\u00A0', U'\u3000', U'\u2028', U',', U'.', U'、', U'。', U'，'})
    EXPECT_TRUE(is_lone_digit_boundary(yes)) << static_cast<unsigned>(yes);
  // No neighbouring character counts as a boundary, in line with 一 becoming 1 when it is the whole
  // text.
  EXPECT_TRUE(is_lone_digit_boundary(std::nullopt));
  // 第 is not a boundary, yet 第一， becomes 第1， in the table above, so a digit after 第 is accepted on
  // other grounds.
  for (char32_t no : {U'a', U'第', U'！', U'；', U'\u200B'})
    EXPECT_FALSE(is_lone_digit_boundary(no)) << static_cast<unsigned>(no);
}
