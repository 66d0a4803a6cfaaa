/*
 * Finds repeated phrases, filler words and long pauses in a run of segments and turns them into
 * ranges to delete and keys of gaps. The segment texts are joined with newlines and searched for
 * repeats as one text, so a repeat may reach across segments; each match then goes to the segments
 * it overlaps. There it is clipped, padded and merged with the filler spans. Matches count bytes
 * of the joined text, while the spans made from them count bytes of the segment's own text.
 */
#include "editing/repeat_detection.hpp"

#include <algorithm>
#include <array>

#include "asr/speech_utils.hpp"
#include "editing/removal_rules.hpp"
#include "support/text.hpp"

namespace tamrix::editing {
namespace {

// Limits the length of one copy in the exact search, and with it the work done at each start
// position.
constexpr std::size_t MAX_PHRASE_TOKENS = 128;

// Doubled forms that are words in their own right. An entry is compared with the text of two
// copies together, so it matches however the tokenizer split it.
constexpr std::array<std::string_view, 64> REDUPLICATED_WORDS = {
    "一一",     "人人",     "个个",     "天天",     "年年",     "日日",     "时时",     "处处",
    "家家",     "户户",     "常常",     "往往",     "渐渐",     "慢慢",     "快快",     "好好",
    "多多",     "少少",     "看看",     "想想",     "说说",     "试试",     "听听",     "走走",
    "等等",     "仅仅",     "刚刚",     "通通",     "纷纷",     "种种",     "各个",     "久久",
    "远远",     "深深",     "轻轻",     "悄悄",     "默默",     "紧紧",     "满满",     "阵阵",
    "大大",     "小小",     "隐隐",     "频频",     "屡屡",     "连连",     "早早",     "迟迟",
    "足足",     "整整",     "讨论讨论", "研究研究", "考虑考虑", "商量商量", "学习学习", "活动活动",
    "休息休息", "练习练习", "了解了解", "分析分析", "比较比较", "检查检查", "整理整理", "体验体验",
};

bool is_reduplicated_word(std::string_view s) {
  return std::find(REDUPLICATED_WORDS.begin(), REDUPLICATED_WORDS.end(), s) != REDUPLICATED_WORDS.end();
}

bool is_number_like(std::string_view token) {
  for (std::size_t pos = 0; pos < token.size();) {
    const char32_t c = text::decode_scalar(token, pos);
    if (!(asr::is_numeric(c) || c == U'-' || c == U'.' || c == U'/' || c == U'%')) return false;
  }
  return true;
}

// Tokens k..k+3 are four adjacent ideographs of the form A A B B.
bool aabb_at(std::string_view joined, const std::vector<Token>& tokens, std::size_t k) {
  if (k + 4 > tokens.size()) return false;
  std::u32string chars;
  for (std::size_t i = k; i < k + 4; ++i) {
    // A gap between two tokens, such as a space, breaks the pattern.
    if (i > k && tokens[i - 1].end != tokens[i].start) return false;
    std::size_t pos = tokens[i].start;
    chars.push_back(text::decode_scalar(joined, pos));
    // Decoding one character must land exactly on the token's end, so longer tokens are refused.
    if (pos != tokens[i].end) return false;
  }
  return is_aabb_reduplication(chars, 0);
}

// Tells whether the phrase is itself a shorter unit repeated, by trying each proper divisor of its
// length as the period: A B A B has period 2, A B A has none. The caller skips such a phrase
// because the shorter unit describes the same run with more copies.
bool is_periodic(const std::vector<std::uint32_t>& ids, std::size_t u, std::size_t v) {
  for (std::size_t i = 1; i < v; ++i) {
    if (v % i != 0) continue;
    bool same = true;
    for (std::size_t k = u + i; k < u + v && same; ++k) same = ids[k] == ids[k - i];
    if (same) return true;
  }
  return false;
}

bool at_separator_or_edge(std::string_view text, std::size_t pos, bool before) {
  // The start of the text is tested first because no character comes before it.
  if (before) return pos == 0 || is_separator_or_punctuation(scalar_at(text, previous_scalar_start(text, pos)));
  return pos >= text.size() || is_separator_or_punctuation(scalar_at(text, pos));
}

std::vector<ByteSpan> merge_spans(std::vector<ByteSpan> spans) {
  std::sort(spans.begin(), spans.end());
  std::vector<ByteSpan> merged;
  for (const ByteSpan& s : spans) {
    // Touching spans are joined too: [2, 5) and [5, 8) become [2, 8). The maximum is needed for a
    // span inside the previous one: [3, 5) must not shorten [2, 9).
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

}  // namespace

// Scans from left to right, trying exact repeats at each start before near ones. A match runs from
// the start of one copy to the start of the next, so the last copy stays in the text. For A B A B
// C the only candidate length at token 0 is 2; it gives one match from token 0 to token 2, and the
// scan goes on at token 2.
std::vector<RepeatMatch> find_repeat_matches(std::string_view joined, const std::vector<Token>& tokens,
                                             const DuplicateSettings& settings) {
  std::vector<RepeatMatch> matches;
  const std::size_t count = tokens.size();
  if (count < 2) return matches;
  const TokenTraits traits = token_traits(joined, tokens);
  const auto& ids = traits.ids;
  // Where each token comes again: a phrase not followed by its own first token has one copy, so only
  // the lengths that reach such a place are tried, longest first (the checks below only ever skip).
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::vector<std::size_t> next_same(count, NONE);
  {
    std::vector<std::size_t> last(ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end()) + std::size_t{1}, NONE);
    // Going backwards, `last` holds the nearest later place of each id. For A B A, next_same
    // becomes 2, NONE, NONE.
    for (std::size_t i = count; i-- > 0;) {
      next_same[i] = last[ids[i]];
      last[ids[i]] = i;
    }
  }
  std::vector<std::size_t> lengths;
  std::size_t u = 0;
  while (u + 1 < count) {
    bool decided = false;
    const std::size_t longest = std::min(MAX_PHRASE_TOKENS, (count - u) / 2);
    lengths.clear();
    // Follows the chain of later occurrences, so the lengths come out ascending and are walked in
    // reverse below. The limit of half the remaining tokens guarantees that a second copy fits,
    // which keeps the index u + 2 * v - 1 in range.
    for (std::size_t w = next_same[u]; w != NONE && w - u <= longest; w = next_same[w]) lengths.push_back(w - u);
    for (auto length = lengths.rbegin(); length != lengths.rend() && !decided; ++length) {
      const std::size_t v = *length;
      if (is_reduplicated_word(joined.substr(tokens[u].start, tokens[u + 2 * v - 1].end - tokens[u].start))) continue;
      // In 高高兴兴 the first pair starts the pattern at u, while the second pair finds it two tokens
      // earlier. Length 1 is the shortest and therefore the last one tried, so leaving the loop
      // skips nothing.
      if (v == 1 && (aabb_at(joined, tokens, u) || (u >= 2 && aabb_at(joined, tokens, u - 2)))) break;
      bool numbers_only = true;
      for (std::size_t k = u; k < u + v && numbers_only; ++k) numbers_only = is_number_like(tokens[k].text);
      // Phrases of nothing but numbers are not treated as exact repeats: 10 10 may be meant,
      // whereas a phrase with one other token goes on.
      if (numbers_only) continue;
      if (is_periodic(ids, u, v)) continue;
      std::size_t copies = 1;
      // Counts whole copies in a row, each compared with the first; the bound stops before a copy
      // that would run past the last token.
      while (u + (copies + 1) * v <= count &&
             std::equal(ids.begin() + static_cast<std::ptrdiff_t>(u), ids.begin() + static_cast<std::ptrdiff_t>(u + v),
                        ids.begin() + static_cast<std::ptrdiff_t>(u + copies * v)))
        ++copies;
      // The same first token does not make a copy: in A B A C, length 2 ends here.
      if (copies == 1) continue;
      decided = true;
      // The minimum length applies to two copies together, in UTF-16 units and including what
      // stands between them: 你好你好 measures 4. A negative minimum is raised to 0 before the cast,
      // which would otherwise make it huge.
      const std::size_t two_copies = traits.utf16_end[u + 2 * v - 1] - traits.utf16_start[u];
      if (two_copies >= static_cast<std::size_t>(std::max(settings.min_length, 0)) &&
          copies <= static_cast<std::size_t>(settings.max_frequency)) {
        // Three copies of two tokens from token 0 give the matches 0 to 2 and 2 to 4.
        for (std::size_t c = 0; c + 1 < copies; ++c)
          matches.emplace_back(tokens[u + c * v].start, tokens[u + (c + 1) * v].start);
        // The scan continues at the copy that stays, so a phrase that begins there can still match
        // what follows.
        u += (copies - 1) * v;
      } else {
        // A refused run is passed over whole; otherwise its later copies would be examined again
        // as a shorter run.
        u += copies * v;
      }
    }
    if (decided) continue;
    // Reached only when no exact run was settled at this token, whether accepted or refused.
    if (auto b = find_near_repeat(traits, u, settings)) {
      matches.emplace_back(tokens[u].start, tokens[*b].start);
      u = *b;
    } else {
      ++u;
    }
  }
  return matches;
}

FillerPhrases filler_phrases(const FillerSettings& settings) {
  FillerPhrases phrases;
  for (const std::string& word : settings.words) {
    std::vector<std::string> texts;
    for (Token& t : tokenize_for_word_matching(word)) texts.push_back(std::move(t.text));
    // A word without tokens is dropped, because an empty phrase would match everywhere and has no
    // last token to take the end from.
    if (!texts.empty()) phrases.push_back(std::move(texts));
  }
  std::stable_sort(phrases.begin(), phrases.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return phrases;
}

std::optional<ByteSpan> clip_repeat_range_to_segment(RepeatMatch repeat, ByteSpan segment_span,
                                                     const SegmentView& segment, const DuplicateSettings& settings) {
  // Intersects in joined offsets, then shifts to the segment's own: a repeat from 8 to 14 in a
  // segment from 10 to 20 becomes 0 to 4. An empty intersection gives nothing, so padding cannot
  // widen it into a range.
  const std::size_t start = std::max(repeat.first, segment_span.first);
  const std::size_t end = std::min(repeat.second, segment_span.second);
  if (start >= end) return std::nullopt;
  return padded_match_range(segment.text, &segment, start - segment_span.first, end - segment_span.first,
                            settings.prefix_offset, settings.suffix_offset);
}

std::vector<ByteSpan> filler_ranges_for_segment(const SegmentView& segment, ByteSpan segment_span,
                                                const FillerPhrases& phrases, const RemoveWordsSettings& settings,
                                                const std::vector<RepeatMatch>& repeats) {
  const std::string_view text = segment.text;
  const auto tokens = tokenize_for_word_matching(text);
  std::vector<ByteSpan> spans;
  for (const auto& phrase : phrases) {
    const std::size_t n = phrase.size();
    if (n > tokens.size()) continue;
    for (std::size_t i = 0; i + n <= tokens.size(); ++i) {
      bool same = true;
      for (std::size_t k = 0; k < n && same; ++k) same = tokens[i + k].text == phrase[k];
      if (!same) continue;
      const std::size_t start = tokens[i].start;
      const std::size_t end = tokens[i + n - 1].end;
      // A filler counts only when it stands alone between separators, punctuation or the edges of
      // the segment, so the same tokens inside running speech stay.
      if (!at_separator_or_edge(text, start, true) || !at_separator_or_edge(text, end, false)) continue;
      auto span =
          padded_match_range(text, &segment, start, end, settings.filler.prefix_offset, settings.filler.suffix_offset);
      if (span.second < text.size()) {
        // Decoding moves a copy of the end, so the span grows only when the character really is a
        // comma. At most one comma is taken.
        std::size_t next = span.second;
        const char32_t c = text::decode_scalar(text, next);
        if (c == U'，' || c == U',') span.second = next;
      }
      spans.push_back(span);
    }
  }
  for (const RepeatMatch& repeat : repeats)
    if (auto clipped = clip_repeat_range_to_segment(repeat, segment_span, segment, settings.duplicate))
      spans.push_back(*clipped);
  return merge_spans(std::move(spans));
}

std::vector<std::string> pause_gap_keys(const std::vector<SegmentView>& segments, std::int32_t min_duration_ms) {
  std::vector<std::string> keys;
  if (segments.empty()) return keys;
  // The silence before the first segment has no left neighbour, hence its own key form. The test
  // for a start above 0 prevents a key for no silence at all when the threshold is 0.
  if (segments.front().start_ms > 0 && segments.front().start_ms >= min_duration_ms)
    keys.push_back("start-" + std::to_string(segments.front().id));
  for (std::size_t i = 1; i < segments.size(); ++i)
    if (auto key = pause_gap_key(segments[i - 1].id, segments[i - 1].end_ms, segments[i].id, segments[i].start_ms,
                                 min_duration_ms))
      keys.push_back(std::move(*key));
  return keys;
}

RemovalFindings detect_repeats_and_fillers(const std::vector<SegmentView>& segments,
                                           const RemoveWordsSettings& settings) {
  std::string joined;
  std::vector<ByteSpan> spans;
  spans.reserve(segments.size());
  for (const SegmentView& s : segments) {
    // The span is taken before the newline is added and leaves it out: texts of 3 and 4 bytes get
    // [0, 3) and [4, 8).
    spans.emplace_back(joined.size(), joined.size() + s.text.size());
    joined.append(s.text);
    joined.push_back('\n');
  }
  const auto tokens = tokenize_for_word_matching(joined);
  const auto matches = find_repeat_matches(joined, tokens, settings.duplicate);

  // Each match goes to the segments it overlaps (matches come in text order, so do segments).
  std::vector<std::vector<RepeatMatch>> per_segment(segments.size());
  for (const RepeatMatch& m : matches) {
    // Finds the first segment that ends after the match starts; the ends ascend, as the binary
    // search requires. With spans [0, 3) and [4, 8), a match from 2 to 6 goes to both segments,
    // and one starting at the newline, 3, begins with the second.
    auto first = std::upper_bound(spans.begin(), spans.end(), m.first,
                                  [](std::size_t at, const ByteSpan& s) { return at < s.second; });
    for (auto it = first; it != spans.end() && it->first < m.second; ++it)
      per_segment[static_cast<std::size_t>(it - spans.begin())].push_back(m);
  }

  RemovalFindings findings;
  const auto phrases = filler_phrases(settings.filler);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    for (const ByteSpan& span : filler_ranges_for_segment(segments[i], spans[i], phrases, settings, per_segment[i]))
      if (auto range = text_range_from_byte_span(segments[i].id, segments[i].text, span.first, span.second))
        findings.ranges.push_back(std::move(*range));
  }
  findings.gap_keys = pause_gap_keys(segments, settings.pause.min_duration_ms);
  return findings;
}

}  // namespace tamrix::editing
