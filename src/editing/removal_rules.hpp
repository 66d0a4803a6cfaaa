// The small comparison rules smart removal applies: the order in which retake candidates are
// compared and the approximate-prefix test that removes one, the number-and-negation predicates that
// keep a sentence whose facts differ, the AABB reduplication test, time windows of words, and the
// subtraction of ranges that are already deleted.
//
// A retake candidate is compared as a sequence of characters. It is removable against a longer kept
// sentence when some prefix of that sentence lies within a tolerance of it (half its length up to 4
// for short ones, a fifth of it between 6 and 12 for longer ones) and the numbers and negations of
// both agree; three shared leading ASCII letters forgive a difference of those unless the candidate
// holds a negation or 价 or 是.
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

namespace tamrix::editing {

using transcript::TranscriptTextRangeInput;

bool is_number_or_negation_char(char32_t c);
bool is_number_or_negation_token(std::string_view token);
// c0 c0 c2 c2 from position i, all CJK ideographs, c0 different from c2 (高高兴兴).
bool is_aabb_reduplication(const std::u32string& chars, std::size_t i);
// False only for the particles 的 and 们, which long token lists are compared without.
bool is_comparable_token(std::string_view token);

// Longest first; of equal lengths the later candidate first.
std::vector<std::size_t> retake_candidate_order(const std::vector<std::size_t>& lengths);
// The tolerance of a candidate of `length` characters.
std::size_t retake_tolerance(std::size_t length);
// `distances[L]`: edit distance between the whole candidate `shorter` and the first L characters of
// `longer`.
bool removable_word_window(const std::vector<std::size_t>& distances, std::size_t tolerance,
                           const std::u32string& shorter, const std::u32string& longer, std::size_t window,
                           bool letter_prefix);
// The run members (character sequences) that the retake comparison removes, in segment order.
std::vector<std::size_t> removed_retake_candidates(const std::vector<std::u32string>& sequences);

bool word_overlaps_window(std::int64_t word_start, std::int64_t word_end, std::int64_t window_start,
                          std::int64_t window_end);

// [c, d) without the deleted [f, t): zero, one or two pieces.
using OffsetSpan = std::pair<std::int32_t, std::int32_t>;
std::vector<OffsetSpan> subtract_deleted_range(const std::vector<OffsetSpan>& pieces, OffsetSpan deleted);
// The piece of a candidate as a text range, its text cut from the candidate's own text; nothing
// when the piece does not lie inside it or would cut a surrogate pair.
std::optional<TranscriptTextRangeInput> piece_to_text_range(const TranscriptTextRangeInput& candidate,
                                                            OffsetSpan piece);
// The candidate without the already-deleted ranges of its segment.
std::vector<TranscriptTextRangeInput> subtract_existing_ranges(const TranscriptTextRangeInput& candidate,
                                                               const std::vector<OffsetSpan>& deleted_in_segment);

// "<a>-<b>" when the silence from `a_end_ms` to `b_start_ms` lasts at least the threshold.
std::optional<std::string> pause_gap_key(std::int32_t a_id, std::int32_t a_end_ms, std::int32_t b_id,
                                         std::int32_t b_start_ms, std::int32_t min_duration_ms);

}  // namespace tamrix::editing
