// Records of highlight detection besides the segments and labels of ai/agent_bridge.hpp: what it
// hands back after normalisation, and one AI highlight request with its result.
//
// Times are seconds (floating point); scores of a normalised highlight are on the model's 0..100
// scale, the stored rows divide them by 100 (ai/highlight_rows.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_bridge.hpp"
#include "ai/exchange_records.hpp"
#include "records/fields.hpp"

namespace tamrix::ai {

// The highlight types the model may name, in the prompt's order; anything else becomes "other".
inline constexpr std::string_view HIGHLIGHT_TYPES[] = {
    "key_point", "insight", "quote",    "controversial_opinion", "argument", "story_climax", "reveal",
    "emotional", "funny",   "surprise", "achievement",           "failure",  "reaction",     "educational",
    "other",
};
inline constexpr std::string_view DEFAULT_HIGHLIGHT_TYPE = "other";
inline constexpr std::string_view DEFAULT_HIGHLIGHT_REASON = "llm_highlight";

// One clean highlight range over whole eligible segments.
struct NormalizedHighlight {
  std::int64_t start_segment_id = 0;
  std::int64_t end_segment_id = 0;
  double start = 0;
  double end = 0;
  std::string highlight_type;
  std::optional<std::string> title;
  std::string reason;
  HighlightScores scores;
  bool operator==(const NormalizedHighlight&) const = default;
};

// One request of AI highlight detection: the segments of one chunk with the settings of the run.
struct AiHighlightRequest {
  std::size_t index = 0;  // handed back unchanged, so the caller can order results
  std::vector<ExcludedRange> excluded_ranges;
  std::string custom_highlight_rules;
  std::vector<EligibleSegment> segments;
  std::string endpoint;
  std::string api_key;  // the supplier key, or the user's token when the key is blank
  std::string model;
  std::optional<std::string> auth_token;
  std::optional<std::string> locale;
  std::optional<bool> thinking;
};

struct AiHighlightRequestResult {
  std::size_t index = 0;
  std::vector<NormalizedHighlight> highlights;
  std::uint32_t total_tokens = 0;
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
};

}  // namespace tamrix::ai

template <>
struct tamrix::records::Fields<tamrix::ai::NormalizedHighlight> {
  using T = tamrix::ai::NormalizedHighlight;
  static constexpr std::string_view name = "NormalizedHighlight";
  static constexpr auto list = std::tuple{
      field("start_segment_id", &T::start_segment_id),
      field("end_segment_id", &T::end_segment_id),
      field("start", &T::start),
      field("end", &T::end),
      field("highlight_type", &T::highlight_type),
      field("title", &T::title),
      field("reason", &T::reason),
      field("scores", &T::scores),
  };
};
