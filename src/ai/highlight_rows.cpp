/*
 * Maps normalised highlights to store rows one by one, with no filtering or reordering, so an
 * empty list gives no rows.
 */
#include "ai/highlight_rows.hpp"

namespace tamrix::ai {

workspace::HighlightRowValues llm_highlight_to_row(const NormalizedHighlight& h) {
  workspace::HighlightRowValues row;
  row.start_time = h.start;
  row.end_time = h.end;
  // The scores are divided as floating point, so 85 becomes 0.85. Values within 0..1 rely on the
  // highlight having been normalised first, since nothing is clamped here.
  row.score = h.scores.overall / 100.0;
  row.highlight_type = h.highlight_type;
  row.title = h.title;
  row.reason = h.reason;
  row.content_score = h.scores.content / 100.0;
  row.emotion_score = h.scores.emotion / 100.0;
  row.audio_score = h.scores.audio / 100.0;
  row.context_score = h.scores.standalone / 100.0;
  row.social_score = h.scores.shareability / 100.0;
  return row;
}

std::vector<workspace::HighlightRowValues> to_highlight_rows(const std::vector<NormalizedHighlight>& highlights) {
  std::vector<workspace::HighlightRowValues> rows;
  rows.reserve(highlights.size());
  for (const auto& h : highlights) rows.push_back(llm_highlight_to_row(h));
  return rows;
}

}  // namespace tamrix::ai
