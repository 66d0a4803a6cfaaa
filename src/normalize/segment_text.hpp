// Small transcript text helpers: SubRip time texts, segments made from a run of words, and the two
// punctuation sets of sentence splitting and subtitle formatting.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::normalize {

// "00:00:01,500" → 1.5; exactly three ":"-separated numbers (hours, minutes, seconds), any range.
std::optional<double> parse_srt_time(std::string_view text);
// The words' texts run together as the segment text; none for no words or a blank text.
std::optional<transcript::Segment> segment_from_words(const transcript::Segment& source,
                                                      std::vector<transcript::WordTimestamp> words);
// ! . ? 。 ！ ？
bool is_sentence_end_char(char32_t c);
// The sentence ends and , : ; with their full-width forms.
bool is_transcript_punctuation(char32_t c);

}  // namespace tamrix::normalize
