// Word joining and subtitle line splitting of remote transcript segments.
//
// These rebuild a segment's text from its timed words the way the remote service's words expect
// (spaces between Latin words, none between CJK characters, the service's own spaces kept, none
// between Thai characters). The transcript editor joins stored word rows by a different rule
// (its own join); the two are kept apart on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::normalize {

using transcript::Segment;
using transcript::WordTimestamp;

// True when the trimmed text is empty or holds only punctuation marks of a remote transcript.
bool is_remote_punctuation_only(std::string_view text);
std::string join_remote_word_texts(const std::vector<WordTimestamp>& words);

// Characters for text with CJK, full-width or Thai characters; words otherwise (at least 1).
std::uint32_t subtitle_line_length(std::string_view text);
// The end of the last word, or of the word before a long trailing full stop.
double line_end_time(const std::vector<WordTimestamp>& words);
bool splits_decimal_number(const std::vector<WordTimestamp>& words, std::size_t k);
std::size_t count_latin_words(const std::vector<WordTimestamp>& words);

std::vector<Segment> split_segments_by_line_length(const std::vector<Segment>& segments, std::uint32_t max_length);

}  // namespace tamrix::normalize
