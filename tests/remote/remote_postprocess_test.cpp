/*
 * Checks the steps that turn remotely recognised segments into subtitle segments. The sentence
 * splitter chooses its rules by language and derives text and times from the words, with smaller
 * splitters cutting single words and sharing out their time. Further tests cover joining short
 * English segments, removing trailing full-width marks and recognising language names. The driver
 * test runs the steps together and checks that the range's start is added to the times of the
 * result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "remote/remote_postprocess.hpp"
#include "testing/segments.hpp"

namespace tamrix::remote {
namespace {

using transcript::testing::spanning;
using transcript::testing::texts;
using transcript::testing::word;
using transcript::testing::word_texts;

// The words come unscored unless a case gives a confidence.
constexpr auto w = transcript::testing::unscored_word;

// Each case feeds one segment and compares only the resulting texts; times are covered by the next
// test.
TEST(RemotePostprocess, SentenceSplittingByLanguage) {
  struct Case {
    const char* what;
    const char* language;
    Segment input;
    std::vector<std::string> expected;
  };
  // A segment's own text and its words can disagree on purpose. The Chinese case without split
  // positions returns the text 原文, not the word 你好, whereas the French case ignores its text x and
  // builds the pieces from the words. Marks that split are dropped from the pieces, but the final
  // full stop of the English Hello. stays.
  const Case cases[] = {
      {"full-width marks split Chinese",
       "zh",
       spanning({w("你好", 0, 1), w("，", 1, 1.2), w("世界", 1.2, 2), w("。", 2, 2.5)}, "你好，世界。"),
       {"你好", "世界"}},
      {"a comma between digits stays",
       "zh",
       spanning({w("3", 0, 1), w(",", 1, 1), w("000", 1, 2)}, "3,000"),
       {"3,000"}},
      {"a full-width colon between digits stays",
       "zh",
       spanning({w("10", 0, 1), w("：", 1, 1), w("30", 1, 2)}, "10：30"),
       {"10：30"}},
      {"a final full stop in English", "en", spanning({w("Hello", 0, 1), w(".", 1, 1.1)}, "Hello."), {"Hello."}},
      {"an initial before a full stop",
       "en",
       spanning({w("J", 0, 1), w(".", 1, 1), w("Smith", 1, 2)}, "J. Smith"),
       {"J. Smith"}},
      {"U . S . in any language",
       "zh",
       spanning({w("U", 0, 1), w(".", 1, 1), w("S", 1, 2), w(".", 2, 2)}, "U.S."),
       {"U.S."}},
      {"Dr . J . keeps the title with the initial",
       "en",
       spanning({w("Dr", 0, 1), w(".", 1, 1), w("J", 1, 2), w(".", 2, 2)}, "Dr. J."),
       {"Dr. J."}},
      {"an abbreviation word stays whole", "en", spanning({w("U.S.", 0, 1), w("now", 1, 2)}, "U.S. now"), {"U.S. now"}},
      {"Dr. is cut and the segment splits at its full stop",
       "en",
       spanning({w("Dr.", 0, 1), w("Smith", 1, 2)}, "Dr. Smith"),
       {"Dr", "Smith"}},
      {"a segment of marks only disappears", "zh", spanning({w("，", 0, 1), w("。", 1, 2)}, "，。"), {}},
      {"Chinese without split positions keeps its own text", "zh", spanning({w("你好", 0, 1)}, "原文"), {"原文"}},
      {"spaced languages get a space after a mark before a letter",
       "fr",
       spanning({w("oui", 0, 1), w("!", 1, 1), w("non", 1, 2), w(":", 2, 2), w("a,b", 2, 3)}, "x"),
       {"oui", "non", "a, b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(split_segments_into_sentences({c.input}, c.language)), c.expected) << c.what;
  }
}

// A piece ends where the next one starts, not where its own last word ends: 你好 ends at 1 as a
// word, but its segment runs on to 1.2 across the dropped comma. The last piece has no successor
// and takes the end of the final mark.
TEST(RemotePostprocess, SplitPiecesTakeTheirTimesFromTheWords) {
  const auto out = split_segments_into_sentences(
      {spanning({w("你好", 0, 1), w("，", 1, 1.2), w("世界", 1.2, 2), w("。", 2, 2.5)}, "你好，世界。", "7")}, "zh");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0].start, 0);
  EXPECT_DOUBLE_EQ(out[0].end, 1.2);  // the start of 世界
  EXPECT_DOUBLE_EQ(out[1].start, 1.2);
  EXPECT_DOUBLE_EQ(out[1].end, 2.5);  // the end of the 。 word
  EXPECT_EQ(out[1].speaker_id, "7");
  // The mark's word is gone although its time still counts towards the segment's end.
  EXPECT_EQ(word_texts(*out[1].words), std::vector<std::string>{"世界"});

  // Korean rebuilds a segment without split positions from its words; a word with a comma inside
  // is cut with its time shared 2 : 1 : 2, a decimal number stays one word.
  const auto korean =
      split_segments_into_sentences({spanning({w("안녕,세상", 0, 5)}, "x"), spanning({w("3.5", 5, 6)}, "3.5")}, "ko");
  // Two pieces from the first segment and one from the second, whose full stop stands between
  // digits and does not split.
  ASSERT_EQ(korean.size(), 3u);
  EXPECT_EQ(texts(korean)[0], "안녕");
  EXPECT_DOUBLE_EQ(korean[0].end, 3);  // the start of 세상
  EXPECT_EQ(word_texts(*korean[2].words), std::vector<std::string>{"3.5"});

  // Japanese: 、 becomes a space in the rebuilt text.
  const auto japanese = split_segments_into_sentences(
      {spanning({w("今日", 0, 1), w("、", 1, 1.1), w("晴れ", 1.1, 2)}, "今日、晴れ")}, "ja");
  // The comma does not split in Japanese. Its word stays in the list as a single space, so the
  // words still line up with the rebuilt text.
  ASSERT_EQ(japanese.size(), 1u);
  EXPECT_EQ(japanese[0].text.find("、"), std::string::npos);
  EXPECT_EQ((*japanese[0].words)[1].word, " ");
}

TEST(RemotePostprocess, PerWordSplittersAndTimeSharing) {
  // The outer blanks are trimmed before the time is shared and take no part of it. Five characters
  // over five seconds give one second each, hence the bounds 0, 2, 3 and 5. Each piece inherits
  // the word's confidence.
  const auto pieces = split_segment_at_punctuation(word(" 안녕,세상 ", 0, 5, 0.5f));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(word_texts(pieces), (std::vector<std::string>{"안녕", ",", "세상"}));
  EXPECT_DOUBLE_EQ(pieces[0].end, 2);
  EXPECT_DOUBLE_EQ(pieces[1].start, 2);
  EXPECT_DOUBLE_EQ(pieces[1].end, 3);
  EXPECT_DOUBLE_EQ(pieces[2].end, 5);
  for (const auto& p : pieces) EXPECT_EQ(p.confidence, 0.5f);

  EXPECT_EQ(word_texts(split_segment_at_punctuation(w("3.5", 0, 1))), std::vector<std::string>{"3.5"});
  // Full stops inside an abbreviation or a number do not cut, while the exclamation mark in go!now
  // does and becomes a piece of its own.
  EXPECT_EQ(word_texts(split_segment_at_sentence_ends(w("e.g.", 0, 1))), std::vector<std::string>{"e.g."});
  EXPECT_EQ(word_texts(split_segment_at_sentence_ends(w("3.14", 0, 1))), std::vector<std::string>{"3.14"});
  EXPECT_EQ(word_texts(split_segment_at_sentence_ends(w("go!now", 0, 1))),
            (std::vector<std::string>{"go", "!", "now"}));
  EXPECT_EQ(word_texts(split_segment_at_clause_marks(w("はい。そう", 0, 1))),
            (std::vector<std::string>{"はい", "。", "そう"}));
  // A word without a mark comes back as it was, untrimmed.
  EXPECT_EQ(word_texts(split_segment_at_clause_marks(w(" はい ", 0, 1))), std::vector<std::string>{" はい "});

  // A word whose times run backwards: every piece ends where it starts, the last at the word's end.
  const auto backwards = share_time_by_characters(w("ab", 3, 1), {"a", "b"});
  EXPECT_DOUBLE_EQ(backwards[0].start, 3);
  EXPECT_DOUBLE_EQ(backwards[0].end, 3);
  // The word's end, 1, lies before this piece's start, so the end is held at the start, 3.
  EXPECT_DOUBLE_EQ(backwards[1].end, 3);
  const auto nan_end = share_time_by_characters(w("ab", 0, std::nan("")), {"a", "b"});
  // A NaN end cannot be compared with the start in any useful way, and the last piece falls back
  // to zero length.
  EXPECT_DOUBLE_EQ(nan_end[1].end, nan_end[1].start);
}

// A short English segment ending in a comma is joined to the next one. The comma becomes a word of
// its own that fills the pause between them, here 0.5 to 1, and carries no confidence because it
// was not recognised as a word.
TEST(RemotePostprocess, EnglishCommaMerge) {
  const Segment well = spanning({w("Well,", 0, 0.5)}, "Well,");
  const Segment start_now = spanning({w("we", 1, 1.2), w("start", 1.2, 1.5), w("now.", 1.5, 2)}, "we start now.");
  const auto merged = split_segments_into_sentences({well, start_now}, "en");
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].text, "Well, we start now.");
  EXPECT_DOUBLE_EQ(merged[0].end, 2);
  const auto& words = *merged[0].words;
  ASSERT_EQ(words.size(), 5u);  // Well, / , / we / start / now. (English keeps its own words when unsplit)
  EXPECT_EQ(words[1].word, ",");
  EXPECT_DOUBLE_EQ(words[1].start, 0.5);
  EXPECT_DOUBLE_EQ(words[1].end, 1);
  EXPECT_FALSE(words[1].confidence);

  // A final comma alone is not enough for a merge: this pair stays apart.
  EXPECT_EQ(split_segments_into_sentences({spanning({w("x", 0, 1)}, "So far, so good,"), start_now}, "en").size(), 2u);
  Segment alice = well;
  alice.speaker_id = "alice";
  Segment bob = start_now;
  bob.speaker_id = "bob";
  // Two different speakers block the merge, whereas a named speaker followed by a segment without
  // one, as in the next check, does not.
  EXPECT_EQ(split_segments_into_sentences({alice, bob}, "en").size(), 2u);
  EXPECT_EQ(split_segments_into_sentences({alice, start_now}, "en").size(), 1u);
  // Only English merges.
  EXPECT_EQ(split_segments_into_sentences({well, start_now}, "de").size(), 2u);
}

// Covers a segment without words, one whose mark is a separate word, one with an ASCII mark and
// one made of a mark only.
TEST(RemotePostprocess, TrailingFullWidthMarks) {
  const auto out =
      strip_trailing_sentence_marks({spanning({}, "好。！"), spanning({w("好", 0, 1), w(" 。 ", 1, 3)}, "好。。"),
                                     spanning({w("ok", 0, 1), w(".", 1, 2)}, "ok."), spanning({w("？", 0, 1)}, "？")});
  // With no words just the last mark goes, so 好。！ keeps its 。, while the second segment comes down
  // to 好 alone.
  EXPECT_EQ(texts(out), (std::vector<std::string>{"好。", "好", "ok.", ""}));
  EXPECT_EQ(out[1].words->size(), 1u);
  // The removed mark's time passes to the word before it: 好 ended at 1 and now ends at 3, which
  // keeps the segment's end in step with its last word.
  EXPECT_DOUBLE_EQ(out[1].words->back().end, 3);
  EXPECT_DOUBLE_EQ(out[1].end, 3);
  EXPECT_EQ(out[2].words->size(), 2u);  // ASCII marks stay
  // The segment stays in the result with an empty word list, so callers cannot assume that a
  // present list has a first word.
  EXPECT_TRUE(out[3].words->empty());
}

// The same input is processed without and with a range, and the second result must equal the first
// moved by the range's start. This would fail if the shift affected how the segments are split.
TEST(RemotePostprocess, DriverShiftsIntoMediaTimeAfterFormatting) {
  RemoteTranscriptionOptions options{.language = "zh", .max_line_length = 20};
  const std::vector<Segment> input = {
      spanning({w("你好", 0, 1), w("，", 1, 1.2), w("世界", 1.2, 2), w("。", 2, 2.5)}, "你好，世界。")};
  // The settings go in by pointer, and the last call below shows that a null pointer is accepted.
  const nlohmann::json settings = {{"autoPlyingupSubtitle", false}};
  auto plain = postprocess_remote_transcript(input, options, &settings);
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_EQ(plain->segments.size(), 2u);
  EXPECT_EQ(texts(plain->segments), (std::vector<std::string>{"你好", "世界"}));
  EXPECT_DOUBLE_EQ(plain->segments[1].end, 2.5);
  EXPECT_TRUE(plain->speakers.empty());
  EXPECT_EQ(plain->srt, "");
  EXPECT_FALSE(plain->last_updated.empty());

  // The input times count from the start of the range, so 12.5 has to be added to reach media
  // time. The last piece then ends at 15, well inside the range's end of 20.
  options.start_time = 12.5;
  options.end_time = 20;
  auto shifted = postprocess_remote_transcript(input, options, &settings);
  ASSERT_TRUE(shifted) << shifted.error();
  ASSERT_EQ(shifted->segments.size(), plain->segments.size());
  // One voice-activity span per segment. The sizes are asserted before the loop because it indexes
  // three lists with the same counter.
  ASSERT_EQ(shifted->vad_segments.size(), shifted->segments.size());
  for (std::size_t i = 0; i < shifted->segments.size(); ++i) {
    EXPECT_DOUBLE_EQ(shifted->segments[i].start, plain->segments[i].start + 12.5);
    EXPECT_DOUBLE_EQ(shifted->segments[i].end, plain->segments[i].end + 12.5);
    EXPECT_DOUBLE_EQ(shifted->vad_segments[i].start, shifted->segments[i].start);
    EXPECT_DOUBLE_EQ(shifted->vad_segments[i].end, shifted->segments[i].end);
    ASSERT_TRUE(shifted->segments[i].words);
    // Words must move together with their segment, or they would lie outside it.
    EXPECT_DOUBLE_EQ(shifted->segments[i].words->front().start, plain->segments[i].words->front().start + 12.5);
  }

  // No segments is a success with an empty result, even though the options still carry the range
  // from above.
  auto empty = postprocess_remote_transcript({}, options, nullptr);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->segments.empty());
  EXPECT_TRUE(empty->vad_segments.empty());
}

TEST(RemotePostprocess, LanguageClasses) {
  // Outer blanks, letter case and a region after an underscore are ignored, and the language's own
  // name is accepted as well as its code. The match is on the whole code, so kor is not taken for
  // ko.
  EXPECT_TRUE(is_korean_language(" KO_kr "));
  EXPECT_TRUE(is_korean_language("한국어"));
  EXPECT_FALSE(is_korean_language("kor"));
  EXPECT_TRUE(is_spaced_language("pt_BR"));
  // English names of languages are recognised next to the short codes.
  EXPECT_TRUE(is_spaced_language("Russian"));
  EXPECT_FALSE(is_spaced_language(""));  // blank reads as Chinese
  EXPECT_FALSE(is_spaced_language("ja"));
}

}  // namespace
}  // namespace tamrix::remote
