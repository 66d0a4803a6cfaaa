// English number words: running text, word lists and the phrase readers.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "normalize/english_numbers.hpp"

namespace {

using namespace tamrix::normalize;
using namespace tamrix::normalize::testing;

// A small number alone stays a word, as in "five" or "one of the best", but a following k, x, bet
// or bid turns it into digits. "one million two hundred" adds up to 1000000 + 200. In the last row
// each further "hundred" multiplies by 100 until the value passes 2^64, and the phrase must come
// back untouched, not wrapped round.
TEST(EnglishNumbersTest, RunningText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"about twenty five percent of players", "about 25% of players"},
      {"I raised three bet", "I raised 3-bet"},
      {"four bid", "4-bet"},
      {"one of the best", "one of the best"},
      {"one k", "1K"},
      {"two x", "2x"},
      {"5 percentage", "5%"},
      {"50%off", "50% off"},
      {"three point one four", "3.14"},
      {"three point", "three point"},
      {"nine hundred ninety nine billion", "999000000000"},
      {"a hundred hands", "100 hands"},
      {"one million two hundred", "1000200"},
      {"twenty-five", "25"},
      {"five", "five"},
      {"three four times", "three four times"},
      {"nine hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred",
       "nine hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred"},  // beyond 64 bits
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_english_numbers(c.in), c.out) << c.in;
}

TEST(EnglishNumbersTest, PhraseReaders) {
  // The views point at string literals, which outlive the vector, so passing it by value leaves
  // nothing dangling.
  auto parse = [](std::vector<std::string_view> w) { return parse_english_cardinal(w); };
  // 2×100 is 200, "thousand" raises that to 200000, and the 5 is added last.
  EXPECT_EQ(parse({"two", "hundred", "thousand", "five"}), 200005u);
  EXPECT_EQ(parse({"a", "hundred"}), 100u);
  EXPECT_EQ(parse({"thousand"}), 1000u);
  // Two numbers said one after the other are two numbers, not their sum: "five five" is not 10.
  EXPECT_FALSE(parse({"five", "five"}));
  EXPECT_FALSE(parse({"twenty", "twenty"}));
  EXPECT_EQ(parse({"one", "hundred", "twenty", "five"}), 125u);
  // A connector alone or an empty list yields no value, which callers can tell apart from zero.
  EXPECT_FALSE(parse({"and"}));
  EXPECT_FALSE(parse({}));
  EXPECT_FALSE(parse({"five", "apples"}));
  EXPECT_EQ(english_number_phrase_to_digits("three point one four"), "3.14");
  // What follows "point" is appended as digits and not added as a value, so "ten" gives 1.10 with
  // its final zero. The two rows below show that a number is needed on both sides of the point.
  EXPECT_EQ(english_number_phrase_to_digits("one point ten"), "1.10");
  EXPECT_FALSE(english_number_phrase_to_digits("three point"));
  EXPECT_FALSE(english_number_phrase_to_digits("point five"));
  EXPECT_TRUE(is_strong_english_number_phrase("twenty-five"));
  EXPECT_TRUE(is_strong_english_number_phrase("hundred"));
  EXPECT_TRUE(is_strong_english_number_phrase("two hundred"));
  // A lone small number is too weak to convert without context, which is why "five" stays as it is
  // in running text.
  EXPECT_FALSE(is_strong_english_number_phrase("five"));
  // Case and surrounding punctuation are ignored when a word is looked up.
  EXPECT_TRUE(is_english_number_word("Twenty,"));
  EXPECT_TRUE(is_english_number_connector("(and)"));
}

// An "and" with no number after it is not swallowed: "twenty one and cards" gives 21 and keeps
// "and" as its own word. "five" is converted before "big blinds" but not before "and". "three bet"
// fuses into one word, whereas "ten bet" stays two.
TEST(EnglishNumbersTest, WordLists) {
  struct Case {
    std::vector<const char*> in;
    std::vector<std::string> out;
  } cases[] = {
      {{"twenty", "five", "percent."}, {"25%"}},
      {{"a", "hundred", "hands"}, {"100", "hands"}},
      {{"five", "and"}, {"five", "and"}},
      {{"one"}, {"one"}},
      {{"one", "k"}, {"1K"}},
      {{"three", "bet"}, {"3-bet"}},
      {{"ten", "bet"}, {"10", "bet"}},
      {{"five", "big", "blinds"}, {"5", "big", "blinds"}},
      {{"twenty", "one", "and", "cards"}, {"21", "and", "cards"}},
  };
  for (const auto& c : cases) EXPECT_EQ(word_texts(merge_english_number_words(words_of(c.in))), c.out);
  // The merged word runs from the start of the first to the end of the last, here 1 to 2, covering
  // the short pauses between them, and it carries no confidence.
  auto merged = merge_english_number_words({word("twenty", 1, 1.2), word("five", 1.3, 1.5), word("percent.", 1.6, 2)});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].start, 1);
  EXPECT_EQ(merged[0].end, 2);
  EXPECT_FALSE(merged[0].confidence);
}

}  // namespace
