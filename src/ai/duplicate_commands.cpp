#include "ai/duplicate_commands.hpp"

#include "ai/duplicate_detection.hpp"
#include "settings/logging.hpp"

namespace tamrix::ai {

Result<IdentifyDuplicateSegmentsResult> identify_duplicate_segments(const IdentifyDuplicateSegmentsRequest& request) {
  log::warn("tamrix_lib::commands::ai",
            "AI duplicate detection command entry: segment_count=" + std::to_string(request.segments.size()) +
                " model=" + request.model + " endpoint=" + request.endpoint +
                " use_custom_llm_endpoint=" + (request.use_custom_llm_endpoint.value_or(false) ? "true" : "false"));
  return ai_identify_duplicates(request);
}

}  // namespace tamrix::ai
