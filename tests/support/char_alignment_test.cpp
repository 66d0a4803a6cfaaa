// Character alignment and the re-cutting of word texts along a changed segment text.
#include "support/char_alignment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamrix::text {
namespace {

std::vector<std::string> recut(std::vector<std::string_view> pieces, std::string_view text) {
  auto cut = realign_pieces(pieces, text);
  if (!cut) return {pieces.begin(), pieces.end()};
  return *cut;
}

TEST(RealignPieces, WordsFollowTheSegmentText) {
  struct Case {
    std::vector<std::string_view> words;
    std::string_view text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"你好", "世界"}, "你们好世界", {"你们好", "世界"}},
      {{"你好", "世界"}, "你好，世界。", {"你好，", "世界。"}},
      {{"Hello", "world."}, "Hello world.", {"Hello ", "world."}},
      {{"he", "llo"}, "hello", {"he", "llo"}},
      {{"he", "llo"}, "help", {"he", "lp"}},
      {{"a", "b"}, "", {"", ""}},
      {{"ab"}, "xxab", {"xxab"}},           // characters before the first match join the first word
      {{"😀", "𠀀"}, "😀!𠀀", {"😀!", "𠀀"}},  // whole scalars, never half a character
  };
  for (const Case& c : cases) EXPECT_EQ(recut(c.words, c.text), c.expected) << c.text;
  EXPECT_FALSE(realign_pieces(std::vector<std::string_view>{"", ""}, "text")) << "nothing to align";
  EXPECT_FALSE(realign_pieces(std::vector<std::string_view>{"a", "b"}, "ab")) << "already spelled";
}

TEST(LcsCharAlignment, BoundariesMapMatchesAndInterpolateTheRest) {
  const std::u32string a = U"abcd", b = U"axxd";
  EXPECT_EQ(lcs_char_alignment(a, b), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  const std::u32string c = U"ab", d = U"b";
  EXPECT_EQ(lcs_char_alignment(c, d), (std::vector<std::size_t>{0, 0, 1}));
}

// Texts beyond the full table's size take the linear-memory road; the pieces still join to the
// text and unchanged stretches keep their words.
TEST(LcsCharAlignment, LongTextsStayConsistentOnTheLinearMemoryRoad) {
  std::string joined_words, text;
  std::vector<std::string> words;
  for (int i = 0; i < 600; ++i) {
    words.push_back("w" + std::to_string(i));
    joined_words += words.back();
    text += (i % 97 == 0 ? "X" : "") + words.back() + " ";
  }
  std::vector<std::string_view> views(words.begin(), words.end());
  auto cut = realign_pieces(views, text);
  ASSERT_TRUE(cut);
  std::string rejoined;
  for (const auto& w : *cut) rejoined += w;
  EXPECT_EQ(rejoined, text);
  EXPECT_EQ((*cut)[300], "w300 ");
}

}  // namespace
}  // namespace tamrix::text
