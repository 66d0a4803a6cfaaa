// Tests the grammars the build writes, read by normalize/itn/engine.cpp.
// The grammars the build writes, through the engine that reads them: what each spoken form becomes.
#include <gtest/gtest.h>

#include <string>

#include "normalize/itn/engine.hpp"

namespace {

using tamrix::itn::Engine;
using tamrix::itn::GrammarLanguage;

// The macro must expand to a string literal, since it is joined to the path by literal
// concatenation. The path lies in the build tree, so the grammars have to be built before these
// tests run.
std::string fsts_dir() { return TAMRIX_BINARY_DIR "/app/resources/fsts"; }

struct GrammarCase {
  const char* in;
  const char* out;
};

// A failed call is recorded with the engine's message but does not stop the test; the caller still
// compares whatever text was produced.
std::string run(Engine& engine, const std::string& in, GrammarLanguage lang) {
  std::string out, error;
  EXPECT_TRUE(engine.normalize(in, lang, out, error)) << in << ": " << error;
  return out;
}

// A digit right after a unit counts in the next lower place, so 一千五 is 1500, while 零 marks a
// skipped place: 一千零五十 is 1050. 分 makes 三点五分 the time 3:05, whereas 三点零五 is the decimal 3.05.
// These results differ from rewrite_chinese_numerals, which turns 一万五千 into 1.5万 where this engine
// writes 三万五千 as 35000.
TEST(GrammarTest, ChineseForms) {
  const GrammarCase cases[] = {
      {"二十五", "25"},
      {"一共二十五个", "一共25个"},
      {"三个人", "三个人"},
      {"一百零五", "105"},
      {"一千零五十", "1050"},
      {"两千三百", "2300"},
      {"一千五", "1500"},
      {"三百五", "350"},
      {"十五", "15"},
      {"一万零五", "10005"},
      {"三万五千", "35000"},
      {"三万五", "35000"},
      {"三万", "3万"},
      {"三十五万", "35万"},
      {"一亿五千万", "150000000"},
      {"两亿", "2亿"},
      {"三点五", "3.5"},
      {"零点五", "0.5"},
      {"负五", "-5"},
      {"负二十点五", "-20.5"},
      {"三分之一", "1/3"},
      {"百分之二十五", "25%"},
      {"千分之五", "5‰"},
      {"第三名", "第3名"},
      {"二零二五年三月五日", "2025年3月5日"},
      {"十二月", "12月"},
      {"三点十五分", "3:15"},
      {"十二点三十", "12:30"},
      {"十二点半", "12:30"},
      {"三点零五", "3.05"},
      {"三点五分", "3:05"},
      {"两点", "2点"},
      {"有一点", "有一点"},
      {"三斤", "3斤"},
      {"两公斤", "2公斤"},
      {"十分", "十分"},
      {"三到五个", "3到5个"},
      {"一到家", "一到家"},
      {"一样", "一样"},
      {"hello 世界", "hello 世界"},
      {"他说\"二十五\"", "他说\"25\""},
      {"😀二十五😀", "😀25😀"},
  };
  Engine engine(fsts_dir());
  for (const auto& c : cases) EXPECT_EQ(run(engine, c.in, GrammarLanguage::Chinese), c.out) << c.in;
}

// Japanese reads a digit after 千 as ones, so 千五 is 1005 where the Chinese 一千五 is 1500; the two
// sets of expectations cannot be shared.
TEST(GrammarTest, JapaneseForms) {
  const GrammarCase cases[] = {
      {"二十五", "25"},           {"千五", "1005"},
      {"二千二十五", "2025"},     {"二千", "2000"},
      {"二千二十五年", "2025年"}, {"二〇二五年三月五日", "2025年3月5日"},
      {"三時十五分", "3時15分"},  {"五百円", "500円"},
      {"三点五", "3.5"},          {"二十五パーセント", "25%"},
      {"一つ", "一つ"},           {"三万", "3万"},
  };
  Engine engine(fsts_dir());
  for (const auto& c : cases) EXPECT_EQ(run(engine, c.in, GrammarLanguage::Japanese), c.out) << c.in;
}

// Constructing the engine on a missing directory does not report anything; the error comes from
// the first call that needs a grammar and names the file. The same engine must still pass plain
// text through afterwards.
TEST(GrammarTest, MissingGrammarIsAnError) {
  Engine engine("/nonexistent/fsts");
  std::string out, error;
  EXPECT_FALSE(engine.normalize("二十五", GrammarLanguage::Chinese, out, error));
  EXPECT_NE(error.find("tagger.fst"), std::string::npos);
  // Without numerals nothing needs a grammar.
  EXPECT_TRUE(engine.normalize("你好", GrammarLanguage::Chinese, out, error));
  EXPECT_EQ(out, "你好");
}

}  // namespace
