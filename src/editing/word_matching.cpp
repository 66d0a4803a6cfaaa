/*
 * Splits text into comparable tokens, finds passages told twice with small differences, and turns
 * matches into text ranges. Tokens keep byte offsets into the original text; token_traits
 * condenses them into parallel vectors, on which find_near_repeat compares small ids instead of
 * strings. The range functions work in bytes internally, while the ranges handed out count UTF-16
 * units, so each crossing between the two has to be converted. Nothing is kept between calls.
 */
#include "editing/word_matching.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "editing/removal_rules.hpp"
#include "support/text.hpp"

namespace tamrix::editing {
namespace {

constexpr std::size_t NEAR_REPEAT_MIN_GAP = 8;
// Exclusive bound: the last start tried for a second telling is 128 tokens after the first.
constexpr std::size_t NEAR_REPEAT_REACH = 129;
// Reached at a first telling of 40 tokens (40 / 5); longer ones get no more.
constexpr std::size_t NEAR_REPEAT_MAX_TOLERANCE = 8;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A dot between ASCII letters or digits stays in its token, so "3.5" is one token while the dot of
// "end." is dropped.
bool is_skipped(std::string_view text, std::size_t at, char32_t c) {
  return is_separator_or_punctuation(c) && !(c == U'.' && is_inner_dot(text, at));
}

std::string lower_run(std::string_view run) {
  // The cast matters where char is signed: without it, bytes of multi-byte characters would be
  // negative and pass as ASCII.
  if (std::all_of(run.begin(), run.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return text::ascii_lower(run);
  return text::to_lower(run);
}

// Tokens a retelling may add, drop or swap at a cost of 1. Each is a single ideograph, which is
// how the tokenizer delivers them.
bool is_weak(std::string_view token) {
  return token == "的" || token == "了" || token == "们" || token == "很" || token == "比" || token == "较";
}

// Compares only the critical tokens of both spans, in order and number; everything between them is
// skipped. Critical ids {5, 9} against {5} fail, because one side runs out first.
bool same_critical_tokens(const TokenTraits& t, std::size_t a, std::size_t a_end, std::size_t b, std::size_t b_end) {
  std::size_t i = a, j = b;
  while (true) {
    while (i < a_end && !t.critical[i]) ++i;
    while (j < b_end && !t.critical[j]) ++j;
    const bool left = i < a_end;
    if (left != (j < b_end)) return false;
    if (!left) return true;
    if (t.ids[i++] != t.ids[j++]) return false;
  }
}

// Weighted token edit distance between tokens [a, b) and each prefix of length 0..w of the tokens
// from b; costs above `tolerance` are all the same to the caller and saturate at tolerance + 1.
std::vector<std::size_t> near_repeat_distances(const TokenTraits& t, std::size_t a, std::size_t b, std::size_t w,
                                               std::size_t tolerance) {
  const std::size_t n = b - a;
  const std::size_t over = tolerance + 1;
  // A token that is not weak costs more than the whole tolerance, so a distance within the
  // tolerance means that only weak tokens differ.
  const auto cost = [&](std::size_t i) { return t.weak[i] ? std::size_t{1} : over; };
  const auto add = [&](std::size_t x, std::size_t y) { return std::min(x + y, over); };
  std::vector<std::size_t> previous(w + 1, over), current(w + 1, over);
  previous[0] = 0;
  for (std::size_t j = 1; j <= w; ++j) previous[j] = add(previous[j - 1], cost(b + j - 1));
  for (std::size_t i = 1; i <= n; ++i) {
    // After the swap this row still holds values from two rows back. The next row reads cells just
    // outside the band, so these must say "over".
    std::fill(current.begin(), current.end(), over);
    const std::size_t x = a + i - 1;
    current[0] = add(previous[0], cost(x));
    // Every insertion or deletion costs at least 1, so cells further than the tolerance from the
    // diagonal are over it anyway.
    const std::size_t from = i > tolerance ? i - tolerance : 1;
    const std::size_t to = std::min(w, i + tolerance);
    // With tolerance 2, row 10 fills columns 8 to 12; if the band lies beyond w, the loop does not
    // run and the row stays over.
    for (std::size_t j = from; j <= to; ++j) {
      const std::size_t y = b + j - 1;
      const std::size_t replace = t.ids[x] == t.ids[y] ? 0 : (t.weak[x] && t.weak[y] ? 1 : over);
      current[j] = std::min({add(previous[j], cost(x)), add(current[j - 1], cost(y)), add(previous[j - 1], replace)});
    }
    std::swap(previous, current);
  }
  // The last swap left the row for the complete first telling here; entry j is its distance to the
  // first j tokens from b.
  return previous;
}

}  // namespace

bool same_speaker(const SegmentView& a, const SegmentView& b) { return a.speaker_id == b.speaker_id; }

bool is_separator_or_punctuation(char32_t c) {
  if (text::is_white_space(c)) return true;
  // Covers all printable ASCII that is neither letter, digit nor space, so signs such as "$", "+"
  // and "_" separate tokens too.
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) return true;
  switch (c) {
    case 0x2014:
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2026:
    case 0x3001:
    case 0x3002:
    case 0x300A:
    case 0x300B:
    case 0x3010:
    case 0x3011:
    case 0xFF01:
    case 0xFF08:
    case 0xFF09:
    case 0xFF0C:
    case 0xFF1A:
    case 0xFF1B:
    case 0xFF1F:
    case 0xFF5E: return true;
    default: return false;
  }
}

bool is_cjk_ideograph(char32_t c) {
  // Kana and Hangul lie outside these ranges, so the tokenizer gathers them into runs as it does
  // Latin letters.
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2CEAF);
}

bool is_inner_dot(std::string_view text, std::size_t pos) {
  return pos > 0 && pos + 1 < text.size() && text[pos] == '.' && is_ascii_alnum(text[pos - 1]) &&
         is_ascii_alnum(text[pos + 1]);
}

// Each ideograph becomes its own token; other characters form lowercased runs up to the next
// separator or ideograph. "用GPT4.5，好" gives "用" at bytes 0-3, "gpt4.5" at 3-9 and "好" at 12-15.
// The offsets refer to the original text, even where lowercasing changes a length.
std::vector<Token> tokenize_for_word_matching(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = text::decode_scalar(text, pos);
    if (is_skipped(text, start, c)) continue;
    if (is_cjk_ideograph(c)) {
      tokens.push_back({std::string(text.substr(start, pos - start)), start, pos});
      continue;
    }
    std::size_t end = pos;
    while (end < text.size()) {
      // Decoding advances a copy, so the character that ends the run stays unread for the outer
      // loop.
      std::size_t next = end;
      const char32_t d = text::decode_scalar(text, next);
      if (is_skipped(text, end, d) || is_cjk_ideograph(d)) break;
      end = next;
    }
    tokens.push_back({lower_run(text.substr(start, end - start)), start, end});
    pos = end;
  }
  return tokens;
}

bool is_clause_boundary(std::string_view text, const std::vector<Token>& tokens, std::size_t i) {
  if (i == 0) return true;
  const std::string_view between = text.substr(tokens[i - 1].end, tokens[i].start - tokens[i - 1].end);
  for (std::size_t pos = 0; pos < between.size();) {
    const char32_t c = text::decode_scalar(between, pos);
    // A newline is white space as well, hence its own test: "a b" has no boundary before "b", but
    // "a, b" and a line break do.
    if (c == U'\n' || !text::is_white_space(c)) return true;
  }
  return false;
}

std::int32_t utf16_length(std::string_view text) {
  const std::size_t units = text::count_utf16_units(text);
  return static_cast<std::int32_t>(std::min<std::size_t>(units, std::numeric_limits<std::int32_t>::max()));
}

// Takes a half-open byte span and answers in UTF-16 units: bytes 3 to 6 of "你好ab" become offsets 1
// to 2 with the text "好". An empty, reversed, overlong or blank span gives no range.
std::optional<TranscriptTextRangeInput> text_range_from_byte_span(std::int32_t segment_id, std::string_view text,
                                                                  std::size_t start, std::size_t end) {
  if (start >= end || end > text.size()) return std::nullopt;
  const std::string_view piece = text.substr(start, end - start);
  if (text::trim(piece).empty()) return std::nullopt;
  return TranscriptTextRangeInput{segment_id, utf16_length(text.substr(0, start)), utf16_length(text.substr(0, end)),
                                  std::string(piece)};
}

// Steps back over UTF-8 continuation bytes: from 6 in "你好" to 3. Position 0 answers 0, so a loop
// walking backwards needs its own end test.
std::size_t previous_scalar_start(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

char32_t scalar_at(std::string_view text, std::size_t pos) { return text::decode_scalar(text, pos); }

// Widens a match through time: the words it touches give a time span, the padding enlarges that,
// and the words in the enlarged window give the new byte span. Without word times, or if no word
// qualifies, the match comes back unchanged.
ByteSpan padded_match_range(std::string_view text, const SegmentView* view, std::size_t start, std::size_t end,
                            std::int32_t prefix_ms, std::int32_t suffix_ms) {
  if (view == nullptr || view->words == nullptr || view->words->empty()) return {start, end};
  const auto& words = *view->words;
  // A word that is not found from the search position on is laid at that position with its own
  // length, kept inside the text and ending on a character boundary.
  std::vector<ByteSpan> spans;
  spans.reserve(words.size());
  std::size_t from = 0;
  for (const auto& w : words) {
    // Searching on from the previous word's end gives a repeated word its own occurrence and keeps
    // the spans in text order.
    const std::size_t found = text.find(w.word, from);
    std::size_t a = found == std::string_view::npos ? std::min(from, text.size()) : found;
    std::size_t b = std::min(a + w.word.size(), text.size());
    while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
    spans.emplace_back(a, b);
    from = b;
  }
  std::optional<std::int64_t> earliest, latest;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Half-open overlap: a word that merely borders on the match does not count.
    if (!(spans[i].first < end && start < spans[i].second)) continue;
    earliest = std::min<std::int64_t>(earliest.value_or(words[i].start_ms), words[i].start_ms);
    latest = std::max<std::int64_t>(latest.value_or(words[i].end_ms), words[i].end_ms);
  }
  if (!earliest) return {start, end};
  // A match on a word at 1000-1400 ms with padding 100 and 50 gives the window 900-1450, clipped
  // to the segment. Negative padding counts as 0.
  const std::int64_t lo = std::max<std::int64_t>(view->start_ms, *earliest - std::max<std::int64_t>(prefix_ms, 0));
  const std::int64_t hi = std::min<std::int64_t>(view->end_ms, *latest + std::max<std::int64_t>(suffix_ms, 0));
  std::optional<ByteSpan> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!word_overlaps_window(words[i].start_ms, words[i].end_ms, lo, hi)) continue;
    if (!out) out = ByteSpan{spans[i].first, spans[i].second};
    out->second = spans[i].second;
  }
  if (!out || out->second < out->first) return {start, end};
  return *out;
}

TranscriptTextRangeInput append_trailing_punctuation(TranscriptTextRangeInput range, std::string_view segment_text) {
  if (range.end_offset < 0) return range;
  const auto at = text::utf16_offset_to_byte(segment_text, static_cast<std::size_t>(range.end_offset));
  if (!at) return range;
  std::size_t pos = *at;
  while (pos < segment_text.size()) {
    std::size_t next = pos;
    const char32_t c = text::decode_scalar(segment_text, next);
    switch (c) {
      case U'!':
      case U')':
      case U',':
      case U'.':
      case U':':
      case U';':
      case U'?':
      case 0x2019:
      case 0x201D:
      case 0x2026:
      case 0x3001:
      case 0x3002:
      case 0x300B:
      case 0x300D:
      case 0x300F:
      case 0x3011:
      case 0xFF01:
      case 0xFF09:
      case 0xFF0C:
      case 0xFF1A:
      case 0xFF1B:
      case 0xFF1F:
        range.text.append(segment_text.substr(pos, next - pos));
        // Every character listed above takes one UTF-16 unit. In "好。」走" a range ending at 1
        // therefore grows to 3 and stops before "走".
        range.end_offset += 1;
        pos = next;
        continue;
      default: break;
    }
    // The default case's break leaves only the switch; this one ends the loop at the first other
    // character, a space included.
    break;
  }
  return range;
}

TokenTraits token_traits(std::string_view text, const std::vector<Token>& tokens) {
  TokenTraits t;
  const std::size_t n = tokens.size();
  t.ids.reserve(n);
  t.weak.reserve(n);
  t.critical.reserve(n);
  t.clause_start.reserve(n);
  t.utf16_start.reserve(n);
  t.utf16_end.reserve(n);
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::size_t byte = 0, unit = 0;
  // The cursor only moves forward, which works because tokens come in text order, and converts all
  // offsets in one pass. Scalars above 0xFFFF count as two units.
  const auto advance_to = [&](std::size_t to) {
    while (byte < to) {
      const char32_t c = text::decode_scalar(text, byte);
      unit += c > 0xFFFF ? 2 : 1;
    }
    return unit;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Token& token = tokens[i];
    // A repeated text gets the id of its first occurrence: "a b a" becomes 0, 1, 0. The ids are
    // comparable only within one call's result.
    t.ids.push_back(ids.try_emplace(token.text, static_cast<std::uint32_t>(ids.size())).first->second);
    t.weak.push_back(is_weak(token.text));
    t.critical.push_back(is_number_or_negation_token(token.text));
    t.clause_start.push_back(is_clause_boundary(text, tokens, i));
    t.utf16_start.push_back(advance_to(token.start));
    t.utf16_end.push_back(advance_to(token.end));
  }
  return t;
}

// Answers the start of the nearest second telling. Both tellings must begin with the same token at
// a clause start, and the first one runs from a right up to b.
std::optional<std::size_t> find_near_repeat(const TokenTraits& t, std::size_t a, const DuplicateSettings& settings) {
  const std::size_t count = t.ids.size();
  if (a >= count || !t.clause_start[a]) return std::nullopt;
  const std::size_t last = std::min(a + NEAR_REPEAT_REACH, count);
  for (std::size_t b = a + NEAR_REPEAT_MIN_GAP; b < last; ++b) {
    if (t.ids[b] != t.ids[a] || !t.clause_start[b]) continue;
    // The minimum length counts UTF-16 units from the first telling's start to the end of its last
    // token; a negative setting counts as 0.
    if (t.utf16_end[b - 1] - t.utf16_start[a] < static_cast<std::size_t>(std::max(settings.min_length, 0))) continue;
    const std::size_t n = b - a;
    // One differing token is allowed per five: a first telling of 12 tokens has tolerance 2, so
    // second tellings of 10 to 14 tokens are tried, as far as tokens remain.
    const std::size_t tolerance = std::min(n / 5, NEAR_REPEAT_MAX_TOLERANCE);
    const std::size_t w = std::min(count - b, n + tolerance);
    const std::size_t lowest = std::max<std::size_t>(n > tolerance ? n - tolerance : 0, 1);
    // The second telling must end on the first one's last word: a cheap test before the distances.
    bool may_end = false;
    for (std::size_t j = lowest; j <= w && !may_end; ++j) may_end = t.ids[b + j - 1] == t.ids[b - 1];
    if (!may_end) continue;
    // One table serves every length j, so the loop below only reads it.
    const auto distances = near_repeat_distances(t, a, b, w, tolerance);
    for (std::size_t j = lowest; j <= w; ++j) {
      if (distances[j] > tolerance || t.ids[b + j - 1] != t.ids[b - 1]) continue;
      if (!same_critical_tokens(t, a, b, b, b + j)) continue;
      return b;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> find_near_repeat(std::string_view text, const std::vector<Token>& tokens, std::size_t a,
                                            const DuplicateSettings& settings) {
  // Computes the traits of the whole text on each call; to try many starts, compute them once and
  // use the other overload.
  return find_near_repeat(token_traits(text, tokens), a, settings);
}

}  // namespace tamrix::editing
