/*
 * Checks the small helpers of the speech code: recognising language and backend names, copying
 * text from the kit, filling in word times, listing voice-activity spans and removing spaces
 * between Han characters. They share no state, so each test stands alone. Most cases sit at an
 * edge, such as a null pointer, an invalid byte, a blank segment or a near miss of an accepted
 * name.
 */
#include <gtest/gtest.h>

#include "asr/speech_utils.hpp"

namespace tamrix::asr {
namespace {

TEST(SpeechUtils, LanguageAndBackendTests) {
  struct Case {
    const char* text;
    bool english, japanese, mimo;
  };
  // Case and outer spaces don't matter, but the separator does: "EN-US" is English and "en_US" is
  // not. Backend names must match whole, so "mimo-asr-7b" is refused.
  for (const Case c : std::vector<Case>{{"en", true, false, false},
                                        {" EN-US ", true, false, false},
                                        {"English", true, false, false},
                                        {"英文", true, false, false},
                                        {"en_US", false, false, false},
                                        {"JA", false, true, false},
                                        {"日本語", false, true, false},
                                        {"日本", false, true, false},
                                        {"ja_JP", false, false, false},
                                        {"zh", false, false, false},
                                        {"MiMo_ASR", false, false, true},
                                        {" mimo ", false, false, true},
                                        {"mimo-asr-7b", false, false, false}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_english_language(c.text), c.english);
    EXPECT_EQ(is_japanese_language(c.text), c.japanese);
    EXPECT_EQ(is_mimo_asr_backend(c.text), c.mimo);
  }
  EXPECT_TRUE(is_ascii_alnum_word("3D"));
  EXPECT_FALSE(is_ascii_alnum_word(""));
  EXPECT_FALSE(is_ascii_alnum_word("a-b"));
  EXPECT_FALSE(is_ascii_alnum_word("é"));
  EXPECT_EQ(language_or_auto(std::nullopt), "auto");
  EXPECT_EQ(language_or_auto(std::string("ja")), "ja");
}

TEST(SpeechUtils, KitTextIsCopiedWithInvalidBytesReplaced) {
  EXPECT_EQ(kit_text_to_string(nullptr), "");
  // A byte that can't be UTF-8 becomes U+FFFD, written here as its three bytes, and the text after
  // it survives.
  EXPECT_EQ(kit_text_to_string("好\xff!"), "好\xEF\xBF\xBD!");
}

TEST(SpeechUtils, MissingWordTimingsShareTheSegmentEvenly) {
  std::vector<Segment> segments = {
      {std::nullopt, 1.0, 2.0, "你 好", std::nullopt},
      {std::nullopt, -1.0, -0.5, "ab", std::vector<WordTimestamp>{}},
      {std::nullopt, 0.0, 1.0, "  ", std::nullopt},
      {std::nullopt, 3.0, 4.0, "kept", std::vector<WordTimestamp>{{"kept", 3.1, 3.2, 0.5F}}},
  };
  fill_missing_word_timings(segments);
  // Spaces get no share: "你 好" counts two characters, so each takes half of the one second.
  EXPECT_EQ(*segments[0].words,
            (std::vector<WordTimestamp>{{"你", 1.0, 1.5, std::nullopt}, {"好", 1.5, 2.0, std::nullopt}}));
  // An empty word list counts as missing, like no list. Times below zero are raised to 0, so both
  // words shrink to a point there.
  EXPECT_EQ(*segments[1].words, (std::vector<WordTimestamp>{{"a", 0, 0, std::nullopt}, {"b", 0, 0, std::nullopt}}));
  EXPECT_FALSE(segments[2].words.has_value());
  EXPECT_EQ(segments[3].words->size(), 1U);
  EXPECT_EQ(segments[0].start, 1.0);  // segment times untouched
}

TEST(SpeechUtils, ListingsAndHanSpacing) {
  EXPECT_EQ(format_vad_span_lines({{0.0, 1.5}, {2.25, 3.0}}),
            "1. [0.000-1.500] duration=1.500\n2. [2.250-3.000] duration=0.750");
  EXPECT_EQ(format_vad_span_lines({}), "");
  // The ideographic space U+3000 goes as well, but a space stays when either neighbour is not Han,
  // as around "x" or at the ends of the text.
  EXPECT_EQ(remove_spaces_between_han("中 文 and 字\u3000词 x 字"), "中文 and 字词 x 字");
  EXPECT_EQ(remove_spaces_between_han(" 中 "), " 中 ");
}

}  // namespace
}  // namespace tamrix::asr
