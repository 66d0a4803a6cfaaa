// AI duplicate detection: finds stutters, false starts, retakes and repeated passages in transcript
// segments with an LLM and returns, per segment, the text ranges to cut.
//
// A run cuts the segments into sentence pieces, groups them into overlapping chunks within a
// character budget, and sends every chunk as a request of its own: at most three at a time, each
// cut off after 120 seconds. Each chunk request reads and repairs the model's answer and turns it
// into segment ranges; the run merges the chunks in chunk order (so the result does not depend on
// which finished first), drops repeated ranges and saturates the token sums. Unless the caller uses
// its own LLM endpoint the run is reported to the maker's service as an AI task (ai/ai_task.hpp).
//
// The first failing chunk, in finishing order, decides the run's failure; the other chunk requests
// are cancelled and joined before the run returns, so nothing outlives it. Prompts, transcripts and
// replies are logged at debug level only; warning and info lines carry counts and sizes.
//
// Thread-safety: a run shares nothing with other runs; its chunk requests share the request
// read-only. The progress callback is called from the run's own thread, once per finished chunk.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "ai/duplicate_records.hpp"
#include "ai/llm_client.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

inline constexpr std::size_t DUPLICATE_CHUNKS_IN_FLIGHT = 3;

struct DuplicateDetectionLimits {
  std::chrono::milliseconds chunk_time_limit{120'000};
  LlmClientLimits llm;
};

using DuplicateProgress = std::function<void(std::uint32_t completed, std::uint32_t total)>;

Result<IdentifyDuplicateSegmentsResult> ai_identify_duplicates(const IdentifyDuplicateSegmentsRequest& request,
                                                               const DuplicateProgress& progress = {},
                                                               const DuplicateDetectionLimits& limits = {});

// One chunk request: prompts, the LLM call, the reading of its answer and the segment ranges.
Result<DuplicateChunkOutput> run_duplicate_chunk(const DuplicateChunk& chunk,
                                                 const IdentifyDuplicateSegmentsRequest& request,
                                                 const LlmClientLimits& limits = {},
                                                 const std::atomic<bool>* cancel = nullptr);

// The system and user prompts of one chunk request.
std::string build_duplicate_system_prompt(const IdentifyDuplicateSegmentsRequest& request);
Result<std::string> build_duplicate_user_prompt(const DuplicateChunk& chunk,
                                                const IdentifyDuplicateSegmentsRequest& request);

// The segments of a result as the AI task's closing report carries them.
nlohmann::json duplicate_report_segments(const IdentifyDuplicateSegmentsResult& result);

}  // namespace tamrix::ai
