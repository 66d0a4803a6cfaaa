// Per-language text rules of subtitle formatting: the Chinese percent phrase, clause marks and
// leading quotes, numbers joined with units and model names; the English edge tidy-up; German words
// split around umlauts, "größe" and a glued "nicht"; the Japanese trailing enumeration comma. Each rule
// keeps a segment's word list consistent with its text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::normalize {

using transcript::Segment;
using transcript::WordTimestamp;

// ! , . : ; ? and the full-width ！ ， ： ； ？ 。
inline constexpr std::u32string_view ENDING_MARKS = U"!,.:;?！，：；？。";
// The text without its trailing ending marks and the white space before them.
std::string strip_ending_marks(std::string_view s);

std::string convert_chinese_percent(std::string_view text);
std::vector<WordTimestamp> merge_percent_words(const std::vector<WordTimestamp>& words);
std::string clean_clause_marks(std::string_view text);
std::string join_number_units(std::string_view text);
std::vector<WordTimestamp> merge_unit_words(const std::vector<WordTimestamp>& words);
std::vector<Segment> tidy_english_segments(std::vector<Segment> segments);
std::vector<Segment> apply_german_rules(std::vector<Segment> segments);
std::vector<Segment> trim_japanese_trailing_commas(std::vector<Segment> segments);
bool is_all_alphabetic(std::string_view text);

}  // namespace tamrix::normalize
