// Spacing between CJK text and Latin letters or digits, the joining of letters and digits the
// recogniser spelled one by one, and spoken numerals before unit words (五米 → 5m). Pure functions
// on texts and segment lists; they never fail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::normalize {

using transcript::Segment;

bool is_han_or_kana(char32_t c);
bool is_latin_cjk_pair(char32_t a, char32_t b);
bool is_spacing_token_char(std::u32string_view chars, std::size_t i);
// [begin, end) of the run of token characters around index i.
std::optional<std::pair<std::size_t, std::size_t>> token_run_at(std::u32string_view chars, std::size_t i);
// ‘5G’, ‘1080p’, ‘3.5mm’: digits, an optional decimal part, then a letter.
bool is_unit_token(std::u32string_view run);
std::string unit_symbol(std::string_view unit_word);

std::string space_cjk_boundaries(std::string_view text);
bool needs_space_between_words(std::string_view left, std::string_view right);
std::vector<Segment> space_cjk_boundaries_in_segments(std::vector<Segment> segments);
std::vector<Segment> join_spaced_letters_and_digits(std::vector<Segment> segments);
std::string remove_cjk_digit_spaces(std::string_view text);
std::string remove_latin_cjk_spaces(std::string_view text);
std::vector<Segment> remove_latin_cjk_spaces_in_segments(std::vector<Segment> segments);
std::string convert_unit_numerals(std::string_view text);

// Drops every white-space character that stands between two Han ideographs.
std::string remove_spaces_between_han(std::string_view text);

}  // namespace tamrix::normalize
