/*
 * Resolves candidate highlights to segment times, then reshapes them in passes: merge overlaps,
 * cut around exclusions, snap to whole segments, join close neighbours. Each pass builds a new
 * list from the one before, and the merging and joining passes compare an entry only with the last
 * one kept, so both depend on the list being sorted by start. Segments are expected in time order,
 * because first and last are chosen by list position.
 */
#include "ai/highlight_normalization.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "support/text.hpp"

namespace tamrix::ai {
namespace {

// The finite check comes first because std::clamp would let NaN through. 130 becomes 100 and -5
// becomes 0, but infinity becomes 0 rather than 100.
double clamp_score(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 100.0) : 0.0; }

// The later entry's end, and the segment that ends it, when it reaches further; everything else of
// the later entry is dropped.
void absorb(NormalizedHighlight& into, const NormalizedHighlight& later) {
  // An entry nested in the earlier one changes nothing: 10..20 absorbing 12..18 stays 10..20,
  // while absorbing 12..25 gives 10..25. End time and end id move together so that they keep
  // naming the same segment.
  if (later.end > into.end) {
    into.end = later.end;
    into.end_segment_id = later.end_segment_id;
  }
}

// The sort is stable, so of two candidates with the same start the one listed first stays first
// and keeps its type, title, reason and scores in a merge.
void sort_by_start(std::vector<NormalizedHighlight>& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
}

// Both edges count: for a gap of 10.0..10.3, an excluded range of 10.3..12 touches it. Ranges that
// are not finite, start below zero or are empty are ignored.
bool touches_gap(const ExcludedRange& r, double gap_start, double gap_end) {
  const auto [a, b] = r;
  return std::isfinite(a) && std::isfinite(b) && a >= 0 && a < b && b >= gap_start && a <= gap_end;
}

}  // namespace

HighlightScores clamp_highlight_scores(const HighlightScores& s) {
  return {clamp_score(s.content),    clamp_score(s.emotion),      clamp_score(s.audio),
          clamp_score(s.standalone), clamp_score(s.shareability), clamp_score(s.overall)};
}

// The view returned points at a constant, never into the argument, so it stays valid after the
// caller's string is gone.
std::string_view highlight_type_or_default(std::string_view type) {
  const auto trimmed = text::trim(type);
  for (auto known : HIGHLIGHT_TYPES)
    if (trimmed == known) return known;
  return DEFAULT_HIGHLIGHT_TYPE;
}

std::vector<ExcludedRange> subtract_time_range(const ExcludedRange& piece, const ExcludedRange& excluded) {
  const auto [s, e] = piece;
  const auto [x, y] = excluded;
  // Ranges that only share an edge do not overlap, and any comparison with NaN is false, so in
  // both cases the piece comes back whole. Otherwise 0..10 without 3..5 leaves 0..3 and 5..10, and
  // without 0..12 leaves nothing.
  if (!(e > x && s < y)) return {piece};
  std::vector<ExcludedRange> out;
  if (s < x) out.emplace_back(s, x);
  if (e > y) out.emplace_back(y, e);
  return out;
}

std::optional<NormalizedHighlight> anchor_highlight_piece(const NormalizedHighlight& highlight,
                                                          const ExcludedRange& piece,
                                                          const std::vector<EligibleSegment>& segments) {
  // A segment that the piece cuts through does not count: in a piece 0..3, segment 0..2 fits and
  // segment 2..4 is left out.
  const auto inside = [&](const EligibleSegment& s) { return piece.first <= s.start && s.end <= piece.second; };
  const auto first = std::find_if(segments.begin(), segments.end(), inside);
  if (first == segments.end()) return std::nullopt;
  // The forward search has already found a match, so this backward one cannot come up empty; with
  // a single fitting segment both find the same one.
  const auto last = std::find_if(segments.rbegin(), segments.rend(), inside);
  NormalizedHighlight out = highlight;
  out.start_segment_id = first->id;
  out.start = first->start;
  out.end_segment_id = last->id;
  out.end = last->end;
  std::string title;
  for (const auto& s : segments) {
    if (s.start < first->start || s.end > last->end) continue;
    if (!title.empty()) title += ' ';
    title += s.text;
  }
  // Blank segment text gives no title at all rather than an empty one.
  const auto trimmed = text::trim(title);
  out.title = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  return out;
}

std::vector<NormalizedHighlight> split_highlight_around_exclusions(const NormalizedHighlight& highlight,
                                                                   const std::vector<ExcludedRange>& excluded,
                                                                   const std::vector<EligibleSegment>& segments) {
  // Each exclusion is applied to what the earlier ones left: 0..10 cut by 2..3 and then by 6..7
  // ends as 0..2, 3..6 and 7..10.
  std::vector<ExcludedRange> pieces{{highlight.start, highlight.end}};
  for (const auto& range : excluded) {
    std::vector<ExcludedRange> next;
    for (const auto& p : pieces)
      for (const auto& rest : subtract_time_range(p, range)) next.push_back(rest);
    pieces = std::move(next);
  }
  std::vector<NormalizedHighlight> out;
  // Anchoring also runs on a highlight no exclusion touched, so its title is replaced by segment
  // text in that case too.
  for (const auto& p : pieces)
    if (auto anchored = anchor_highlight_piece(highlight, p, segments)) out.push_back(std::move(*anchored));
  return out;
}

std::vector<NormalizedHighlight> normalize_llm_highlights(const std::vector<LlmHighlight>& candidates,
                                                          const std::vector<EligibleSegment>& segments,
                                                          const std::vector<ExcludedRange>& excluded) {
  std::unordered_map<std::int64_t, std::size_t> position;
  // When an id occurs twice, the later segment's position wins.
  for (std::size_t i = 0; i < segments.size(); ++i) position[segments[i].id] = i;

  std::vector<NormalizedHighlight> resolved;
  for (const auto& c : candidates) {
    const auto from = position.find(c.start_segment_id), to = position.find(c.end_segment_id);
    // Order is judged by position in the segment list, not by the id numbers; the same id at both
    // ends is a valid one-segment highlight.
    if (from == position.end() || to == position.end() || to->second < from->second) continue;
    const double start = segments[from->second].start, end = segments[to->second].end;
    if (!std::isfinite(start) || start < 0 || !std::isfinite(end) || !(end > start)) continue;
    const auto reason = text::trim(c.reason);
    const auto title = text::trim(c.title);
    resolved.push_back({c.start_segment_id, c.end_segment_id, start, end,
                        std::string(highlight_type_or_default(c.type)),
                        title.empty() ? std::nullopt : std::optional<std::string>(title),
                        reason.empty() ? std::string(DEFAULT_HIGHLIGHT_REASON) : std::string(reason),
                        clamp_highlight_scores(c.scores)});
  }
  sort_by_start(resolved);

  std::vector<NormalizedHighlight> merged;
  for (auto& h : resolved) {
    // The comparison is strict, so a candidate starting exactly where the last one ends stays
    // separate here and is left to the joining pass, which also looks at the exclusions.
    if (!merged.empty() && merged.back().end > h.start) absorb(merged.back(), h);
    else merged.push_back(std::move(h));
  }

  std::vector<NormalizedHighlight> snapped;
  for (const auto& h : merged)
    for (auto& piece : split_highlight_around_exclusions(h, excluded, segments)) snapped.push_back(std::move(piece));
  sort_by_start(snapped);

  std::vector<NormalizedHighlight> joined;
  for (auto& h : snapped) {
    if (joined.empty()) {
      joined.push_back(std::move(h));
      continue;
    }
    auto& last = joined.back();
    // The reference into the list is last used before the push_back below, which may move the
    // elements.
    const bool split_by_deletion = std::any_of(
        excluded.begin(), excluded.end(), [&](const ExcludedRange& r) { return touches_gap(r, last.end, h.start); });
    // With no exclusion at the gap, 10.0 to 10.4 is joined and 10.0 to 10.6 is not.
    if (!split_by_deletion && h.start - last.end <= HIGHLIGHT_JOIN_GAP_SECONDS) absorb(last, h);
    else joined.push_back(std::move(h));
  }
  return joined;
}

}  // namespace tamrix::ai
