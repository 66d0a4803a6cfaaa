// Applying an outside agent's highlight answer to the video of its session
// (ai/agent_bridge.hpp, ai/agent_session_file.hpp).
//
// The answer must name the session, its transcript must still offer exactly the segments of the
// session file (otherwise the agent worked on text that has changed since), and every candidate
// must run from an offered segment to the same or a later one; only then are the candidates
// normalised and the video's AI highlight rows replaced, in one transaction. The first failure
// leaves the session registered and the database untouched, so the agent can correct its answer.
//
// Thread-safety: the registry lock is taken only for look-ups and the removal, never across
// database or file work; a session cancelled meanwhile is found missing before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/agent_bridge.hpp"
#include "ai/exchange_records.hpp"
#include "ai/highlight_normalization.hpp"
#include "records/event_sink.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

// The answer's "highlight_result" items; nothing when the slot is missing or null. Failures:
// "rust.agent_bridge.error" with "session_id" (not this session's answer), with
// "highlight_result" (not a list), or with the reader's message.
Result<std::optional<std::vector<LlmHighlight>>> read_agent_highlight_result(const nlohmann::json& answer,
                                                                             const std::string& session_id);

// Every candidate's segments offered, the end not before the start ("rust.agent_highlights.
// invalid_result" otherwise); then the normalised highlights.
Result<std::vector<NormalizedHighlight>> validate_agent_highlights(const std::vector<LlmHighlight>& candidates,
                                                                   const std::vector<EligibleSegment>& eligible,
                                                                   const std::vector<ExcludedRange>& excluded);

// Command: the number of highlight rows written; emits "agent-highlights-result".
Result<std::uint32_t> apply_agent_highlights(records::EventSink& sink, const std::string& file_path,
                                             const std::string& result_content);

}  // namespace tamrix::ai
