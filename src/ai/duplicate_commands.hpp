// The duplicate-detection commands: `identify_duplicate_segments` runs the whole detection on the
// segments the interface sends and answers when it ends; the agent commands hand the same work to
// an outside agent through a session file (ai/agent_session_file.hpp) and mark its checked answer
// deleted in the media file's transcript.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/duplicate_records.hpp"
#include "records/event_sink.hpp"
#include "records/transcript.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

Result<IdentifyDuplicateSegmentsResult> identify_duplicate_segments(const IdentifyDuplicateSegmentsRequest& request);

// Checks the agent's answer against its session, marks the ranges deleted (new rows take the
// default removal type; a range already marked keeps its own), removes the session and emits
// "ai-duplicate-detection-completed". The first failure leaves the session registered.
Result<std::uint32_t> apply_agent_duplicates(records::EventSink& sink, const std::string& file_path,
                                             const std::string& result_content);

}  // namespace tamrix::ai
