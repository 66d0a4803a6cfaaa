/*
 * Checks the steps that reshape timed segments: cutting at CJK marks, sentence ends and long
 * words, merging alphanumeric fragments, stretching last words to voice-activity ends, and
 * normalising white space. The inputs are built from words with times in seconds, and the checks
 * look at how text, word list and span change together. Where a cut falls inside a word, its time
 * is shared out by character count. Several steps act on Japanese only and must hand other
 * languages back unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "asr/segment_postprocess.hpp"
#include "testing/segments.hpp"

namespace tamrix::asr {
namespace {

using transcript::testing::spanning;
using transcript::testing::texts;

// The words come unscored, as the aligner gives them.
constexpr auto w = transcript::testing::unscored_word;

TEST(SegmentPostprocess, JapanesePunctuationClosesPieces) {
  // Only "。" closes a piece here; "、" joins the word before it and the text runs on, so six words
  // give two pieces.
  const Segment s = spanning({w("今日は", 0, 0.5), w("晴れ", 0.5, 1.0), w("。", 1.0, 1.1), w("はい", 1.2, 1.5),
                              w("、", 1.5, 1.6), w("明日", 1.6, 2.0)});
  const auto out = split_segment_at_cjk_punctuation(s, "ja");
  EXPECT_EQ(texts(out), (std::vector<std::string>{"今日は晴れ。", "はい、明日"}));
  EXPECT_DOUBLE_EQ(out[0].end, 1.1);  // the mark's end joins the word before it
}

TEST(SegmentPostprocess, WordSplitsAtPunctuationByCharacterShare) {
  // Eight characters share one second, 0.125 s each: five end at 0.625, the mark at 0.75 and the
  // last two at 1.0.
  const auto pieces = split_word_at_cjk_punctuation(w("こんにちは、世界", 0, 1.0));
  ASSERT_EQ(pieces.size(), 3U);
  EXPECT_EQ(pieces[0], w("こんにちは", 0, 0.625));
  EXPECT_EQ(pieces[1], w("、", 0.625, 0.75));
  EXPECT_EQ(pieces[2], w("世界", 0.75, 1.0));
  // The two numbers are a character range with an exclusive end. An empty range (1 to 1) and one
  // past the end of the text (0 to 3 of two characters) give nothing.
  EXPECT_FALSE(sub_word_by_chars(w("ab", 0, 1), "ab", 1, 1).has_value());
  EXPECT_FALSE(sub_word_by_chars(w("ab", 0, 1), "ab", 0, 3).has_value());
}

TEST(SegmentPostprocess, JapaneseAlphanumericFragmentsMerge) {
  struct Case {
    double next_start;
    std::vector<std::string> words;
  };
  // "3" ends at 1.1, so the gaps are 0.1 s, which merges, and 0.2 s, which does not.
  for (const Case& c : {Case{1.20, {"3D"}}, Case{1.30, {"3", "D"}}}) {
    const auto out = merge_japanese_alnum_words({spanning({w("3", 1.0, 1.1), w("D", c.next_start, 1.4)})}, "ja");
    ASSERT_EQ(out.size(), 1U);
    std::vector<std::string> got;
    for (const auto& x : *out[0].words) got.push_back(x.word);
    EXPECT_EQ(got, c.words);
  }
  const std::vector<Segment> english = {spanning({w("3", 1.0, 1.1), w("D", 1.2, 1.4)})};
  EXPECT_EQ(merge_japanese_alnum_words(english, "en"), english);
}

TEST(SegmentPostprocess, LongJapaneseSegmentsSplitAtLongWords) {
  // 19 content characters; "一二三四五" lasts 0.5 s and ends a piece of more than four characters.
  const auto make = [](const char* next) {
    return spanning({w("一二三四五", 0, 0.5), w(next, 0.5, 0.6), w("六七八九十一二三四五六七八", 0.6, 1.0)});
  };
  // The two calls differ only in the word after the long one: the cut is made before "甲" but not
  // before "は", which stays with the word it follows.
  EXPECT_EQ(split_long_segment_at_pauses(make("甲"), "ja").size(), 2U);
  EXPECT_EQ(split_long_segment_at_pauses(make("は"), "ja").size(), 1U);
  EXPECT_EQ(split_long_segments_for_japanese({make("甲")}, "zh").size(), 1U);
}

TEST(SegmentPostprocess, LastSpokenWordStretchesToTheSpanEnd) {
  struct Case {
    double word_end;
    std::optional<double> next_start;
    double expected_end;
  };
  // The span ends at 2.0. A word ending at 1.8 is stretched to it, or only to 1.9 when the next
  // word starts there; one ending at 1.5 is too far away and keeps its end.
  for (const Case& c : {Case{1.8, std::nullopt, 2.0}, Case{1.8, 1.9, 1.9}, Case{1.5, std::nullopt, 1.5}}) {
    std::vector<WordTimestamp> words = {w("hello", 1.0, c.word_end), w("。", c.word_end, c.word_end)};
    if (c.next_start) words.push_back(w("next", *c.next_start, 2.5));
    Segment s = spanning(words);
    // The spans with a NaN start or no length must have no effect on the result.
    extend_words_to_vad_ends(s, {{0.9, 2.0}, {NAN, 3.0}, {3.0, 3.0}});
    EXPECT_DOUBLE_EQ((*s.words)[0].end, c.expected_end);
    if (c.expected_end > c.word_end) {
      EXPECT_DOUBLE_EQ((*s.words)[1].start, c.expected_end) << "the trailing mark moves along";
    }
  }
}

TEST(SegmentPostprocess, SentenceEndsSplitWordTimedSegments) {
  // The first word has four characters over one second, so the cut after "好。" falls at 1.5; the
  // rest, "我们", joins "走" in the second segment.
  const auto out = split_segments_at_sentence_ends({spanning({w("好。我们", 1.0, 2.0), w("走", 2.0, 2.5)})});
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ((*out[0].words)[0], w("好。", 1.0, 1.5));
  EXPECT_EQ(out[1].text, "我们走");
  EXPECT_DOUBLE_EQ(out[1].start, 1.5);
  // A decimal point is no sentence end, across word boundaries too.
  EXPECT_EQ(split_segments_at_sentence_ends({spanning({w("3.5", 0, 1), w("km", 1, 2)})}).size(), 1U);
  EXPECT_EQ(split_segments_at_sentence_ends({spanning({w("3.", 0, 1), w("5", 1, 2)})}).size(), 1U);
  // With a letter before the dot instead of a digit, the dot does end the sentence, even though a
  // digit follows.
  EXPECT_EQ(split_segments_at_sentence_ends({spanning({w("a.", 0, 1), w("5", 1, 2)})}).size(), 2U);
  // Pieces that would change the text are abandoned.
  const Segment changed = spanning({w("好。", 0, 1), w("我们", 1, 2)}, "别的");
  // The words spell "好。我们" but the segment's text says "别的", so the segment comes back whole
  // rather than losing its text.
  EXPECT_EQ(split_segments_at_sentence_ends({changed}), std::vector<Segment>{changed});
}

TEST(SegmentPostprocess, WhiteSpaceAndRebuilding) {
  // Segment text is trimmed as well as collapsed, while a word made of white space keeps one
  // space.
  std::vector<Segment> segments = {spanning({w(" \t", 0, 1), w("", 1, 2)}, "  a \n b  ")};
  normalize_segment_whitespace(segments);
  EXPECT_EQ(segments[0].text, "a b");
  EXPECT_EQ((*segments[0].words)[0].word, " ");
  EXPECT_EQ((*segments[0].words)[1].word, "");
  // Words holding only marks and spaces give no segment at all.
  EXPECT_FALSE(build_segment_from_words(std::nullopt, {w("。", 0, 1), w(" ", 1, 2)}, "zh").has_value());
  // The start is the first word's 2.0 and the last word ends at 1.5, so the end is raised to the
  // start.
  const auto built = build_segment_from_words(std::string("S1"), {w("中", 2, 1), w("文", 1, 1.5)}, "zh");
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->text, "中文");
  EXPECT_DOUBLE_EQ(built->end, 2.0);  // never before the start
  EXPECT_EQ(count_content_chars(" 你好，世界。 "), 4U);
  EXPECT_EQ(join_segment_texts({spanning({w("a", 0, 1)}), spanning({w("b", 1, 2)})}), "a\nb");
}

}  // namespace
}  // namespace tamrix::asr
