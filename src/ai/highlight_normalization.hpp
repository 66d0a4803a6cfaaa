// Highlight normalisation: the candidates an LLM or an outside agent returns name transcript
// segments by id and carry free-form types, titles and scores; normalisation turns them into
// clean, non-overlapping ranges over whole eligible segments that never cross deleted material.
//
// In order: resolve the segment ids to times (unknown or reversed ids drop the candidate), clamp
// the scores to 0..100, keep the type only when it is one of the fixed list, merge overlapping
// candidates (the earlier one's type, texts and scores win), cut each around the excluded ranges,
// snap every piece to the eligible segments lying wholly inside it (its title becomes their text),
// and join neighbours at most half a second apart unless an excluded range touches the gap. The
// model's own start and end numbers are never used.
//
// Pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ai/agent_bridge.hpp"
#include "ai/highlight_records.hpp"

namespace tamrix::ai {

inline constexpr double HIGHLIGHT_JOIN_GAP_SECONDS = 0.5;

// Each score clamped to 0..100; NaN and infinities become 0.
HighlightScores clamp_highlight_scores(const HighlightScores& scores);
// The trimmed type when it is one of HIGHLIGHT_TYPES exactly, else "other".
std::string_view highlight_type_or_default(std::string_view type);

// Never fails: candidates that cannot be placed are dropped. Sorted by start.
std::vector<NormalizedHighlight> normalize_llm_highlights(const std::vector<LlmHighlight>& candidates,
                                                          const std::vector<EligibleSegment>& segments,
                                                          const std::vector<ExcludedRange>& excluded);

// What is left of `piece` after taking `excluded` out of it: zero, one or two pieces in time order.
std::vector<ExcludedRange> subtract_time_range(const ExcludedRange& piece, const ExcludedRange& excluded);
// `highlight` re-anchored to the segments lying wholly inside `piece`: ids and times of the first
// and last of them, their texts joined by a space as title; nothing when no segment fits.
std::optional<NormalizedHighlight> anchor_highlight_piece(const NormalizedHighlight& highlight,
                                                          const ExcludedRange& piece,
                                                          const std::vector<EligibleSegment>& segments);
// The highlight cut around every excluded range in turn, each remaining piece anchored.
std::vector<NormalizedHighlight> split_highlight_around_exclusions(const NormalizedHighlight& highlight,
                                                                   const std::vector<ExcludedRange>& excluded,
                                                                   const std::vector<EligibleSegment>& segments);

}  // namespace tamrix::ai
