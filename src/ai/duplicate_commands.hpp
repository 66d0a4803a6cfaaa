// The duplicate-detection commands: `identify_duplicate_segments` runs the whole detection on the
// segments the interface sends and answers when it ends; the agent commands hand the same work to
// an outside agent through a session file (ai/agent_bridge.hpp) and mark its answer deleted.
#pragma once

#include "ai/duplicate_records.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

Result<IdentifyDuplicateSegmentsResult> identify_duplicate_segments(const IdentifyDuplicateSegmentsRequest& request);

}  // namespace tamrix::ai
