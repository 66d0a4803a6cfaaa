/*
 * Checks the text helpers on UTF-8 written mostly as raw bytes, so the expected results do not
 * depend on how an editor shows them. Conversion to UTF-16 is where ill-formed input turns into
 * U+FFFD, and the counts and offsets are checked against the same character boundaries. Trimming
 * and case mapping follow Unicode rules, and the list helpers are tested for how they compare
 * entries. The number tests switch the process-wide locale and put it back at the end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>

#include "support/text.hpp"

using namespace tamrix::text;

TEST(Text, Utf16RoundTripAndCounts) {
  struct Case {
    std::string utf8;
    std::size_t scalars, units;
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", 2, 2},  // 你好
      {"a\xF0\x9F\x98\x80"
       "b",
       3, 4},  // a😀b: one scalar, two UTF-16 units
      {"\xC3\xA9\xF0\x90\x80\x80", 2, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_scalars(c.utf8), c.scalars) << c.utf8;
    EXPECT_EQ(count_utf16_units(c.utf8), c.units) << c.utf8;
    EXPECT_EQ(utf8_to_utf16(c.utf8).size(), c.units);
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(c.utf8)), c.utf8);
  }
}

TEST(Text, IllFormedInputBecomesReplacement) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},                                                // truncated two-byte sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // encoded surrogate: three subparts
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xE4\xBD", "\xEF\xBF\xBD"},                                              // one maximal subpart
  };
  // Each maximal subpart of a bad sequence gives one U+FFFD: E4 BD is a valid start cut short and
  // gives one, while C0 AF can start nothing and gives two.
  for (const auto& c : cases) {
    EXPECT_FALSE(is_valid_utf8(c.in));
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(c.in)), c.out);
  }
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
}

TEST(Text, Offsets) {
  // The characters start at bytes 0, 1 and 5, and the text ends at byte 8. In UTF-16 they start at
  // units 0, 1 and 3 and end at 4; the end is a valid offset, anything beyond it is not.
  const std::string s = "a\xF0\x9F\x98\x80\xE4\xBD\xA0";  // a 😀 你
  EXPECT_EQ(utf16_offset_to_byte(s, 0), 0u);
  EXPECT_EQ(utf16_offset_to_byte(s, 1), 1u);
  EXPECT_EQ(utf16_offset_to_byte(s, 2), std::nullopt);  // inside the surrogate pair
  EXPECT_EQ(utf16_offset_to_byte(s, 3), 5u);
  EXPECT_EQ(utf16_offset_to_byte(s, 4), 8u);
  EXPECT_EQ(utf16_offset_to_byte(s, 5), std::nullopt);
  EXPECT_EQ(scalar_offset_to_byte(s, 2), 5u);
  EXPECT_EQ(scalar_offset_to_byte(s, 3), 8u);
  EXPECT_EQ(scalar_offset_to_byte(s, 4), std::nullopt);
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\xE3\x80\x80x y\xC2\xA0\n"), "x y");  // ideographic space and no-break space
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_TRUE(is_white_space(0x205F));
  EXPECT_FALSE(is_white_space(0x200B));
}

TEST(Text, CaseMappingIsLocaleIndependent) {
  EXPECT_EQ(to_lower("ZH-CN"), "zh-cn");
  EXPECT_EQ(to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  // The sharp s becomes two letters, so a mapping from one character to one character could not
  // pass.
  EXPECT_EQ(to_upper("stra\xC3\x9F"
                     "e"),
            "STRASSE");
  EXPECT_EQ(to_lower("I"), "i");  // no Turkish dotless i
  // Only A to Z change; the bytes of the accented letter stay as they are.
  EXPECT_EQ(ascii_lower("\xC3\x89"
                        "AB"),
            "\xC3\x89"
            "ab");
}

TEST(TextLists, DistinctTrimmedTextsAndTextsNotInASet) {
  // Entries are compared trimmed and without regard to case, the first spelling is kept, and
  // entries that trim to nothing are dropped.
  EXPECT_EQ(tamrix::text::distinct_trimmed_texts({"Um", " Um ", "um", "UM", "", " \u3000", "Äh", "äh"}),
            (std::vector<std::string>{"Um", "Äh"}));
  // Here case counts, so "A" stays although "a" is in the set.
  EXPECT_EQ(tamrix::text::texts_not_in_set({"a", "b", "A", "a"}, {"a"}), (std::vector<std::string>{"b", "A"}));
}

// Numbers for machines read and write as in the C locale, whatever the process's locale is.
TEST(TextNumbers, DecimalFormsIndependentOfTheLocale) {
  // German writes a decimal comma, so formatting or parsing that followed the locale would fail
  // below. setlocale returns null if the locale is not installed.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps.sh generates de_DE.UTF-8";
  EXPECT_EQ(format_fixed(5.25, 6), "5.250000");
  EXPECT_EQ(format_fixed(29.97002997, 3), "29.970");
  // The tie rounds to the even digit 0, and the sign survives.
  EXPECT_EQ(format_fixed(-0.5, 0), "-0");
  EXPECT_EQ(format_general(0.3, 6), "0.3");
  EXPECT_EQ(format_general(1234567.0, 4), "1.235e+06");
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"2.000000", 2.0},    {"+1.5", 1.5},         {"-.5", -0.5},         {"1.", 1.0},
      {"1e-400", 0.0},      {"-1e400", -HUGE_VAL}, {"1,5", std::nullopt}, {"0x10", std::nullopt},
      {" 1", std::nullopt}, {"", std::nullopt},    {"+-1", std::nullopt},
  };
  // The whole text must be a number: a leading space or a comma gives no value, while out-of-range
  // exponents give zero or infinity.
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_decimal(text), value) << text;
  std::setlocale(LC_ALL, "C");
}
