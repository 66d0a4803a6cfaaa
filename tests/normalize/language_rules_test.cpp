// Per-language text rules: Chinese percent, clause marks, number units; English, German, Japanese.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "normalize/language_rules.hpp"

namespace {

using namespace tamrix::normalize;
using namespace tamrix::normalize::testing;

struct RuleCase {
  const char* in;
  const char* out;
};

TEST(LanguageRulesTest, ChineseTextRules) {
  EXPECT_EQ(convert_chinese_percent("增长百分之二十"), "增长20%");
  // Commas and semicolons become spaces. An opening quote goes at the start of the text or after a
  // full stop but stays after a colon, and closing quotes are kept.
  const RuleCase clauses[] = {{"你好，世界；再见", "你好 世界 再见"},
                              {"他说：“好”。“走吧”", "他说：“好”。走吧”"},
                              {"「开始", "开始"},
                              {"a,b;c", "a b c"}};
  for (const auto& c : clauses) EXPECT_EQ(clean_clause_marks(c.in), c.out) << c.in;
  // The pieces before 年 are joined when they make four digits: 20 24 gives 2024, while 12 345 and
  // 1 2 stay apart. Lower-case "int 8" is left alone in running text, although merge_unit_words
  // below joins the same pair of words.
  const RuleCase units[] = {{"3 - 5 GB", "3-5GB"},    {"16 GB", "16GB"},      {"2 B", "2B"},
                            {"INT 8", "INT8"},        {"int 8", "int 8"},     {"GPT 4", "GPT4"},
                            {"Qwen 3", "Qwen3"},      {"20 24年", "2024 年"}, {"2 024年", "2024 年"},
                            {"12 345年", "12 345年"}, {"1 2年", "1 2年"}};
  for (const auto& c : units) EXPECT_EQ(join_number_units(c.in), c.out) << c.in;
}

TEST(LanguageRulesTest, ChineseWordMerges) {
  // 百分之 is given no confidence here, yet the merged word must still have one. Its time covers both
  // parts, from 1 to 3.
  auto percent = merge_percent_words({word("增长", 0, 1), word("百分之", 1, 2, std::nullopt), word("二十", 2, 3)});
  EXPECT_EQ(word_texts(percent), (std::vector<std::string>{"增长", "20%"}));
  EXPECT_EQ(percent[1].start, 1);
  EXPECT_EQ(percent[1].end, 3);
  EXPECT_EQ(percent[1].confidence, 0.9f);
  // Without a number after 百分之 nothing is merged, and both words stay as they were.
  EXPECT_EQ(word_texts(merge_percent_words(words_of({"百分之", "左右"}))),
            (std::vector<std::string>{"百分之", "左右"}));
  EXPECT_EQ(word_texts(merge_unit_words(words_of({"8", "GB", "GPT", "4", "int", "8", "version", "2", "3 - 5 GB"}))),
            (std::vector<std::string>{"8GB", "GPT4", "int8", "version2", "3-5GB"}));
}

TEST(LanguageRulesTest, EnglishTidyUp) {
  // Marks at either end go from the text and from the word list together, so that the two still
  // agree.
  auto out = tidy_english_segments(
      {spanning({word(",", 0, 1), word("hello", 1, 2), word("world", 2, 3), word(" .", 3, 4)}, " , hello   world . ")});
  EXPECT_EQ(out[0].text, "hello world");
  EXPECT_EQ(word_texts(*out[0].words), (std::vector<std::string>{"hello", "world"}));
  // This text has no leading mark, so the comma word stays in the list and just loses its blank.
  auto spaced = tidy_english_segments({spanning({word(" ,", 0, 1), word("a", 1, 2)}, "x")});
  EXPECT_EQ(word_texts(*spaced[0].words), (std::vector<std::string>{",", "a"}));
}

TEST(LanguageRulesTest, GermanRules) {
  // Three pieces around a lone umlaut become one word from 0 to 3. "istnicht," is split in two and
  // its second is shared out by letters, leaving the comma out of the count: 3 of 8 is 0.375 and 5
  // of 8 is 0.625.
  auto out = apply_german_rules({spanning({word("M", 0, 1), word("ä", 1, 2), word("dchen", 2, 3), word("größ", 3, 4),
                                           word("er", 4, 5), word("istnicht,", 5, 6)},
                                          "M ä dchen gr ü n größ er istnicht")});
  EXPECT_EQ(out[0].text, "Mädchen grün größer ist nicht");
  EXPECT_EQ(word_texts(*out[0].words), (std::vector<std::string>{"Mädchen", "größer", "ist", "nicht,"}));
  const auto& w = *out[0].words;
  EXPECT_EQ(w[0].end, 3);
  EXPECT_DOUBLE_EQ(w[2].end - w[2].start, 0.375);
  EXPECT_DOUBLE_EQ(w[3].end - w[3].start, 0.625);
  // An umlaut with no word before it has nothing to attach to, so it is not joined to the word
  // after it.
  auto lone = apply_german_rules({spanning({word("ä", 0, 1), word("x", 1, 2)}, "ä x")});
  EXPECT_EQ(word_texts(*lone[0].words), (std::vector<std::string>{"ä", "x"}));
}

TEST(LanguageRulesTest, JapaneseTrailingCommas) {
  // The whole run of trailing commas goes, not just the last one, and the final word is trimmed
  // along with the text.
  auto out = trim_japanese_trailing_commas({spanning({word("はい、、", 0, 1)}, "はい、、")});
  EXPECT_EQ(out[0].text, "はい");
  EXPECT_EQ(out[0].words->back().word, "はい");
  // Letters outside ASCII count as alphabetic, so an umlaut does not disqualify a word, but a
  // digit does.
  EXPECT_TRUE(is_all_alphabetic("Mädchen"));
  EXPECT_FALSE(is_all_alphabetic("a1"));
}

}  // namespace
