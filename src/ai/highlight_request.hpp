// One AI highlight request: the segments of one chunk are shown to the configured LLM with the
// highlight system prompt, the reply is read and normalised, and the selected highlights come back
// with the reply's token counts. The detection task runs one request per chunk, side by side, and
// merges the results by their index.
//
// A request owns its inputs and stores nothing; it makes exactly one call of the LLM client (which
// does its own retries and time-outs) and fails with the client's text unchanged, or with the
// payload and reply texts of ai/highlight_detection.hpp in the request's locale. Counts and
// timings are logged at info level, prompts and replies at debug level only.
//
// Thread-safety: shares nothing with other requests; run as many at once as wanted.
#pragma once

#include <atomic>

#include "ai/highlight_records.hpp"
#include "ai/llm_client.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

Result<AiHighlightRequestResult> run_ai_highlight_request(const AiHighlightRequest& request,
                                                          const LlmClientLimits& limits = {},
                                                          const std::atomic<bool>* cancel = nullptr);

}  // namespace tamrix::ai
