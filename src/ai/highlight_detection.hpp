// Highlight detection's exchange with the model: the payload sent with the system prompt (the
// eligible segments of ai/agent_bridge.hpp with the user's rules) and the reading of the reply.
//
// The payload is a generic JSON value, so its members come out in ascending name order, written
// compactly. The reply is read exactly, after a Markdown code fence around it is removed: nothing
// is repaired or clamped here (ai/highlight_normalization.hpp checks the candidates).
//
// Pure functions of their arguments and the message language; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_bridge.hpp"
#include "ai/highlight_records.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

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
