// Word matching for smart removal: the one tokeniser every removal detector shares, the character
// classes it is built on, the near-repeat search ("a second, slightly different telling") and the
// conversions between byte spans of a segment text and the UTF-16 text ranges the interface marks.
//
// Tokens: separators and punctuation are skipped and end a token, every CJK ideograph is a token of
// its own, any other run of characters is one lower-cased token. A "." between two ASCII letters or
// digits (3.5) belongs to its word. Positions are bytes of the tokenised text.
//
// Thread-safety: pure functions, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/transcript.hpp"
#include "settings/settings_records.hpp"

namespace tamrix::editing {

using settings::DuplicateSettings;
using settings::FillerSettings;
using settings::RemoveWordsSettings;
using transcript::StoredTranscriptWord;
using transcript::TranscriptTextRangeInput;

struct Token {
  std::string text;  // lower-cased
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Token&) const = default;
};

// One transcript segment as the detectors see it; `words` is null when the segment has no timed words.
struct SegmentView {
  std::string_view text;
  const std::vector<StoredTranscriptWord>* words = nullptr;
  std::int32_t id = 0;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  std::optional<std::int32_t> speaker_id;
};

// Both with the same speaker id, or both without one.
bool same_speaker(const SegmentView& a, const SegmentView& b);

bool is_separator_or_punctuation(char32_t c);
bool is_cjk_ideograph(char32_t c);
bool is_inner_dot(std::string_view text, std::size_t byte_position);
std::vector<Token> tokenize_for_word_matching(std::string_view text);
// Token i opens a clause: it is the first, or a line feed or any visible character stands between
// it and the token before.
bool is_clause_boundary(std::string_view text, const std::vector<Token>& tokens, std::size_t i);

// UTF-16 code units, capped at the largest 32-bit signed value.
std::int32_t utf16_length(std::string_view text);
// Nothing when the span holds only white space.
std::optional<TranscriptTextRangeInput> text_range_from_byte_span(std::int32_t segment_id, std::string_view text,
                                                                  std::size_t start, std::size_t end);

using ByteSpan = std::pair<std::size_t, std::size_t>;
// The span grown to the timed words around it: the words it touches, widened by the offsets in
// milliseconds and kept inside the segment's time, give the span from the first to the last word
// that overlaps that time. Unchanged without a view, without words, or when no word is touched.
ByteSpan padded_match_range(std::string_view text, const SegmentView* view, std::size_t start, std::size_t end,
                            std::int32_t prefix_ms, std::int32_t suffix_ms);
// The range taken over the closing punctuation right after it.
TranscriptTextRangeInput append_trailing_punctuation(TranscriptTextRangeInput range, std::string_view segment_text);

// Where a second telling of the words from token `a` starts: at least 8 and fewer than 129 tokens
// on, opening a clause with the same word, the first telling at least `minLength` UTF-16 units long,
// and the second one within a token edit distance of a fifth of the first (at most 8; the particles
// 的 了 们 很 比 较 are cheap to drop), ending on the same word and carrying the same numbers and
// negations in the same order.
std::optional<std::size_t> find_near_repeat(std::string_view text, const std::vector<Token>& tokens, std::size_t a,
                                            const DuplicateSettings& settings);

// What the near-repeat search asks of each token, worked out once for a whole token list.
struct TokenTraits {
  std::vector<std::uint32_t> ids;  // equal texts, equal ids
  std::vector<std::uint8_t> weak;
  std::vector<std::uint8_t> critical;  // numbers and negations
  std::vector<std::uint8_t> clause_start;
  std::vector<std::size_t> utf16_start;  // UTF-16 positions of the token's ends in the text
  std::vector<std::size_t> utf16_end;
};
TokenTraits token_traits(std::string_view text, const std::vector<Token>& tokens);
std::optional<std::size_t> find_near_repeat(const TokenTraits& traits, std::size_t a,
                                            const DuplicateSettings& settings);

// The byte position where the character before `pos` starts (0 at the start), and the character at `pos`.
std::size_t previous_scalar_start(std::string_view text, std::size_t pos);
char32_t scalar_at(std::string_view text, std::size_t pos);

}  // namespace tamrix::editing
