// The tokeniser, the text-range conversions and the comparison rules every removal detector uses.
#include <gtest/gtest.h>

#include "editing/removal_rules.hpp"
#include "editing/word_matching.hpp"

namespace tamrix::editing {
namespace {

std::string texts(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) out += t.text + "[" + std::to_string(t.start) + "," + std::to_string(t.end) + ")";
  return out;
}

TEST(Tokenize, SeparatorsIdeographsAndInnerDots) {
  struct Case {
    std::string text;
    std::string tokens;
  } cases[] = {
      {"Hello, World", "hello[0,5)world[7,12)"},
      {"3.5元", "3.5[0,3)元[3,6)"},
      {"end. next", "end[0,3)next[5,9)"},
      {".5 a.", "5[1,2)a[3,4)"},
      {"我们OK吗", "我[0,3)们[3,6)ok[6,8)吗[8,11)"},
      {"ÉCOLE—「x」", "école[0,6)「x」[9,16)"},  // 「 」 are not separators
      {"“引号”《书》", "引[3,6)号[6,9)书[15,18)"},
      {"", ""},
      {" ，。！ ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(tokenize_for_word_matching(c.text)), c.tokens) << c.text;
}

TEST(Tokenize, ClauseBoundaries) {
  const std::string text = "a b, c\nd";
  const auto tokens = tokenize_for_word_matching(text);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_TRUE(is_clause_boundary(text, tokens, 0));
  EXPECT_FALSE(is_clause_boundary(text, tokens, 1));  // only a space before it
  EXPECT_TRUE(is_clause_boundary(text, tokens, 2));
  EXPECT_TRUE(is_clause_boundary(text, tokens, 3));  // a line feed
}

TEST(TextRanges, ByteSpansBecomeUtf16Offsets) {
  const std::string text = "😀嗯，好";  // the emoji is two UTF-16 units and four bytes
  auto r = text_range_from_byte_span(7, text, 4, 10);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->segment_id, 7);
  EXPECT_EQ(r->start_offset, 2);
  EXPECT_EQ(r->end_offset, 4);
  EXPECT_EQ(r->text, "嗯，");
  EXPECT_FALSE(text_range_from_byte_span(7, "a  b", 1, 3));  // blank
  EXPECT_FALSE(text_range_from_byte_span(7, "ab", 1, 1));

  auto extended = append_trailing_punctuation({7, 0, 1, "好"}, "好！）」a");
  EXPECT_EQ(extended.end_offset, 4);
  EXPECT_EQ(extended.text, "好！）」");
  EXPECT_EQ(append_trailing_punctuation({7, 0, 2, "ab"}, "ab(").end_offset, 2);
}

TEST(PaddedMatchRange, GrowsToTheTimedWordsAroundIt) {
  const std::string text = "嗯 我们 开始 吧";
  const std::vector<StoredTranscriptWord> words{
      {0, "嗯", 1000, 1200, {}}, {1, "我们", 1300, 1600, {}}, {2, "开始", 1600, 2000, {}}, {3, "吧", 2000, 2200, {}}};
  const SegmentView view{text, &words, 1, 1000, 2200, std::nullopt};
  EXPECT_EQ(padded_match_range(text, &view, 0, 3, 0, 0), (ByteSpan{0, 3}));
  EXPECT_EQ(padded_match_range(text, &view, 0, 3, 0, 150), (ByteSpan{0, 10}));               // reaches into 我们
  EXPECT_EQ(padded_match_range(text, &view, 11, 17, 200, 0), (ByteSpan{4, 17}));             // 开始 back into 我们
  EXPECT_EQ(padded_match_range(text, &view, 11, 17, 500, 0), (ByteSpan{0, 17}));             // and on to 嗯
  EXPECT_EQ(padded_match_range(text, &view, 0, 3, 5000, 5000), (ByteSpan{0, text.size()}));  // the whole segment
  EXPECT_EQ(padded_match_range(text, nullptr, 0, 3, 500, 500), (ByteSpan{0, 3}));
  const std::vector<StoredTranscriptWord> elsewhere{{0, "zzz", 0, 10, {}}};
  const SegmentView missing{text, &elsewhere, 1, 0, 10, std::nullopt};
  EXPECT_EQ(padded_match_range(text, &missing, 4, 10, 0, 0), (ByteSpan{4, 10}));  // laid at 0, touches nothing
}

TEST(ComparisonRules, OrderTolerancesAndSignatures) {
  EXPECT_EQ(retake_candidate_order({20, 20, 10}), (std::vector<std::size_t>{1, 0, 2}));
  for (auto [length, tolerance] : std::vector<std::pair<std::size_t, std::size_t>>{
           {1, 0}, {7, 3}, {8, 4}, {12, 4}, {13, 6}, {34, 6}, {40, 8}, {59, 11}, {100, 12}})
    EXPECT_EQ(retake_tolerance(length), tolerance) << length;

  for (std::string token : {"not", "10%", "３", "不", "二"})
    EXPECT_EQ(is_number_or_negation_token(token), token != "二") << token;
  for (std::string token : {"note", "nothing", "", "a"}) EXPECT_FALSE(is_number_or_negation_token(token)) << token;
  EXPECT_TRUE(is_number_or_negation_char(U'²'));
  EXPECT_TRUE(is_number_or_negation_char(U'没'));
  EXPECT_FALSE(is_number_or_negation_char(U'是'));

  EXPECT_TRUE(is_aabb_reduplication(U"高高兴兴", 0));
  EXPECT_FALSE(is_aabb_reduplication(U"高高高高", 0));
  EXPECT_FALSE(is_aabb_reduplication(U"高兴高兴", 0));
  EXPECT_FALSE(is_aabb_reduplication(U"aabb", 0));
  EXPECT_FALSE(is_aabb_reduplication(U"高高兴", 0));
  EXPECT_FALSE(is_comparable_token("的"));
  EXPECT_TRUE(is_comparable_token("的的"));
}

TEST(ComparisonRules, RetakeCandidatesRemovedAgainstLongerKeptOnes) {
  struct Case {
    std::vector<std::u32string> sequences;
    std::vector<std::size_t> removed;
  } cases[] = {
      // Close prefixes of a long telling go; the long one stays.
      {{U"这台相机的", U"这款相机的画质", U"这款相机的画质表现和续航能力到底怎么样"}, {0, 1}},
      // Equal lengths never remove each other.
      {{U"这款相机的画质表现和续航能力到底怎么样", U"这款相机的画质表现和续航能力到底怎么样"}, {}},
      // A digit or a negation that differs keeps the shorter one.
      {{U"这台相机有3个镜头", U"这台相机有4个镜头而且每个都很清晰锐利"}, {}},
      {{U"这台相机不防水", U"这台相机防水而且可以在水下拍摄很久"}, {}},
      // A kept telling shorter than 16 characters removes nothing.
      {{U"abc", U"abcdefghijklmno"}, {}},
      // The empty remainder goes once a long enough telling is kept.
      {{U"", U"这款相机的画质表现和续航能力到底怎么样"}, {0}},
      // Three shared ASCII letters forgive a signature difference, but not a negation.
      {{U"cam3ra", U"camera is great for travel vlogs"}, {0}},
      {{U"cam不ra", U"camera is great for travel vlogs"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(removed_retake_candidates(c.sequences), c.removed);
}

TEST(ComparisonRules, SubtractingDeletedRanges) {
  EXPECT_EQ(subtract_deleted_range({{0, 10}}, {3, 6}), (std::vector<OffsetSpan>{{0, 3}, {6, 10}}));
  EXPECT_TRUE(subtract_deleted_range({{2, 4}}, {0, 10}).empty());
  EXPECT_EQ(subtract_deleted_range({{0, 5}}, {5, 9}), (std::vector<OffsetSpan>{{0, 5}}));

  const TranscriptTextRangeInput candidate{3, 10, 15, "a😀bc"};
  const auto pieces = subtract_existing_ranges(candidate, {{13, 20}, {0, 10}});
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].text, "a😀");
  EXPECT_EQ(pieces[0].end_offset, 13);
  EXPECT_FALSE(piece_to_text_range(candidate, {10, 12}));  // would cut the pair
  EXPECT_FALSE(piece_to_text_range(candidate, {10, 16}));  // past its text

  EXPECT_EQ(pause_gap_key(12, 5000, 13, 5800, 800), "12-13");
  EXPECT_FALSE(pause_gap_key(12, 5000, 13, 5799, 800));
}

}  // namespace
}  // namespace tamrix::editing
