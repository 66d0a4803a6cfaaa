// Duplicate detection's text work: cutting segments into sentence pieces, grouping the pieces into
// chunks for one LLM request each, and the character-level helpers and comparison tests that the
// reply reading uses to repair and filter the model's ranges.
//
// Positions count characters (Unicode scalar values). Comparisons work on a "comparison key": the
// text without white space and the listed punctuation, lower-cased with the full Unicode mapping.
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/duplicate_records.hpp"

namespace tamrix::ai {

inline constexpr std::uint32_t DUPLICATE_CHUNK_MAX_SENTENCES = 48;
inline constexpr std::uint32_t DUPLICATE_DEFAULT_CHUNK_CHARS = 4000;
inline constexpr std::uint32_t DUPLICATE_MIN_CHUNK_CHARS = 500;
inline constexpr std::uint32_t DUPLICATE_DEFAULT_CHUNK_OVERLAP = 3;

std::vector<DuplicateSentence> split_duplicate_sentences(const std::vector<AiDuplicateSegmentInput>& segments);
std::vector<DuplicateChunk> chunk_sentences(const std::vector<DuplicateSentence>& sentences, std::uint32_t budget,
                                            std::uint32_t overlap);

// The text as characters, and back.
std::u32string to_chars(std::string_view utf8);
std::string from_chars(std::u32string_view chars);

std::size_t char_count(std::string_view text);
std::optional<std::string> char_slice(std::string_view text, std::size_t a, std::size_t b);
std::optional<std::pair<std::size_t, std::size_t>> find_char_range(std::string_view text, std::string_view needle);
bool is_space_or_punct(char32_t c);
std::u32string compare_key(std::u32string_view text);
std::u32string normalize_for_match(std::u32string_view text);
std::size_t common_prefix_chars(std::u32string_view a, std::u32string_view b);
bool shares_char_window(std::u32string_view a, std::u32string_view b);

// b repeats a: a's key is b's, or a prefix of at least 2 characters covering 30 % of b's key.
bool is_repeat_text(std::string_view a, std::string_view b);
bool is_similar_sentence(std::string_view a, std::string_view b);
bool follows_related(std::string_view text, const std::vector<std::string_view>& following);
// One character of a doubled CJK character (as in 看看): a reduplicated word, not a stutter.
bool is_repeated_cjk_char(const DuplicateRangeCandidate& range, const DuplicateChunk& chunk);

// The pieces of `text` outside every (start, end) range, ranges and piece starts in UTF-16 code
// units; pieces are kept as they stand (blank ones are dropped), left to right.
struct TextPiece {
  std::string text;
  std::uint32_t start = 0;
  bool operator==(const TextPiece&) const = default;
};
std::vector<TextPiece> split_text_outside_ranges(std::string_view text,
                                                 const std::vector<std::pair<std::int32_t, std::int32_t>>& ranges);

// A trimmed copy of a text that is not blank.
std::optional<std::string> non_blank_owned(const std::optional<std::string>& text);

}  // namespace tamrix::ai
