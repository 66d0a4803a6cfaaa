// Chinese numeral rewriting: the percent phrase, the general rewriter and its conversions.
#include <gtest/gtest.h>

#include "normalize/chinese_numerals.hpp"

namespace {

using namespace tamrix::normalize;

// One table row: `in` is passed to the function under test and `out` must match its result
// character for character.
struct Case {
  const char* in;
  const char* out;
};

// The inputs are what follows 百分之, without the phrase itself, and the expected text already
// carries the % sign. 三万亿 is 3×10^12, which divided by 10^8 leaves 30000 before 亿. 一万亿零五 is 10^12
// + 5, and the short form would lose the 5, so full digits are expected.
TEST(ChineseNumeralsTest, PercentPhrase) {
  const Case cases[] = {
      {"二十五", "25%"},
      {"一百", "100%"},
      {"十", "10%"},
      {"零点五", "0.5%"},
      {"二十 点 五", "20.5%"},
      // A lone digit after 百分之 is still the number: 百分之五 is 5%, not 五%.
      {"五", "5%"},
      {"三分之一", "1/3%"},
      {"三亿", "3亿%"},
      // A unit above 万 scales all that came before it: 三万亿 is 3×10^12, not (30000 + 1)×10^8.
      {"三万亿", "30000亿%"},
      {"五千万亿", "50000000亿%"},
      {"两万三千亿", "23000亿%"},
      {"一万亿零五", "1000000000005%"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed input
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(convert_percent_phrase(c.in), c.out) << c.in;
}

// Rows that must change sit beside near neighbours that must not: 三天 becomes 3 天 while 三个人 stays.
// Two neighbouring digits before 十 are a range, so 一百二三十个 gives 100 + 20 and 100 + 30, written
// 120～130个. 一万五千 is 15000 and loses nothing as 1.5万.
TEST(ChineseNumeralsTest, Rewriter) {
  const Case cases[] = {
      {"你好世界", "你好世界"},
      {"两两", "两两"},
      {"一样", "一样"},
      {"一次性", "一次性"},
      {"一两个", "一两个"},
      {"一个", "一个"},
      {"万一", "万一"},
      {"几十", "几十"},
      {"十几", "十几"},
      {"十分", "十分"},
      {"百分", "百分"},
      {"三 5", "35"},
      {"负5", "-5"},
      {"5个", "5个"},
      {"a-3", "a-3"},
      {"三天", "3 天"},
      {"三个人", "三个人"},
      {"有5 个三天", "有 5 个3 天"},
      {"三a-3", "3a -3"},
      {"三到五GB", "3-5GB"},
      {"3 - 5 GB", "3-5GB"},
      {"三分之一", "三分之一"},
      {"一百二三十个", "120～130个"},
      {"二三十岁", "20～30岁"},
      {"五六个", "5、6个"},
      {"三十五六岁", "35、36岁"},
      {"三点五", "3.5"},
      {"点五", "0.5"},
      {"二零二五年", "2025 年"},
      {"三万", "3万"},
      {"一万五千", "1.5万"},
      // Exact values where the short form would lose digits: 一万零一 is 10001, not 1万.
      {"一万零一", "10001"},
      // A fraction with a unit in it is no decimal: 12.3十 would misread 十二点三十.
      {"十二点三十", "12点30"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_chinese_numerals(c.in), c.out) << c.in;
}

// The first input packs ratios, ranges and fixed phrases together, so several kinds of protected
// text meet in one call. The second already holds text shaped like a placeholder before the
// rewriter starts.
TEST(ChineseNumeralsTest, PlaceholdersNeverSurvive) {
  for (const char* in : {"一个两两三分之一5/百一百二三十个一样", "__CN_APPROX_TOKEN_0__ 三"}) {
    std::string out = rewrite_chinese_numerals(in);
    for (const char* token : {"__CN_RATIO_TOKEN_", "__SLASH_CN_RATIO_TOKEN_", "__CN_NUM_PHRASE_TOKEN_"})
      EXPECT_EQ(out.find(token), std::string::npos) << out;
  }
}

// 二万三千亿 is (20000 + 3000)×10^8 = 2.3×10^12, and 三亿五千万 is 3×10^8 + 5000×10^4 = 350000000. A unit
// with nothing before it counts as one, so 万 is 10000.
TEST(ChineseNumeralsTest, ParserGroupsByTenThousand) {
  const struct {
    const char* in;
    std::int64_t value;
  } cases[] = {
      {"一千二百三十四", 1234},
      {"十五", 15},
      {"壹佰", 100},
      {"万", 10'000},
      {"十万", 100'000},
      {"亿", 100'000'000},
      {"一亿", 100'000'000},
      {"三亿五千万", 350'000'000},
      {"万亿", 1'000'000'000'000},
      {"三万亿", 3'000'000'000'000},
      {"二万三千亿", 2'300'000'000'000},
      {"一万亿零五", 1'000'000'000'005},
      {"五千万亿", 5'000'000'000'000'000},
      {"三万兆", 30'000'000'000'000'000},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_chinese_numeral(c.in), c.value) << c.in;
  // One character that is no numeral fails the whole parse; the leading 五 is not returned by
  // itself.
  EXPECT_FALSE(parse_chinese_numeral("五个"));
  // 兆 is 10^12 here, so four of them multiplied together lie far beyond a 64-bit integer, and no
  // value may come back.
  EXPECT_FALSE(parse_chinese_numeral("兆兆兆兆"));
}

TEST(ChineseNumeralsTest, Conversions) {
  EXPECT_EQ(chinese_numeral_to_digits("两百"), "200");
  EXPECT_EQ(chinese_numeral_to_digits("点五"), "0.5");
  EXPECT_EQ(chinese_numeral_to_digits("3.5"), "3.5");
  EXPECT_EQ(chinese_denominator_to_digits("百"), "100");
  // A denominator of 1000 is written with the ‰ sign, while 3 has no sign and stays a plain
  // fraction.
  EXPECT_EQ(format_chinese_ratio("5", "1000"), "5‰");
  EXPECT_EQ(format_chinese_ratio("1", "3"), "1/3");
  EXPECT_EQ(convert_chinese_numeral_token("二零二五"), "2025");
  EXPECT_EQ(convert_chinese_numeral_token("三5"), "35");
  EXPECT_EQ(convert_chinese_numeral_token("两亿"), "2亿");
  EXPECT_TRUE(is_numeral_boundary_char(U'个'));
  EXPECT_FALSE(is_numeral_boundary_char(U'五'));
  // The traditional 兩 is not in the numeral set although the formal 參 has a digit value, so
  // support for one variant form does not imply another.
  EXPECT_FALSE(is_chinese_numeral_char(U'兩'));
  EXPECT_EQ(chinese_digit_value(U'參'), 3);
}

}  // namespace
