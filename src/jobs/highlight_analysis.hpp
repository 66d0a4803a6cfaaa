// Highlight analysis: the transcript of one video, with the emotions of its voice-activity ranges
// and its sound events, becomes a list of scored highlight candidates by asking the configured LLM
// in chunks of 50 segments.
//
// Only the segments the model may refer to travel (no deleted text, a non-blank text, usable
// times); the spans of the segments left out for deleted text go along as excluded ranges, so no
// highlight is ever built over deleted material. At most three chunk requests are in flight; the
// chunks' highlights are merged in chunk order and then sorted by start (stable), so the result
// does not depend on which chunk finished first. Unless the caller uses its own LLM endpoint the
// run is reported to the maker's service as an AI task (ai/ai_task.hpp), ended exactly once.
//
// The first failing chunk, in finishing order, decides the run's failure; the other requests are
// cancelled and joined before the call returns, and no partial result is handed back.
//
// Thread-safety: a run shares nothing with other runs; the progress callback is called on the
// caller's thread, once per finished chunk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/agent_bridge.hpp"
#include "ai/highlight_records.hpp"
#include "ai/llm_client.hpp"
#include "support/result.hpp"
#include "workspace/sound_events.hpp"
#include "workspace/vads.hpp"

namespace tamrix::jobs {

inline constexpr std::size_t HIGHLIGHT_CHUNK_SEGMENTS = 50;
inline constexpr std::size_t HIGHLIGHT_CHUNKS_IN_FLIGHT = 3;
inline constexpr std::string_view HIGHLIGHT_TASK_TYPE = "identify_highlights";

struct HighlightDetectionRequest {
  std::vector<ai::ExcludedRange> excluded_ranges;
  std::string custom_rules;
  std::vector<ai::EligibleSegment> segments;
  std::string endpoint;
  std::string api_key;
  std::string model;
  std::optional<std::string> auth_token;
  std::optional<std::string> task_type;
  std::optional<std::string> locale;
  bool use_custom_llm_endpoint = false;
  bool thinking = false;
};

struct HighlightAnalysisResult {
  std::vector<ai::NormalizedHighlight> highlights;
  std::uint32_t chunk_count = 0;
  std::uint32_t tokens = 0;
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
};

using HighlightProgress = std::function<void(std::uint32_t completed, std::uint32_t total)>;

// The voice-activity ranges with an emotion: the emotion confidence, else the speech confidence,
// else 0.
std::vector<ai::TimedLabel> vad_emotion_annotations(const std::vector<workspace::VadWire>& vads);
std::vector<ai::TimedLabel> sound_event_annotations(const std::vector<workspace::SoundEventRow>& events);

Result<HighlightAnalysisResult> ai_identify_highlights(const HighlightDetectionRequest& request,
                                                       const HighlightProgress& progress = {},
                                                       const ai::LlmClientLimits& limits = {});

}  // namespace tamrix::jobs
