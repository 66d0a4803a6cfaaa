// Transcript text helpers: SubRip times, segments from words and the two punctuation sets.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "normalize/segment_text.hpp"

namespace {

using namespace tamrix::normalize;
using namespace tamrix::normalize::testing;

// Pins how subtitle times are read, how a segment is built from words, and which characters fall
// in the two punctuation sets. A time needs exactly three fields split by ASCII colons; the
// seconds are read as a number with comma or point, so 90 and 1e1 are accepted while hexadecimal
// and inner spaces are not.
TEST(SegmentTextTest, SrtTimes) {
  struct Case {
    const char* in;
    std::optional<double> out;
  } cases[] = {
      {"00:00:01,500", 1.5},
      {"00:02:03.25", 123.25},
      {"  00:00:01,500\n", 1.5},
      {"1:00:00", 3600},
      {"0:0:90", 90},
      {"-1:0:0", -3600},
      {"0:0:1e1", 10},
      {"00:01,5", std::nullopt},
      {"0:0:0:1", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"00:00:", std::nullopt},
      {"1:2:3:", std::nullopt},
      {"00: 00:01", std::nullopt},
      {"00:00:01,5,0", std::nullopt},
      {"00：00：01", std::nullopt},
      {"0:0:.5", 0.5},
      {"0:0:5.", 5},
      {"0:0:0x1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_srt_time(c.in), c.out) << c.in;
  // Infinity and NaN are accepted as numbers. NaN equals nothing, itself included, so it cannot
  // stand in the table above.
  auto inf = parse_srt_time("0:0:inf");
  ASSERT_TRUE(inf);
  EXPECT_TRUE(std::isinf(*inf));
  EXPECT_TRUE(std::isnan(*parse_srt_time("0:0:NaN")));
}

TEST(SegmentTextTest, SegmentFromWords) {
  Segment source = segment(std::nullopt, 0, 0, "");
  EXPECT_FALSE(segment_from_words(source, {}));
  EXPECT_FALSE(segment_from_words(source, {word(" ", 0, 1), word("", 1, 2)}));
  auto s = segment_from_words(source, {word(" Hello", 1.0, 1.2), word(" world", 1.3, 5.0), word("!", 1.4, 1.5)});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, " Hello world!");
  EXPECT_EQ(s->start, 1.0);
  // The end comes from the last word, not from the latest time: "!" ends at 1.5 although " world"
  // runs to 5.0.
  EXPECT_EQ(s->end, 1.5);
  EXPECT_FALSE(s->speaker_id);
  // An end before the start, here 0.8 against 1, is raised to the start; a NaN end is replaced the
  // same way.
  EXPECT_EQ(segment_from_words(source, {word("Hello", 1, 1.1), word("world", 0.5, 0.8)})->end, 1.0);
  EXPECT_EQ(segment_from_words(source, {word("a", 1, 1.1), word("b", 1.2, NAN)})->end, 1.0);
  source.speaker_id = "Ann";
  EXPECT_EQ(segment_from_words(source, {word("a", 0, 1)})->speaker_id, "Ann");
}

TEST(SegmentTextTest, PunctuationSets) {
  // These marks belong to both sets, the next group only to the wider one, and the last group to
  // neither.
  for (char32_t c : std::u32string(U"!.?。！？")) EXPECT_TRUE(is_sentence_end_char(c) && is_transcript_punctuation(c));
  for (char32_t c : std::u32string(U",;:，；：")) EXPECT_TRUE(!is_sentence_end_char(c) && is_transcript_punctuation(c));
  for (char32_t c : std::u32string(U"、．｡…\"- "))
    EXPECT_TRUE(!is_sentence_end_char(c) && !is_transcript_punctuation(c));
}

}  // namespace
