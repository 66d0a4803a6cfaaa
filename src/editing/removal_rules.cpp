/*
 * Decides which of several similar sentences to drop, and cuts already deleted spans out of new
 * candidates. The retake comparison goes through the sequences longest first and tests each
 * against those kept so far, by edit distance to prefixes of the longer one and then by numbers
 * and negations. The subtraction works on half-open offsets in UTF-16 units and turns the
 * remaining pieces back into text at the end.
 */
#include "editing/removal_rules.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "asr/speech_utils.hpp"
#include "support/text.hpp"

namespace tamrix::editing {
namespace {

// A kept sentence shorter than this removes nothing, not even an empty candidate.
constexpr std::size_t MIN_KEPT_LENGTH = 16;
// Longer candidates are kept without a comparison. With the largest tolerance of 12, this bounds
// the distance table to 256 by 268 characters.
constexpr std::size_t MAX_CANDIDATE_LENGTH = 256;

bool is_negation_char(char32_t c) { return c == U'不' || c == U'别' || c == U'无' || c == U'未' || c == U'没'; }

bool is_reduplication_ideograph(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2CEAF);
}

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Order and repeats count: 3不 and 不3 have different signatures, and so do 3 and 33.
std::u32string number_negation_signature(std::u32string_view chars) {
  std::u32string out;
  for (char32_t c : chars)
    if (is_number_or_negation_char(c)) out.push_back(c);
  return out;
}

// Edit distance (unit costs) between the whole of `a` and every prefix of `b` up to `limit` characters.
std::vector<std::size_t> prefix_distances(const std::u32string& a, const std::u32string& b, std::size_t limit) {
  // Two rolling rows replace the full table: after round i, cell j is the distance between the
  // first i characters of `a` and the first j of `b`. The swap puts the finished row in
  // `previous`, which is why that one is returned. `limit` must not exceed b.size().
  std::vector<std::size_t> previous(limit + 1), current(limit + 1);
  std::iota(previous.begin(), previous.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= limit; ++j) {
      const std::size_t replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
    }
    std::swap(previous, current);
  }
  return previous;
}

bool removable_against(const std::u32string& u, const std::u32string& k) {
  const std::size_t y = u.size();
  const std::size_t x = k.size();
  const std::size_t v = retake_tolerance(y);
  // A prefix whose length differs from the candidate's by more than the tolerance cannot be within
  // it, so only lengths from y - v to y + v are tried. For y = 10 the tolerance is 4, which gives
  // prefixes of 6 to 14 characters, or up to x if that is less.
  const std::size_t window_limit = std::min(x, y + v);
  // The sizes are unsigned, so the subtraction is guarded against wrapping below zero.
  const std::size_t lowest = v >= y ? 0 : y - v;
  if (window_limit < lowest) return false;
  const auto distances = prefix_distances(u, k, window_limit);
  // The length test comes first because u[0] to u[2] are read after it.
  const bool letter_prefix = y >= 3 && y <= 12 && is_ascii_letter(u[0]) && is_ascii_letter(u[1]) &&
                             is_ascii_letter(u[2]) && u.compare(0, 3, k, 0, 3) == 0;
  for (std::size_t window = lowest; window <= window_limit; ++window)
    if (removable_word_window(distances, v, u, k, window, letter_prefix)) return true;
  return false;
}

}  // namespace

bool is_number_or_negation_char(char32_t c) {
  if (c >= U'0' && c <= U'9') return true;
  // Below 0xB2 only the ASCII digits count, so ordinary Latin text skips the lookup.
  if (c >= 0xB2 && asr::is_numeric(c)) return true;
  return is_negation_char(c);
}

bool is_number_or_negation_token(std::string_view token) {
  if (token.empty()) return false;
  for (std::size_t pos = 0; pos < token.size();) {
    // decode_scalar moves `pos` past the character; the loop has no other step.
    const char32_t c = text::decode_scalar(token, pos);
    if ((c >= U'0' && c <= U'9') || (c >= 0xB2 && asr::is_numeric(c))) return true;
  }
  // A digit anywhere makes the token a number, but a negation has to be the whole token: 不 counts,
  // 不是 does not.
  for (std::string_view word : {"no", "not", "never", "不", "没", "无", "未", "别"})
    if (token == word) return true;
  return false;
}

bool is_aabb_reduplication(const std::u32string& chars, std::size_t i) {
  if (i + 4 > chars.size()) return false;
  for (std::size_t k = i; k < i + 4; ++k)
    if (!is_reduplication_ideograph(chars[k])) return false;
  // The last comparison rejects four equal characters.
  return chars[i] == chars[i + 1] && chars[i + 2] == chars[i + 3] && chars[i] != chars[i + 2];
}

bool is_comparable_token(std::string_view token) { return token != "的" && token != "们"; }

std::vector<std::size_t> retake_candidate_order(const std::vector<std::size_t>& lengths) {
  std::vector<std::size_t> order(lengths.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (lengths[a] != lengths[b]) return lengths[a] > lengths[b];
    return a > b;
  });
  return order;
}

std::size_t retake_tolerance(std::size_t length) {
  // Worked values: 3 gives 1, 8 to 12 give 4, 13 gives 6 (13 / 5 = 2, raised to the minimum), 40
  // gives 8, and 60 or more gives 12.
  if (length <= 12) return std::min<std::size_t>(length / 2, 4);
  return std::clamp<std::size_t>(length / 5, 6, 12);
}

bool removable_word_window(const std::vector<std::size_t>& distances, std::size_t tolerance,
                           const std::u32string& shorter, const std::u32string& longer, std::size_t window,
                           bool letter_prefix) {
  // Both bounds are tested before distances[window] is read, and a window beyond the text is
  // refused instead of being cut short.
  if (window >= distances.size() || window > longer.size() || distances[window] > tolerance) return false;
  if (number_negation_signature(shorter) == number_negation_signature(std::u32string_view(longer).substr(0, window)))
    return true;
  if (!letter_prefix) return false;
  // Only the candidate is searched for these characters; at this point the signatures are already
  // known to differ.
  return std::none_of(shorter.begin(), shorter.end(),
                      [](char32_t c) { return is_negation_char(c) || c == U'价' || c == U'是'; });
}

std::vector<std::size_t> removed_retake_candidates(const std::vector<std::u32string>& sequences) {
  std::vector<std::size_t> lengths;
  lengths.reserve(sequences.size());
  for (const auto& s : sequences) lengths.push_back(s.size());
  std::vector<std::size_t> kept, removed;
  // Longest first means that every sentence long enough to remove this one has already been
  // decided. Only kept sentences are compared against, so a removed one never removes another.
  for (std::size_t u : retake_candidate_order(lengths)) {
    const std::u32string& candidate = sequences[u];
    bool removable = false;
    for (std::size_t k : kept) {
      const std::u32string& longer = sequences[k];
      if (longer.size() < MIN_KEPT_LENGTH) continue;
      // With no characters to compare, an empty candidate goes as soon as one long enough sentence
      // has been kept; without such a sentence it stays.
      if (candidate.empty()) {
        removable = true;
        break;
      }
      // The kept sentence must be strictly longer, so two sentences of equal length never remove
      // each other, even when identical.
      if (candidate.size() > MAX_CANDIDATE_LENGTH || candidate.size() >= longer.size()) continue;
      if (removable_against(candidate, longer)) {
        removable = true;
        break;
      }
    }
    (removable ? removed : kept).push_back(u);
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

bool word_overlaps_window(std::int64_t word_start, std::int64_t word_end, std::int64_t window_start,
                          std::int64_t window_end) {
  // Spans that only touch do not overlap: a word from 100 to 200 lies outside a window from 200 to
  // 300.
  return word_start < window_end && window_start < word_end;
}

std::vector<OffsetSpan> subtract_deleted_range(const std::vector<OffsetSpan>& pieces, OffsetSpan deleted) {
  const auto [f, t] = deleted;
  std::vector<OffsetSpan> out;
  for (const auto& [c, d] : pieces) {
    // Taking [3, 5) from [0, 10) leaves [0, 3) and [5, 10); taking [0, 10) leaves nothing. A piece
    // that merely touches the deleted range is copied whole.
    if (c < t && f < d) {
      if (c < f) out.emplace_back(c, f);
      if (t < d) out.emplace_back(t, d);
    } else {
      out.emplace_back(c, d);
    }
  }
  return out;
}

std::optional<TranscriptTextRangeInput> piece_to_text_range(const TranscriptTextRangeInput& candidate,
                                                            OffsetSpan piece) {
  const auto [a, b] = piece;
  // Piece offsets count from the start of the segment, the candidate's text from its own start:
  // with a candidate at 100, the piece 103 to 105 is units 3 to 5. Widening to 64 bits keeps the
  // subtraction from overflowing.
  const std::int64_t from = static_cast<std::int64_t>(a) - candidate.start_offset;
  const std::int64_t to = static_cast<std::int64_t>(b) - candidate.start_offset;
  if (from < 0 || to < from) return std::nullopt;
  const std::u16string units = text::utf8_to_utf16(candidate.text);
  if (to > static_cast<std::int64_t>(units.size())) return std::nullopt;
  const auto is_low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  const auto is_high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  // A cut between the two halves of a pair would leave lone surrogates, which have no valid UTF-8
  // form. At either end of the text there is no pair to cut.
  const auto cuts_pair = [&](std::int64_t at) {
    return at > 0 && at < static_cast<std::int64_t>(units.size()) && is_high(units[at - 1]) && is_low(units[at]);
  };
  if (cuts_pair(from) || cuts_pair(to)) return std::nullopt;
  return TranscriptTextRangeInput{candidate.segment_id, a, b,
                                  text::utf16_to_utf8(std::u16string_view(units).substr(
                                      static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)))};
}

std::vector<TranscriptTextRangeInput> subtract_existing_ranges(const TranscriptTextRangeInput& candidate,
                                                               const std::vector<OffsetSpan>& deleted_in_segment) {
  std::vector<OffsetSpan> pieces{{candidate.start_offset, candidate.end_offset}};
  // Each deletion is applied to what the earlier ones left, so deletions may overlap or come in
  // any order.
  for (const OffsetSpan& deleted : deleted_in_segment) pieces = subtract_deleted_range(pieces, deleted);
  std::vector<TranscriptTextRangeInput> out;
  for (const OffsetSpan& piece : pieces)
    if (auto range = piece_to_text_range(candidate, piece)) out.push_back(std::move(*range));
  return out;
}

std::optional<std::string> pause_gap_key(std::int32_t a_id, std::int32_t a_end_ms, std::int32_t b_id,
                                         std::int32_t b_start_ms, std::int32_t min_duration_ms) {
  // Subtracted in 64 bits, since the difference of two 32-bit times may not fit in 32. An end at
  // 1200 and a start at 1700 reach a threshold of exactly 500.
  if (static_cast<std::int64_t>(b_start_ms) - a_end_ms < min_duration_ms) return std::nullopt;
  return std::to_string(a_id) + "-" + std::to_string(b_id);
}

}  // namespace tamrix::editing
