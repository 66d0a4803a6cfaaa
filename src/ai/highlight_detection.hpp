// Highlight detection's view of a transcript and of the model's answer: which segments the model
// (or an outside agent) is shown, what each carries, the payload sent with the system prompt, and
// the reading of the reply text.
//
// A segment with any deleted part is left out whole and its time span becomes an excluded range,
// so no highlight is ever built across deleted material; what is shown is trimmed, and the labels
// that overlap a segment in time (the strongest emotion, every sound event) ride along with it.
// The payload is a generic JSON value, so its members come out in ascending name order, written
// compactly.
//
// Pure functions of their arguments and the message language; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_bridge.hpp"
#include "ai/highlight_records.hpp"
#include "records/transcript.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

// Who the segments are built for: the LLM names unnamed speakers, the agent sees them blank.
enum class HighlightAudience { Llm, Agent };

// One source segment per stored segment, in order: times in seconds, deleted ranges in UTF-16
// code units with a negative offset raised to 0.
std::vector<HighlightSegmentInput> build_highlight_source_segments(
    const std::vector<transcript::StoredTranscriptSegment>& segments, HighlightAudience audience);
// The speaker name, else "SPEAKER_" and the speaker id with at least two digits, else "UNKNOWN".
std::string llm_speaker_label(const transcript::StoredTranscriptSegment& segment);

// True when one deleted range has start < end and starts inside the text (UTF-16 code units).
bool has_valid_utf16_range(const HighlightSegmentInput& segment);
// The spans of the segments that carry deleted text and have valid times, in order.
std::vector<TimeRange> collect_excluded_ranges(const std::vector<HighlightSegmentInput>& segments);
// The segments shown to the model, in order, each with its strongest overlapping emotion and its
// overlapping sound events (labels trimmed, blank ones ignored, confidences clamped to 0..1).
std::vector<EligibleSegment> build_eligible_segments(const std::vector<HighlightSegmentInput>& segments,
                                                     const std::vector<TimedLabel>& emotions,
                                                     const std::vector<TimedLabel>& sound_events);

// The user text {"custom_highlight_rules", "segments", "selection_mode": "high_recall_candidates"};
// "rust.ai_highlights.error.serialize_texts_failed" {error} when it cannot be written.
Result<std::string> build_highlight_request_payload(std::string_view custom_rules,
                                                    const std::vector<EligibleSegment>& segments,
                                                    std::optional<std::string_view> locale);

// The candidates of a reply, in reply order and unchecked; a Markdown code fence around the JSON
// is removed first. "rust.ai_highlights.error.parse_response_failed" {error} when unreadable.
Result<std::vector<LlmHighlight>> parse_highlight_response(std::string_view reply,
                                                           std::optional<std::string_view> locale);

}  // namespace tamrix::ai
