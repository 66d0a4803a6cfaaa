/*
 * Cuts an over-long aligned segment greedily from left to right. Words are first folded into
 * units, so that punctuation rides with the word before it, and the search then counts in units.
 * While the rest from w on is too long, the loop sets a target, scores the allowed cuts around it,
 * cuts after the best one and goes on behind it. The profile index, chosen once from language tag
 * and text, sets the limits, the measure of length and the word lists. The pieces are rebuilt from
 * the words at the end, and all cuts are dropped together if the text does not match.
 */
#include "asr/ctc_breaks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "asr/ctc_align.hpp"
#include "asr/engine_rules.hpp"
#include "asr/speech_utils.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

// Lowest total that makes a cut. A full stop alone gives 0.2 and is not enough; an English pause
// alone gets there at about 322 ms, where 0.45 * 0.625 = 0.281.
constexpr double SPLIT_SCORE = 0.28;

std::string scalar_text_without_white_space(std::string_view s) {
  std::string out;
  for (char32_t c : unicode_scalars(s)) {
    if (!text::is_white_space(c)) text::append_scalar(out, c);
  }
  return out;
}

std::size_t non_white_count(std::string_view s) {
  std::size_t n = 0;
  for (char32_t c : unicode_scalars(s)) n += text::is_white_space(c) ? 0 : 1;
  return n;
}

double round_half_away(double v) { return std::round(v); }

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_kana(char32_t c) { return c >= 0x3040 && c <= 0x30FF; }

// -1: never cut (Chinese); otherwise the profile index.
int language_class(std::string_view language, std::string_view seg_text) {
  // Reduces "zh_CN" or "zh-Hant" to "zh"; the native names are compared with the whole tag.
  std::string tag = text::ascii_lower(text::trim(language));
  std::replace(tag.begin(), tag.end(), '_', '-');
  const std::string primary = tag.substr(0, tag.find('-'));
  static constexpr std::array<std::string_view, 5> ZH_TAGS{"中文", "汉语", "漢語", "國語", "普通话"};
  if (primary == "zh" || primary == "cn" || primary == "chinese" || one_of(tag, ZH_TAGS)) return -1;
  const std::vector<char32_t> cs = unicode_scalars(seg_text);
  static constexpr std::array<std::string_view, 3> JA_TAGS{"日本語", "日语", "日文"};
  // One kana character is enough for the Japanese profile under any tag but a Chinese one, which
  // has already returned.
  if (primary == "ja" || primary == "jp" || primary == "japanese" || one_of(tag, JA_TAGS) ||
      std::any_of(cs.begin(), cs.end(), is_kana)) {
    return 1;
  }
  // Pure ASCII text takes the English profile whatever tag is left here, so an unaccented "fr"
  // segment is scored with the English word lists.
  const bool ascii =
      std::all_of(seg_text.begin(), seg_text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (primary == "en" || primary == "english" || ascii) return 0;
  if (primary.empty() || primary == "auto") {
    std::size_t n = 0, h = 0;
    for (char32_t c : cs) {
      if (text::is_white_space(c)) continue;
      ++n;
      h += is_han_char(c) ? 1 : 0;
    }
    // True when at least half of the non-white characters are Han: 3 of 5 gives 4 < 6 and no
    // cutting, 2 of 5 gives 4 < 4 and the third profile.
    if (n != 0 && static_cast<double>(n) - 1 < 2.0 * static_cast<double>(h)) return -1;
    return 2;
  }
  return 2;
}

// Both ends are included. Japanese (1) counts characters without white space, the others count
// units, matching the length limits of their profiles.
std::size_t piece_length(const std::vector<CtcBreakUnit>& units, std::size_t from, std::size_t to, int cls) {
  if (from > to) return 0;
  if (cls != 1) return to - from + 1;
  std::size_t n = 0;
  for (std::size_t k = from; k <= to; ++k) n += non_white_count(units[k].text);
  return n;
}

// Unit i + 1 must exist. Overlapping units count as no pause, not as a negative one.
double gap_ms_after(const std::vector<CtcBreakUnit>& units, std::size_t i) {
  return media_time::seconds_to_ms_nearest(std::max(units[i + 1].start - units[i].end, 0.0));
}

bool holds_letter_digit_or_han(std::string_view t) {
  for (char32_t c : unicode_scalars(t)) {
    if (is_alphanumeric(c) || is_han_char(c)) return true;
  }
  return false;
}

std::string json_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Six characters and the terminator fit. The unsigned comparison above lets bytes from 0x80
      // up pass unchanged, so UTF-8 text stays whole.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string num(double v) { return text::format_general(v, 4); }

void print_candidate(const std::vector<CtcBreakUnit>& units, const CtcBreakCandidate& c) {
  const std::string line =
      "[CTC_BREAK] {\"gap_ms\":" + num(c.gap_ms) + ",\"gap_score\":" + num(c.gap_score) + ",\"left\":\"" +
      json_escape(units[c.cut].text) + "\",\"length_pressure\":" + num(c.length_pressure) +
      ",\"linguistic_score\":" + num(c.linguistic_score) + ",\"penalty\":" + num(c.penalty) +
      ",\"punctuation_score\":" + num(c.punctuation_score) + ",\"right\":\"" + json_escape(units[c.cut + 1].text) +
      "\",\"score\":" + num(c.total) + ",\"split\":" + (c.total >= SPLIT_SCORE ? "true" : "false") + "}\n";
  std::fputs(line.c_str(), stderr);
}

// Needs at least two units: with no gaps, size() - 1 would wrap around.
void print_gap_stats(const std::vector<CtcBreakUnit>& units) {
  std::vector<double> gaps;
  for (std::size_t i = 0; i + 1 < units.size(); ++i) gaps.push_back(gap_ms_after(units, i));
  std::sort(gaps.begin(), gaps.end());
  std::string line = "[CTC_BREAK] gap_stats_ms";
  for (const auto& [label, q] : {std::pair{"p50", 0.5}, {"p75", 0.75}, {"p90", 0.9}, {"p95", 0.95}, {"p99", 0.99}}) {
    // With 10 gaps, p50 is index round(0.5 * 9) = 5, the sixth smallest.
    const auto at = static_cast<std::size_t>(round_half_away(q * static_cast<double>(gaps.size() - 1)));
    line += std::string(" ") + label + "=" + num(gaps[at]);
  }
  std::fputs((line + "\n").c_str(), stderr);
}

// Turns units a..b, both included, back into a segment. The range runs up to the last unit's
// end_word, so attached punctuation comes along. Words are joined without adding spaces, so any
// spacing must be in the words themselves.
Segment segment_from_units(const Segment& segment, const std::vector<WordTimestamp>& words,
                           const std::vector<CtcBreakUnit>& units, std::size_t a, std::size_t b) {
  Segment out;
  out.speaker_id = segment.speaker_id;
  const std::size_t from = units[a].first_word;
  const std::size_t to = units[b].end_word;
  std::vector<WordTimestamp> picked(words.begin() + static_cast<std::ptrdiff_t>(from),
                                    words.begin() + static_cast<std::ptrdiff_t>(to));
  std::string t;
  for (const WordTimestamp& w : picked) t += w.word;
  out.text = std::string(text::trim(t));
  if (picked.empty()) {
    out.start = segment.start;
    out.end = segment.end;
  } else {
    out.start = picked.front().start;
    out.end = std::max(picked.back().start, picked.back().end);
  }
  out.words = std::move(picked);
  return out;
}

}  // namespace

// Rows are filled by position: gap limits t1..t4 and duration limits d1..d3 in ms, length limits
// l1..l3, shortest side, window back, window forward. Lengths are units in rows 0 and 2 but
// characters in row 1. The row order must match the indexes language_class returns.
CtcBreakConfig default_ctc_break_config() {
  CtcBreakConfig c;
  c.profiles[0] = {{150, 220, 350, 500}, {4500, 5000, 9000}, {12, 14, 24}, 3, 4, 4};
  c.profiles[1] = {{120, 180, 300, 450}, {4500, 5000, 9000}, {20, 24, 32}, 5, 6, 6};
  c.profiles[2] = {{150, 220, 350, 500}, {4500, 5000, 9000}, {14, 16, 26}, 3, 4, 4};
  const char* debug = std::getenv("ZENTIK_CTC_BREAK_DEBUG");
  c.debug = debug != nullptr && text::is_valid_utf8(debug) && std::string_view(debug) != "0";
  return c;
}

std::string normalize_word_for_break(std::string_view t) { return text::ascii_lower(text::trim(t)); }

// Once there is a unit, the units cover the word list without holes, which the final text
// comparison relies on. "Hi" "," "there" gives "Hi" with words 0 and 1, and "there" with word 2.
// Punctuation moves end_word but not end, so a pause is measured from the end of the spoken word.
std::vector<CtcBreakUnit> ctc_break_units(const std::vector<WordTimestamp>& words) {
  std::vector<CtcBreakUnit> units;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string_view trimmed = text::trim(words[k].word);
    if (holds_letter_digit_or_han(trimmed)) {
      // The first unit starts at word 0 even when k is larger, so leading punctuation is not lost.
      units.push_back(
          {std::string(trimmed), units.empty() ? 0 : k, k + 1, words[k].start, std::max(words[k].start, words[k].end)});
    } else if (!units.empty()) {
      units.back().end_word = k + 1;
    }
  }
  return units;
}

// Here `to` is exclusive, unlike in piece_length. The middle limits d2 and l2 must be exceeded: 14
// English units in 5.0 s stay whole, a 15th unit or 5.1 s asks for a cut.
bool needs_ctc_split(const std::vector<CtcBreakUnit>& units, std::size_t from, std::size_t to, int cls,
                     const CtcBreakProfile& p) {
  if (from >= to) return false;
  const double span = std::max(media_time::seconds_to_ms(units[to - 1].end - units[from].start), 0.0);
  if (span > p.duration_ms[1]) return true;
  return piece_length(units, from, to - 1, cls) > p.length[1];
}

// The right side is everything up to the last unit, since later cuts are not known yet. An English
// cut must leave 3 units and 700 ms on either side.
bool ctc_break_allowed(const std::vector<CtcBreakUnit>& units, std::size_t w, std::size_t i, int cls,
                       const CtcBreakConfig& config) {
  const std::size_t n = units.size();
  const std::size_t c = i + 1;
  if (c >= n) return false;
  const CtcBreakProfile& p = config.profiles[static_cast<std::size_t>(cls)];
  if (piece_length(units, w, i, cls) < p.min_side_length || piece_length(units, c, n - 1, cls) < p.min_side_length) {
    return false;
  }
  return media_time::seconds_to_ms(units[i].end - units[w].start) >= config.min_piece_ms &&
         media_time::seconds_to_ms(units[n - 1].end - units[c].start) >= config.min_piece_ms;
}

CtcBreakCandidate score_ctc_break(const std::vector<CtcBreakUnit>& units, const std::vector<WordTimestamp>& words,
                                  std::size_t w, std::size_t i, int cls, const CtcBreakConfig& config) {
  const CtcBreakProfile& p = config.profiles[static_cast<std::size_t>(cls)];
  CtcBreakCandidate c;
  c.cut = i;
  c.gap_ms = gap_ms_after(units, i);
  const auto [t1, t2, t3, t4] = p.gap_ms;
  const double g = c.gap_ms;
  // Linear between the limits, with steps at t1 (0 to 0.1) and t4 (0.95 to 1.0). English 285 ms
  // gives 0.35 + 0.35 * 65 / 130 = 0.525. The max(..., 1.0) keeps equal limits from dividing by
  // zero.
  c.gap_score = g < t1   ? 0.0
                : g < t2 ? 0.1 + (0.35 - 0.1) * (g - t1) / std::max(t2 - t1, 1.0)
                : g < t3 ? 0.35 + 0.35 * (g - t2) / std::max(t3 - t2, 1.0)
                : g < t4 ? 0.7 + 0.25 * (g - t3) / std::max(t4 - t3, 1.0)
                         : 1.0;
  if (config.punctuation_scoring) {
    std::string joined;
    // Reads the source words, not units[i].text, because punctuation that was an entry of its own
    // is found only there.
    for (std::size_t k = units[i].first_word; k < units[i].end_word; ++k) joined += words[k].word;
    const std::vector<char32_t> cs = unicode_scalars(joined);
    const char32_t last = cs.empty() ? 0 : cs.back();
    static constexpr std::u32string_view FULL = U"。！？.!?", STRONG = U"：；:;", SOFT = U"、，,";
    c.punctuation_score = last == 0                                        ? 0.0
                          : FULL.find(last) != std::u32string_view::npos   ? 1.0
                          : STRONG.find(last) != std::u32string_view::npos ? 0.8
                          : SOFT.find(last) != std::u32string_view::npos   ? 0.55
                          : (last == U'\u2013' || last == U'\u2014')       ? 0.5
                                                                           : 0.0;
  }
  {
    const double len = static_cast<double>(piece_length(units, w, i, cls));
    const double l1 = static_cast<double>(p.length[0]), l2 = static_cast<double>(p.length[1]),
                 l3 = static_cast<double>(p.length[2]);
    // An English left piece of 19 units gives 0.35 + 0.65 * 5 / 10 = 0.675. Duration is rated the
    // same way and the larger value counts, so slow speech with few words also presses for a cut.
    const double length_score = len <= l1  ? 0.0
                                : len < l2 ? 0.35 * (len - l1) / std::max(l2 - l1, 1.0)
                                : len < l3 ? 0.35 + 0.65 * (len - l2) / std::max(l3 - l2, 1.0)
                                           : 1.0;
    const double m = media_time::seconds_to_ms(std::max(units[i].end - units[w].start, 0.0));
    const auto [d1, d2, d3] = p.duration_ms;
    const double duration_score = m <= d1  ? 0.0
                                  : m < d2 ? 0.35 * (m - d1) / std::max(d2 - d1, 1.0)
                                  : m < d3 ? 0.35 + 0.65 * (m - d2) / std::max(d3 - d2, 1.0)
                                           : 1.0;
    c.length_pressure = std::isnan(length_score) ? duration_score : std::max(length_score, duration_score);
  }
  if (config.linguistic_scoring && cls == 0) {
    static constexpr std::array<std::string_view, 20> STARTERS{
        "so",       "but",      "now",       "then",      "next",      "well",     "first",
        "though",   "anyway",   "second",    "however",   "because",   "instead",  "finally",
        "although", "actually", "therefore", "meanwhile", "otherwise", "basically"};
    static constexpr std::array<std::string_view, 7> CLOSED{"a", "the", "and", "nor", "to", "an", "or"};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> PAIRS{{
        {"has", "been"},    {"had", "been"},   {"can", "be"},      {"not", "only"},         {"new", "york"},
        {"as", "well"},     {"have", "been"},  {"will", "be"},     {"very", "good"},        {"more", "important"},
        {"even", "though"}, {"both", "and"},   {"could", "be"},    {"would", "be"},         {"should", "be"},
        {"either", "or"},   {"because", "of"}, {"neither", "nor"}, {"machine", "learning"},
    }};
    static constexpr std::array<std::string_view, 23> AUXILIARIES{
        "am",   "is",   "be",   "do",   "are",  "was",   "did",   "has",   "had",   "can",   "may",   "were",
        "been", "does", "have", "must", "will", "being", "could", "might", "shall", "would", "should"};
    const std::string cur = normalize_word_for_break(units[i].text);
    const std::string nxt = normalize_word_for_break(units[i + 1].text);
    const std::optional<std::string> nxt2 =
        i + 2 < units.size() ? std::optional<std::string>(normalize_word_for_break(units[i + 2].text)) : std::nullopt;
    c.linguistic_score = one_of(nxt, STARTERS) ? 0.5 : 0.0;
    const bool pair =
        std::find(PAIRS.begin(), PAIRS.end(), std::pair<std::string_view, std::string_view>{cur, nxt}) != PAIRS.end();
    // Each non-zero penalty works as a veto. The other parts reach at most 0.45 + 0.2 + 0.075 +
    // 0.2 = 0.925, which 0.85 brings to 0.075. The smaller penalties apply only with punctuation
    // below 0.8, where at most 0.76 is left to reduce.
    if (one_of(cur, CLOSED) || pair) {
      c.penalty = 0.85;
    } else if (c.punctuation_score >= 0.8) {
      // Strong punctuation waives the two checks below but not the one above, so the order of the
      // branches matters.
      c.penalty = 0.0;
    } else if (one_of(nxt, AUXILIARIES)) {
      c.penalty = 0.75;
    } else if (nxt == "or" || nxt == "and" || nxt == "nor") {
      // A conjunction followed by a pronoun form may open a new clause, so cutting ahead of it is
      // free.
      c.penalty = is_english_pronoun_form(nxt2 ? std::optional<std::string_view>(*nxt2) : std::nullopt) ? 0.0 : 0.65;
    }
  } else if (config.linguistic_scoring && cls == 1) {
    // Joined across units, since an ending or opener may spread over several one-character units.
    // Eight units on the right are enough for the longest opener, which has four characters.
    std::string left, right;
    for (std::size_t k = w; k <= i; ++k) left += units[k].text;
    for (std::size_t k = i + 1; k < units.size() && k < i + 9; ++k) right += units[k].text;
    static constexpr std::array<std::string_view, 17> ENDINGS{
        "です",           "ます",     "でした", "ました", "ません",   "ですね", "ですよ", "と思います", "になります",
        "ということです", "わけです", "けど",   "けれど", "けれども", "ですが", "なので", "だから"};
    static constexpr std::array<std::string_view, 13> OPENERS{"そして", "それで", "ただ",     "しかし", "でも",
                                                              "では",   "じゃあ", "ちなみに", "つまり", "例えば",
                                                              "まず",   "次に",   "最後に"};
    static constexpr std::array<std::string_view, 12> PARTICLES{"は", "が", "を", "に",   "へ",   "と",
                                                                "で", "の", "も", "から", "まで", "より"};
    const bool ends =
        std::any_of(ENDINGS.begin(), ENDINGS.end(), [&](std::string_view e) { return left.ends_with(e); });
    const bool opens =
        std::any_of(OPENERS.begin(), OPENERS.end(), [&](std::string_view o) { return right.starts_with(o); });
    c.linguistic_score = ends || opens ? 0.7 : 0.0;
    // Also a veto: the best case of 0.45 + 0.2 + 0.105 + 0.2 = 0.955 less 0.8 is 0.155, below
    // SPLIT_SCORE.
    c.penalty = std::any_of(PARTICLES.begin(), PARTICLES.end(), [&](std::string_view e) { return left.ends_with(e); })
                    ? 0.8
                    : 0.0;
  }
  // An English pause of 285 ms after a comma, with a short left piece and no penalty, gives 0.45 *
  // 0.525 + 0.2 * 0.55 = 0.346, a cut.
  c.total =
      0.45 * c.gap_score + 0.2 * c.punctuation_score + 0.15 * c.linguistic_score + 0.2 * c.length_pressure - c.penalty;
  return c;
}

std::vector<Segment> resegment_at_ctc_breaks(const Segment& segment, std::string_view language) {
  const CtcBreakConfig config = default_ctc_break_config();
  if (!config.enabled || !segment.words) return {segment};
  const int cls = language_class(language, segment.text);
  if (cls < 0) return {segment};
  const CtcBreakProfile& p = config.profiles[static_cast<std::size_t>(cls)];
  const std::vector<WordTimestamp>& words = *segment.words;
  const std::vector<CtcBreakUnit> units = ctc_break_units(words);
  const std::size_t n = units.size();
  if (n < 2 || !needs_ctc_split(units, 0, n, cls, p)) return {segment};
  if (config.debug) print_gap_stats(units);

  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  std::size_t w = 0;
  while (needs_ctc_split(units, w, n, cls, p)) {
    // The target v is the first unit at which the left piece reaches d1 or l1. For fast English
    // speech from w = 0 that is unit 11, the twelfth. No cut can follow the last unit, so a target
    // there moves one back.
    std::size_t v = w;
    while (v < n - 1) {
      if (media_time::seconds_to_ms(units[v].end - units[w].start) >= p.duration_ms[0]) break;
      if (piece_length(units, w, v, cls) >= p.length[0]) break;
      ++v;
    }
    if (v == n - 1) v = n >= 2 ? n - 2 : 0;
    // For v = 11 the English window is 7..15, clipped to w and to the last possible cut, n - 2.
    // Comparing before subtracting keeps the unsigned value from wrapping.
    const std::size_t lo = std::max(v >= p.window_back ? v - p.window_back : 0, w);
    const std::size_t hi = std::min(v + p.window_forward, n >= 2 ? n - 2 : 0);
    const auto distance = [v](std::size_t i) { return i > v ? i - v : v - i; };
    std::vector<CtcBreakCandidate> first;
    for (std::size_t i = lo; i <= hi; ++i) {
      if (ctc_break_allowed(units, w, i, cls, config))
        first.push_back(score_ctc_break(units, words, w, i, cls, config));
    }
    const double t4 = p.gap_ms[3];
    // Two tiers: cuts that reach SPLIT_SCORE with a pause of at least t4 (500 ms in English) come
    // first, nearest to the target ahead. The rest go by score, then pause, then position.
    std::stable_sort(first.begin(), first.end(), [&](const CtcBreakCandidate& a, const CtcBreakCandidate& b) {
      const bool sa = a.total >= SPLIT_SCORE && a.gap_ms >= t4;
      const bool sb = b.total >= SPLIT_SCORE && b.gap_ms >= t4;
      if (sa != sb) return sa;
      if (sa && distance(a.cut) != distance(b.cut)) return distance(a.cut) < distance(b.cut);
      if (a.total != b.total) return a.total > b.total;
      if (a.gap_ms != b.gap_ms) return a.gap_ms > b.gap_ms;
      return a.cut < b.cut;
    });
    std::optional<CtcBreakCandidate> best;
    if (!first.empty()) best = first.front();
    // With nothing good enough in the window, the rest is searched for pauses of at least t3, and
    // the nearest to the target wins even over a higher score. Such a pause alone gives 0.45 * 0.7
    // = 0.315, so only a penalty can still stop the cut.
    if (!best || best->total < SPLIT_SCORE) {
      std::vector<CtcBreakCandidate> fallback;
      for (std::size_t i = w; i + 1 < n; ++i) {
        if (i >= lo && i <= hi) continue;
        if (!ctc_break_allowed(units, w, i, cls, config) || gap_ms_after(units, i) < p.gap_ms[2]) continue;
        fallback.push_back(score_ctc_break(units, words, w, i, cls, config));
      }
      std::stable_sort(fallback.begin(), fallback.end(), [&](const CtcBreakCandidate& a, const CtcBreakCandidate& b) {
        if (distance(a.cut) != distance(b.cut)) return distance(a.cut) < distance(b.cut);
        if (a.total != b.total) return a.total > b.total;
        if (a.gap_ms != b.gap_ms) return a.gap_ms > b.gap_ms;
        return a.cut < b.cut;
      });
      if (!fallback.empty()) best = fallback.front();
    }
    if (!best) break;
    if (config.debug) print_candidate(units, *best);
    // Ends the whole search: what remains from w on becomes one piece, however long. The candidate
    // has been printed by then, so the debug output shows refusals too.
    if (best->total < SPLIT_SCORE) break;
    pieces.emplace_back(w, best->cut);
    w = best->cut + 1;
    if (!(best->cut + 2 < n)) break;
  }
  if (pieces.empty()) return {segment};
  pieces.emplace_back(w, n - 1);
  std::vector<Segment> out;
  std::string joined;
  for (const auto& [a, b] : pieces) {
    out.push_back(segment_from_units(segment, words, units, a, b));
    joined += out.back().text;
  }
  // White space is ignored because trimming at each cut drops spaces. A single difference gives up
  // every cut, and the message appears even without debug.
  if (scalar_text_without_white_space(joined) != scalar_text_without_white_space(segment.text)) {
    std::fputs("[CTC_BREAK] 重分段文本守恒校验失败，保留原始 segment\n", stderr);
    return {segment};
  }
  return out;
}

}  // namespace tamrix::asr
