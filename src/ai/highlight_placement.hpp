// Placing a highlight that arrives as a time range: a highlight that carries a usable range of
// its text is placed by that range; one that does not is placed by time, on the transcript
// candidates it overlaps.
//
// Placement by time picks, among the scored candidates that overlap the highlight and have text,
// the best-scoring one (the later one on a tie) for the matched text and score, and carries along
// every entry of a second candidate list that overlaps it (the context the caller wants shown with
// the highlight, for example the transcript rows under it). The second list never decides the
// match: with no scored candidate overlapping, the highlight has no matched text and score 0, and
// still carries its context.
//
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamrix::ai {

// A highlight with the text range data attached to it; ranges in UTF-16 code units of `text`.
struct TimeHighlight {
  std::string title;
  std::string reason;
  std::string text;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> text_ranges;
  double start = 0;
  double end = 0;
};

// A transcript candidate: a timed text with a score on 0..1.
struct TimedCandidate {
  double start = 0;
  double end = 0;
  std::string text;
  double score = 0;
  bool operator==(const TimedCandidate&) const = default;
};

struct PlacedHighlight {
  std::string title;
  std::string reason;
  std::string text;
  double start = 0;
  double end = 0;
  std::optional<std::string> matched_text;
  double matched_score = 0;  // clamped to 0..1, 0 when not finite
  std::vector<TimedCandidate> context;
  bool operator==(const PlacedHighlight&) const = default;
};

bool is_placeable_highlight(const TimeHighlight& highlight);
// They overlap in time (strictly) and the candidate's text is not blank.
bool overlaps_highlight(const TimeHighlight& highlight, const TimedCandidate& candidate);
// Nothing for a highlight with a usable text range, a blank text or invalid times.
std::optional<PlacedHighlight> place_time_highlight(const TimeHighlight& highlight,
                                                    const std::vector<TimedCandidate>& scored,
                                                    const std::vector<TimedCandidate>& context);

}  // namespace tamrix::ai
