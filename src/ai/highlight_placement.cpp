/*
 * Matches a highlight to timed transcript candidates when it has no usable text range. The
 * highlight's own text and times are checked first, then one pass over the scored list picks the
 * match and a second pass gathers the context, both using the same overlap test.
 */
#include "ai/highlight_placement.hpp"

#include <algorithm>
#include <cmath>

#include "ai/agent_bridge.hpp"
#include "support/text.hpp"

namespace tamrix::ai {
namespace {

double unit_score(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

bool valid_times(double start, double end) {
  return std::isfinite(start) && std::isfinite(end) && start >= 0 && start < end;
}

}  // namespace

bool is_placeable_highlight(const TimeHighlight& h) {
  return has_valid_utf16_range(h.text, h.text_ranges) && valid_times(h.start, h.end);
}

bool overlaps_highlight(const TimeHighlight& h, const TimedCandidate& c) {
  // Candidates that only touch do not overlap: 5..8 and 8..9 share no time.
  return h.end > c.start && c.end > h.start && !text::trim(c.text).empty();
}

std::optional<PlacedHighlight> place_time_highlight(const TimeHighlight& h, const std::vector<TimedCandidate>& scored,
                                                    const std::vector<TimedCandidate>& context) {
  // A usable text range rules out placement by time even when the times are invalid, so such a
  // highlight is refused both here and by is_placeable_highlight.
  if (has_valid_utf16_range(h.text, h.text_ranges)) return std::nullopt;
  const auto text = text::trim(h.text);
  if (text.empty() || !valid_times(h.start, h.end)) return std::nullopt;
  PlacedHighlight out{std::string(text::trim(h.title)),
                      std::string(text::trim(h.reason)),
                      std::string(text),
                      h.start,
                      h.end,
                      std::nullopt,
                      0,
                      {}};
  // Scores are compared after clamping, so 1.4 and 1.0 tie and the later one wins, and NaN ranks
  // as 0. The pointer refers into the scored list, which does not change during the search.
  const TimedCandidate* best = nullptr;
  for (const auto& c : scored)
    if (overlaps_highlight(h, c) && (best == nullptr || unit_score(c.score) >= unit_score(best->score))) best = &c;
  if (best != nullptr) {
    out.matched_text = best->text;
    out.matched_score = unit_score(best->score);
  }
  for (const auto& c : context)
    if (overlaps_highlight(h, c)) out.context.push_back(c);
  return out;
}

}  // namespace tamrix::ai
