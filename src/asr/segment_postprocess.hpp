// Reshaping recognised segments after recognition and alignment: white-space clean-up, stretching the
// last spoken word of a voice-activity span to the span's end (aligners end words early), merging the
// Latin letter and digit fragments a Japanese recogniser splits apart, re-splitting at full-width
// punctuation, at pauses and at sentence ends, and rebuilding a segment from a run of words.
// All times are seconds. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asr/speech_utils.hpp"

namespace tamrix::asr {

// ！ ， ？ 、 。 (full width).
bool is_punctuation_mark(char32_t c);
// Characters that are neither white space nor a punctuation mark.
std::size_t count_content_chars(std::string_view text);
// A word holding at least one letter or digit of any script.
bool is_spoken_word(const WordTimestamp& word);

void normalize_segment_whitespace(std::vector<Segment>& segments);
std::string segment_text_from_words(const std::vector<WordTimestamp>& words, std::string_view language);
std::optional<Segment> build_segment_from_words(const std::optional<std::string>& speaker,
                                                std::vector<WordTimestamp> words, std::string_view language);
// Characters [from, to) of `text` as a word whose times are that share of the word's duration.
std::optional<WordTimestamp> sub_word_by_chars(const WordTimestamp& word, std::string_view text, std::size_t from,
                                               std::size_t to);
std::vector<WordTimestamp> split_word_at_cjk_punctuation(const WordTimestamp& word);
std::vector<Segment> split_segment_at_cjk_punctuation(const Segment& segment, std::string_view language);
std::vector<Segment> split_long_segment_at_pauses(const Segment& segment, std::string_view language);
std::vector<Segment> split_long_segments_for_japanese(const std::vector<Segment>& segments, std::string_view language);
std::vector<Segment> merge_japanese_alnum_words(const std::vector<Segment>& segments, std::string_view language);
void extend_words_to_vad_ends(Segment& segment, const std::vector<Span>& spans);
std::string join_segment_texts(const std::vector<Segment>& segments);

// Splits word-timed segments after ! . ? 。 ！ ？ (a "." between two digits excepted), only when the
// pieces keep the text apart from white space.
std::vector<Segment> split_segments_at_sentence_ends(const std::vector<Segment>& segments);
bool keep_non_blank_segment(const Segment& segment);

// Replaces every segment, in order, by the segments `rule` returns for it.
template <class Rule>
std::vector<Segment> flat_map_segments(const std::vector<Segment>& segments, Rule&& rule) {
  std::vector<Segment> out;
  for (const Segment& s : segments) {
    for (Segment& piece : rule(s)) out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace tamrix::asr
