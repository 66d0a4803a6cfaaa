// From normalised highlights to the rows of the highlight store: the LLM's 0..100 scores become
// the table's 0..1 scale (no rounding; the store clamps once more as it binds), "standalone" fills
// the context score and "shareability" the social score, the visual, novelty and reaction scores
// stay 0, and every row is an "llm" row, selected. The detection task and the agent answer both
// write their highlights through here, so the two paths cannot drift apart.
//
// Pure functions; safe on any thread.
#pragma once

#include <vector>

#include "ai/highlight_records.hpp"
#include "workspace/highlights.hpp"

namespace tamrix::ai {

workspace::HighlightRowValues llm_highlight_to_row(const NormalizedHighlight& highlight);
// One row per highlight, same order.
std::vector<workspace::HighlightRowValues> to_highlight_rows(const std::vector<NormalizedHighlight>& highlights);

}  // namespace tamrix::ai
