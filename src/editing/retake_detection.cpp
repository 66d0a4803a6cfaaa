/*
 * Finds words a speaker said and then said again across segments, and turns the earlier or shorter
 * telling into text ranges to remove. One entry point compares segment vectors and appends ranges
 * for single long clauses. The other runs four text stages in a fixed order: whole-segment runs
 * first, then all ranges collected so far are laid onto per-byte marks, and clause records are cut
 * from what is left unmarked. The remaining stages share those marks and the records' deleted
 * flags, so each one sees what the earlier ones took away. At the end the marks are read back as
 * merged ranges that replace the caller's list.
 */
#include "editing/retake_detection.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "editing/removal_rules.hpp"
#include "support/text.hpp"

namespace tamrix::editing {
namespace {

// Mostly the longest pause allowed from the end of one segment to the start of the next telling;
// find_false_starts uses it instead as a distance between two start times, in both directions.
constexpr std::int64_t NEAR_IN_TIME_MS = 15000;
// Measured from the start of a run's first segment to the end of its last, so a chain of short
// pauses cannot grow without limit.
constexpr std::int64_t RUN_REACH_MS = 120000;
constexpr double MIN_SIMILARITY = 0.78;
// A shorter clause of the earlier segment is not looked for in a similar segment.
constexpr std::size_t MIN_SIMILAR_CLAUSE_TOKENS = 8;

std::vector<std::string> token_texts(std::string_view text) {
  std::vector<std::string> out;
  for (Token& t : tokenize_for_word_matching(text)) out.push_back(std::move(t.text));
  return out;
}

// The text without separators and punctuation, lower-cased.
std::string normalised(std::string_view text) {
  std::string kept;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (!is_separator_or_punctuation(text::decode_scalar(text, pos))) kept.append(text.substr(start, pos - start));
  }
  return text::to_lower(kept);
}

// One element per character instead of per UTF-8 byte, so lengths and positions in the result
// count characters.
std::u32string scalars(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(text::decode_scalar(text, pos));
  return out;
}

// The result is a view into the argument and is empty when the text holds nothing but separators.
// The position moves on only after a character is known to be a separator, so the first other
// character is kept.
std::string_view skip_separators(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_separator_or_punctuation(text::decode_scalar(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view drop_trailing_separators(std::string_view text) {
  while (!text.empty()) {
    const std::size_t start = previous_scalar_start(text, text.size());
    if (!is_separator_or_punctuation(scalar_at(text, start))) break;
    text = text.substr(0, start);
  }
  return text;
}

// Callers add one more bar at the end to compare whole tokens: "we|can|go|" opens
// "we|can|go|home|now" but not "we|can|going|home|now".
std::string joined_by_bar(const std::vector<std::string>& tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out.push_back('|');
    out += tokens[i];
  }
  return out;
}

// An empty needle counts as not found, whereas std::search would report it at the very beginning.
bool contains_run(const std::vector<std::string>& haystack, const std::vector<std::string>& needle) {
  return !needle.empty() &&
         std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Vectors of different length, empty vectors and zero vectors give -2, which is below any real
// cosine and so fails every similarity threshold.
double cosine_similarity(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size() || a.empty()) return -2.0;
  double dot = 0, na = 0, nb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += static_cast<double>(a[i]) * b[i];
    na += static_cast<double>(a[i]) * a[i];
    nb += static_cast<double>(b[i]) * b[i];
  }
  if (na == 0 || nb == 0) return -2.0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

// Tokens after which the text holds something visible: where a retelling may begin.
std::vector<std::size_t> telling_starts(std::string_view text, const std::vector<Token>& tokens) {
  std::vector<std::size_t> out;
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    bool opens = t == 0;
    if (!opens) {
      // The bytes between two neighbouring tokens decide: white space alone does not open a new
      // telling, a comma does. For tokens a, b and c in "a b, c" the starts are 0 and 2.
      const std::string_view between = text.substr(tokens[t - 1].end, tokens[t].start - tokens[t - 1].end);
      for (std::size_t pos = 0; pos < between.size() && !opens;)
        opens = !text::is_white_space(text::decode_scalar(between, pos));
    }
    if (opens) out.push_back(t);
  }
  return out;
}

// Whether `first` is told again exactly from its end on in "first\nsecond".
bool told_again_after(std::string_view first, std::size_t first_tokens, std::string_view second,
                      const DuplicateSettings& settings) {
  // Both texts are tokenized as one, and the repeat search runs from token 0. Its answer must
  // equal the token count of the first text, meaning that the second telling starts right at the
  // second text and not somewhere inside either one. The caller therefore has to pass the count of
  // exactly this first text.
  std::string combined;
  combined.reserve(first.size() + 1 + second.size());
  combined.append(first).push_back('\n');
  combined.append(second);
  const auto tokens = tokenize_for_word_matching(combined);
  const auto found = find_near_repeat(combined, tokens, 0, settings);
  return found && *found == first_tokens;
}

// Offsets are half-open, so ranges that merely touch do not overlap: [0, 5) and [5, 9) in one
// segment are separate.
bool overlaps_range_of(const std::vector<TranscriptTextRangeInput>& ranges, const TranscriptTextRangeInput& r) {
  return std::any_of(ranges.begin(), ranges.end(), [&](const TranscriptTextRangeInput& o) {
    return o.segment_id == r.segment_id && o.start_offset < r.end_offset && r.start_offset < o.end_offset;
  });
}

// A snapshot of one clause. The start and end are byte positions in the segment text; text and
// tokens reflect the marks at the time of building and are not refreshed by later marks, so later
// stages must look at the deleted flag.
struct ClauseRecord {
  std::size_t segment = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;  // without its marked characters
  std::vector<std::string> tokens;
  std::vector<std::string> plain;  // of the clause as written
  std::string tokens_bar;
  bool dangling = false;
  bool deleted = false;
};

// One flag per byte of every segment text. It bridges two units: text ranges count UTF-16 code
// units, clauses and tokens count bytes. It keeps a reference to the segments, which must outlive
// it and stay unchanged.
class Marks {
 public:
  explicit Marks(const std::vector<SegmentView>& segments) : segments_(segments) {
    bytes_.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
      bytes_.emplace_back(segments[i].text.size(), 0);
      index_.try_emplace(segments[i].id, i);
    }
  }
  // Walks the text counting code units to translate the range into bytes. A range whose segment id
  // is unknown is ignored, and therefore missing from the final list.
  void lay(const TranscriptTextRangeInput& range) {
    const auto it = index_.find(range.segment_id);
    if (it == index_.end()) return;
    const std::string_view text = segments_[it->second].text;
    std::int64_t unit = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t start = pos;
      const char32_t c = text::decode_scalar(text, pos);
      // A character is marked whole when its first code unit lies in the range, so no UTF-8
      // sequence is ever split.
      if (unit >= range.start_offset && unit < range.end_offset) mark(it->second, start, pos);
      // Characters above U+FFFF take two units. In "a😀b" the range [1, 3) covers the emoji, which
      // is bytes 1 to 4.
      unit += c > 0xFFFF ? 2 : 1;
    }
  }
  void mark(std::size_t segment, std::size_t start, std::size_t end) {
    std::fill(bytes_[segment].begin() + static_cast<std::ptrdiff_t>(start),
              bytes_[segment].begin() + static_cast<std::ptrdiff_t>(end), 1);
  }
  bool marked(std::size_t segment, std::size_t byte) const { return bytes_[segment][byte] != 0; }
  // Dropping single bytes leaves whole characters, because marks are laid on character boundaries.
  std::string unmarked_text(std::size_t segment, std::size_t start, std::size_t end) const {
    std::string out;
    const std::string_view text = segments_[segment].text;
    for (std::size_t pos = start; pos < end; ++pos)
      if (!marked(segment, pos)) out.push_back(text[pos]);
    return out;
  }
  // Every unbroken run of marked bytes becomes one range, which is how overlapping, touching and
  // repeated findings merge. The order is by segment, then by position.
  std::vector<TranscriptTextRangeInput> ranges() const {
    std::vector<TranscriptTextRangeInput> out;
    for (std::size_t s = 0; s < segments_.size(); ++s) {
      const auto& b = bytes_[s];
      for (std::size_t i = 0; i < b.size();) {
        if (!b[i]) {
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < b.size() && b[j]) ++j;
        if (auto r = text_range_from_byte_span(segments_[s].id, segments_[s].text, i, j)) out.push_back(std::move(*r));
        i = j;
      }
    }
    return out;
  }

 private:
  const std::vector<SegmentView>& segments_;
  std::vector<std::vector<std::uint8_t>> bytes_;
  std::unordered_map<std::int32_t, std::size_t> index_;
};

// Stage 1: runs of restarts opening with the same clause.
void find_restart_runs(std::vector<TranscriptTextRangeInput>& ranges, const std::vector<SegmentView>& segments) {
  std::size_t i = 0;
  while (i < segments.size()) {
    const SegmentView& first = segments[i];
    const std::string_view opening = leading_clause(first.text);
    const std::size_t opening_tokens = tokenize_for_word_matching(opening).size();
    std::size_t end = i + 1;
    // With an opening outside 4 to 12 tokens the run stays at one segment and nothing is removed.
    if (opening_tokens >= 4 && opening_tokens <= 12) {
      const std::string key = normalised(opening);
      while (end < segments.size()) {
        const SegmentView& b = segments[end];
        // Each member must follow the previous one closely, while speaker, opening and total reach
        // are checked against the first. The first segment that fails ends the run.
        if (!same_speaker(first, b) ||
            static_cast<std::int64_t>(b.start_ms) > segments[end - 1].end_ms + NEAR_IN_TIME_MS ||
            static_cast<std::int64_t>(b.end_ms) > first.start_ms + RUN_REACH_MS ||
            normalised(leading_clause(b.text)) != key)
          break;
        ++end;
      }
    }
    if (end - i >= 3) {
      std::vector<std::u32string> remainders;
      for (std::size_t m = i; m < end; ++m) {
        // Strips the opening as often as it is repeated, so that only what follows is compared:
        // with the opening 今天我们来讲, the text "今天我们来讲，今天我们来讲，第一点" leaves 第一点. An empty opening would
        // match forever, hence the guard.
        std::string_view rest = text::trim(segments[m].text);
        while (!opening.empty() && rest.starts_with(opening)) rest = skip_separators(rest.substr(opening.size()));
        remainders.push_back(scalars(normalised(rest)));
      }
      // The candidates are positions in the list of remainders, so the start of the run is added
      // to reach the segment.
      for (std::size_t removed : removed_retake_candidates(remainders)) {
        const SegmentView& s = segments[i + removed];
        if (auto r = text_range_from_byte_span(s.id, s.text, 0, s.text.size())) ranges.push_back(std::move(*r));
      }
    }
    // Continues behind the run, so a segment belongs to one run at most.
    i = end;
  }
}

// Records come out in segment order, then text order; later stages take a smaller index to mean
// said earlier.
std::vector<ClauseRecord> build_clause_records(const std::vector<SegmentView>& segments, const Marks& marks) {
  std::vector<ClauseRecord> records;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    for (const auto& [start, end] : split_into_clauses(segments[s].text)) {
      ClauseRecord r;
      r.segment = s;
      r.start = start;
      r.end = end;
      r.text = marks.unmarked_text(s, start, end);
      r.tokens = token_texts(r.text);
      // Drops clauses that are pure punctuation or already fully marked. Later stages rely on
      // every record having a first token.
      if (r.tokens.empty()) continue;
      r.plain = token_texts(segments[s].text.substr(start, end - start));
      r.tokens_bar = joined_by_bar(r.tokens);
      // Punctuation is removed first, so "我想把，" still counts as breaking off on 把.
      const std::string_view tail = drop_trailing_separators(r.text);
      for (std::string_view particle : {"的", "与", "和", "在", "把", "被"})
        r.dangling = r.dangling || tail.ends_with(particle);
      records.push_back(std::move(r));
    }
  }
  return records;
}

// Stage 2: a clause that opens a longer clause nearby, or breaks off on a particle and is told again.
void find_false_starts(std::vector<ClauseRecord>& records, const std::vector<SegmentView>& segments, Marks& marks,
                       const DuplicateSettings& settings) {
  // Sorted by the start time of the segment, so that the binary search below finds the window
  // whatever the segment order.
  std::vector<std::pair<std::int32_t, std::size_t>> by_start;
  by_start.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) by_start.emplace_back(segments[records[i].segment].start_ms, i);
  std::sort(by_start.begin(), by_start.end());
  for (std::size_t a = 0; a < records.size(); ++a) {
    ClauseRecord& A = records[a];
    const SegmentView& sa = segments[A.segment];
    // The rule counts the tokens of the clause as written, so a short false start still qualifies
    // after some of its words were marked.
    const bool prefix_rule_applies = A.plain.size() >= 3 && A.plain.size() <= 6;
    // Two prefixes are kept because marks may have taken tokens from this clause: the longer one
    // may open with what is left or with the original wording.
    const std::string record_prefix = A.tokens_bar + "|";
    const std::string plain_prefix = joined_by_bar(A.plain) + "|";
    const bool dangling_rule_applies = A.tokens.size() > 7 && A.dangling;
    if (!prefix_rule_applies && !dangling_rule_applies) continue;
    // The window reaches both ways and includes its ends: a segment starting at 20000 ms is
    // compared with those starting from 5000 to 35000 ms.
    const std::int64_t lo = static_cast<std::int64_t>(sa.start_ms) - NEAR_IN_TIME_MS;
    const std::int64_t hi = static_cast<std::int64_t>(sa.start_ms) + NEAR_IN_TIME_MS;
    auto it = std::lower_bound(by_start.begin(), by_start.end(), lo,
                               [](const auto& e, std::int64_t v) { return e.first < v; });
    for (; it != by_start.end() && it->first <= hi; ++it) {
      const std::size_t b = it->second;
      const ClauseRecord& B = records[b];
      // A clause already deleted cannot justify deleting another one, or both tellings could
      // vanish. The other clause must also be at least two tokens longer.
      if (b == a || B.deleted || !same_speaker(sa, segments[B.segment]) || B.tokens.size() < A.tokens.size() + 2)
        continue;
      const bool prefix = prefix_rule_applies && a < b &&
                          (B.tokens_bar.starts_with(record_prefix) || B.tokens_bar.starts_with(plain_prefix));
      // The first tokens are compared before told_again_after, which has to join and tokenize both
      // texts.
      const bool dangling = !prefix && dangling_rule_applies && B.tokens.front() == A.tokens.front() &&
                            told_again_after(A.text, A.tokens.size(), B.text, settings);
      if (prefix || dangling) {
        // The whole original span goes, including its punctuation and any bytes marked before.
        marks.mark(A.segment, A.start, A.end);
        A.deleted = true;
        break;
      }
    }
  }
}

// Stage 3: neighbouring clauses that repeat each other.
void find_neighbour_repeats(std::vector<ClauseRecord>& records, const std::vector<SegmentView>& segments,
                            Marks& marks) {
  // Sets the marks and the flag together; the marks produce the ranges, the flag keeps the clause
  // out of further comparisons.
  const auto remove = [&](ClauseRecord& r) {
    marks.mark(r.segment, r.start, r.end);
    r.deleted = true;
  };
  for (std::size_t a = 0; a < records.size(); ++a) {
    ClauseRecord& A = records[a];
    if (A.deleted) continue;
    // The neighbour is the next clause still alive, so clauses deleted in between do not hide a
    // repeat.
    std::size_t b = a + 1;
    while (b < records.size() && records[b].deleted) ++b;
    // Nothing alive follows this clause, so no later pair can exist either.
    if (b >= records.size()) break;
    ClauseRecord& B = records[b];
    const SegmentView& sa = segments[A.segment];
    const SegmentView& sb = segments[B.segment];
    if (!same_speaker(sa, sb) || static_cast<std::int64_t>(sb.start_ms) > sa.end_ms + NEAR_IN_TIME_MS) continue;
    auto decision = classify_clause_repeat(A.tokens, B.tokens);
    // Marks may have left the clause with fewer than the four tokens the negation rule needs, so
    // the original wording gets a second try. With six tokens or fewer that is the only rule that
    // can apply.
    if (decision == ClauseDecision::Undecided && A.plain.size() <= 6)
      decision = classify_clause_repeat(A.plain, B.tokens);
    if (decision == ClauseDecision::DeleteEarlier) {
      remove(A);
    } else if (decision == ClauseDecision::DeleteLater) {
      remove(B);
    } else if (A.tokens.size() == 1 && (A.tokens[0] == "那么" || A.tokens[0] == "那") && A.plain.size() > 2 &&
               A.plain.size() < B.tokens.size() && std::equal(A.plain.begin() + 1, A.plain.end(), B.tokens.begin())) {
      // Only 那么 or 那 is left unmarked, and the words written after it open the next clause:
      // 那么|我们|开始 before 我们|开始|讲|课 is removed. The size test also keeps std::equal within the later
      // tokens.
      remove(A);
    }
  }
}

// Stage 4: a mostly removed segment whose remaining clauses all come again in a later one.
void find_segments_told_again(std::vector<ClauseRecord>& records, const std::vector<SegmentView>& segments,
                              Marks& marks) {
  std::vector<std::vector<std::size_t>> of_segment(segments.size());
  for (std::size_t i = 0; i < records.size(); ++i) of_segment[records[i].segment].push_back(i);
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const SegmentView& S = segments[s];
    const auto tokens = tokenize_for_word_matching(S.text);
    // Short segments of up to seven tokens are left alone.
    if (tokens.size() <= 7) continue;
    const auto unmarked = static_cast<std::size_t>(
        std::count_if(tokens.begin(), tokens.end(), [&](const Token& t) { return !marks.marked(s, t.start); }));
    // At most a third of the tokens may remain, and no more than six: of 12 tokens 4 may be left,
    // but not 5. With none left there is nothing more to remove.
    if (unmarked < 1 || unmarked > 6 || tokens.size() < 3 * unmarked) continue;
    // A clause passes if it is already deleted or if its unmarked tokens appear, unbroken and in
    // order, in one living clause of a later nearby segment. Different clauses may be found in
    // different segments.
    const auto reappears = [&](std::size_t r) {
      if (records[r].deleted) return true;
      for (std::size_t later = s + 1; later < segments.size(); ++later) {
        const SegmentView& L = segments[later];
        if (!same_speaker(S, L) || static_cast<std::int64_t>(L.start_ms) > S.end_ms + NEAR_IN_TIME_MS) continue;
        for (std::size_t q : of_segment[later])
          if (!records[q].deleted && contains_run(records[q].tokens, records[r].tokens)) return true;
      }
      return false;
    };
    if (!std::all_of(of_segment[s].begin(), of_segment[s].end(), reappears)) continue;
    // Marks the entire text, so separators between the clauses go as well and the segment yields a
    // single range.
    marks.mark(s, 0, S.text.size());
    for (std::size_t r : of_segment[s]) records[r].deleted = true;
  }
}

}  // namespace

// The pieces cover the text without gaps. Marks in a row give pieces of punctuation alone: "好。。"
// becomes "好。" and "。".
ClauseSpans split_into_clauses(std::string_view text) {
  ClauseSpans out;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = text::decode_scalar(text, pos);
    bool cut = false;
    switch (c) {
      case U'!':
      case U',':
      case U':':
      case U';':
      case U'?':
      case U'！':
      case U'，':
      case U'：':
      case U'；':
      case U'？':
      case U'。': cut = true; break;
      case U'.': cut = !is_inner_dot(text, at); break;
      default: break;
    }
    if (cut) {
      out.emplace_back(start, pos);
      start = pos;
    }
  }
  // The last piece may lack closing punctuation; an empty text gives no pieces.
  if (start < text.size()) out.emplace_back(start, text.size());
  return out;
}

std::string_view leading_clause(std::string_view text) {
  std::size_t cut = text.size();
  // A mark that is not found gives npos, the largest value, so the minimum leaves the cut at the
  // end of the text.
  for (std::string_view mark : {"，", ",", "。", "！", "!", "？", "?"}) cut = std::min(cut, text.find(mark));
  return text::trim(text.substr(0, cut));
}

// Long clauses of eight or more tokens each are tested for equality and for a cut-off ending,
// short ones for a broken negation. Anything else is undecided.
ClauseDecision classify_clause_repeat(const std::vector<std::string>& earlier, const std::vector<std::string>& later) {
  const std::size_t a = earlier.size();
  const std::size_t b = later.size();
  if (a >= 8 && b >= 8) {
    std::vector<std::string_view> x, y;
    for (const auto& t : earlier)
      if (is_comparable_token(t)) x.push_back(t);
    for (const auto& t : later)
      if (is_comparable_token(t)) y.push_back(t);
    // The token lists may differ in tokens that are not comparable. The one with fewer tokens
    // goes, and on a tie the earlier: 9 against 8 deletes the later, 8 against 8 the earlier.
    if (x == y) return b >= a ? ClauseDecision::DeleteEarlier : ClauseDecision::DeleteLater;
    // Looks for a later clause that repeats the end of the earlier one but stops inside its last
    // word, such as "presen" after "presentation". All its tokens but the last must equal those at
    // the same place in the earlier tail; without this size check that tail would begin before the
    // list.
    if (a >= b) {
      const std::string& a_last = earlier.back();
      const std::string& b_last = later.back();
      const bool heads_equal =
          std::equal(later.begin(), later.end() - 1, earlier.end() - static_cast<std::ptrdiff_t>(b));
      const bool ascii_letters = !a_last.empty() && std::all_of(a_last.begin(), a_last.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
      if (heads_equal && b_last.size() >= 2 && b_last.size() < a_last.size() && ascii_letters &&
          a_last.starts_with(b_last))
        return ClauseDecision::DeleteLater;
    }
  }
  // The earlier clause ends on the same negation it began with, as in 不|能|说|不, and the later one
  // has the same first three tokens and at least two more in total. Since the later then has six
  // or more, n is 3 here.
  if (a >= 4 && a <= 6 && b >= a + 2 && (earlier[0] == "无" || earlier[0] == "不" || earlier[0] == "没") &&
      earlier.back() == earlier[0]) {
    const std::size_t n = std::min<std::size_t>(b, 3);
    if (std::equal(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(n), later.begin()))
      return ClauseDecision::DeleteEarlier;
  }
  return ClauseDecision::Undecided;
}

void detect_similar_segment_retakes(std::vector<TranscriptTextRangeInput>& ranges,
                                    const std::vector<SegmentView>& segments, const SegmentEmbeddings& vectors,
                                    const DuplicateSettings& settings) {
  // Filled on first use, since one segment can be the later partner of many. The vector keeps its
  // size, so the returned references stay valid.
  std::vector<std::optional<std::vector<Token>>> token_cache(segments.size());
  const auto tokens_of = [&](std::size_t i) -> const std::vector<Token>& {
    if (!token_cache[i]) token_cache[i] = tokenize_for_word_matching(segments[i].text);
    return *token_cache[i];
  };
  for (std::size_t e = 0; e < segments.size() && e < vectors.size(); ++e) {
    if (!vectors[e]) continue;
    const SegmentView& E = segments[e];
    struct LongClause {
      ByteSpan span;
      std::vector<Token> tokens;
      bool found = false;
    };
    // Split only once a similar segment turns up, then reused for all further partners.
    std::optional<std::vector<LongClause>> clauses;
    for (std::size_t l = e + 1; l < segments.size(); ++l) {
      const SegmentView& L = segments[l];
      // Stops instead of skipping, so segments are expected in order of their start times.
      if (static_cast<std::int64_t>(L.start_ms) > static_cast<std::int64_t>(E.end_ms) + NEAR_IN_TIME_MS) break;
      // The vector list may be shorter than the segment list or have gaps; such segments are
      // passed over.
      if (!same_speaker(E, L) || l >= vectors.size() || !vectors[l]) continue;
      if (cosine_similarity(*vectors[e], *vectors[l]) < MIN_SIMILARITY) continue;
      if (!clauses) {
        clauses.emplace();
        for (const ByteSpan& span : split_into_clauses(E.text)) {
          auto tokens = tokenize_for_word_matching(E.text.substr(span.first, span.second - span.first));
          if (tokens.size() >= MIN_SIMILAR_CLAUSE_TOKENS) clauses->push_back({span, std::move(tokens)});
        }
      }
      const auto& l_tokens = tokens_of(l);
      const auto starts = telling_starts(L.text, l_tokens);
      for (LongClause& c : *clauses) {
        // A clause is reported once, however many later segments tell it again.
        if (c.found) continue;
        const std::string_view clause = E.text.substr(c.span.first, c.span.second - c.span.first);
        for (std::size_t t : starts) {
          // The second telling must begin with the clause's own first word.
          if (l_tokens[t].text != c.tokens.front().text) continue;
          if (!told_again_after(clause, c.tokens.size(), L.text.substr(l_tokens[t].start), settings)) continue;
          // Set even when the range is then dropped for overlapping an existing one, which ends
          // the search for this clause.
          c.found = true;
          if (auto r = text_range_from_byte_span(E.id, E.text, c.span.first, c.span.second);
              r && !overlaps_range_of(ranges, *r))
            ranges.push_back(std::move(*r));
          break;
        }
      }
    }
  }
}

void detect_text_retakes(std::vector<TranscriptTextRangeInput>& ranges, const std::vector<SegmentView>& segments,
                         const DuplicateSettings& settings) {
  find_restart_runs(ranges, segments);
  Marks marks(segments);
  // Includes the ranges the caller passed in, so words removed by earlier detectors are missing
  // from the clause records built next. That is why the marks must be laid before the records are
  // built.
  for (const auto& r : ranges) marks.lay(r);
  auto records = build_clause_records(segments, marks);
  find_false_starts(records, segments, marks, settings);
  find_neighbour_repeats(records, segments, marks);
  find_segments_told_again(records, segments, marks);
  // Replaces instead of appending, because the marks already contain everything that was laid.
  ranges = marks.ranges();
}

}  // namespace tamrix::editing
