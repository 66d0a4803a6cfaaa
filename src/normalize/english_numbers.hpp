// English number words and units: spelled-out numbers become digits in running text and in word
// lists, with a few unit words attached (‘25 percent’ → ‘25%’, ‘3 k’ → ‘3K’, ‘three bet’ → ‘3-bet’).
// Pure functions; the patterns are compiled once per process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::normalize {

std::optional<std::uint64_t> english_number_word_value(std::string_view word);
// Words already separated; "and" is skipped, "a" counts one, scale words multiply. Overflow: none.
std::optional<std::uint64_t> parse_english_cardinal(const std::vector<std::string_view>& words);
std::optional<std::string> english_number_phrase_to_digits(std::string_view phrase);
bool is_strong_english_number_phrase(std::string_view phrase);
bool is_english_number_word(std::string_view word);
bool is_english_number_connector(std::string_view word);

std::string normalize_english_numbers(std::string_view text);
std::vector<transcript::WordTimestamp> merge_english_number_words(const std::vector<transcript::WordTimestamp>& words);

}  // namespace tamrix::normalize
