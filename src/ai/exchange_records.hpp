// Records read from what an LLM or an outside agent hands back: a highlight with its scores (the
// elements of an agent's "highlight_result" and of an LLM highlight answer) and one proposed
// correction (the elements of an AI correction answer's "corrections"). The readers only carry the
// values: no trimming, no list of kinds, no score range; the features normalise them after reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::ai {

struct HighlightScores {
  double content = 0;
  double emotion = 0;
  double audio = 0;
  double standalone = 0;
  double shareability = 0;
  double overall = 0;
  bool operator==(const HighlightScores&) const = default;
};

struct LlmHighlight {
  std::int64_t start_segment_id = 0;
  std::int64_t end_segment_id = 0;
  double start = 0;
  double end = 0;
  std::string type = "other";
  std::string title;
  std::string reason;
  HighlightScores scores;
  bool operator==(const LlmHighlight&) const = default;
};

// A whole highlight answer of an LLM.
struct LlmHighlightResponse {
  std::vector<LlmHighlight> highlights;
  bool operator==(const LlmHighlightResponse&) const = default;
};

struct ManuscriptChange {
  std::uint64_t segment_id = 0;
  std::string wrong;
  std::string correct;
  bool operator==(const ManuscriptChange&) const = default;
};

}  // namespace tamrix::ai

template <>
struct tamrix::records::Fields<tamrix::ai::HighlightScores> {
  using T = tamrix::ai::HighlightScores;
  static constexpr std::string_view name = "HighlightScores";
  static constexpr auto list = std::tuple{
      field("content", &T::content, defaulted),
      field("emotion", &T::emotion, defaulted),
      field("audio", &T::audio, defaulted),
      field("standalone", &T::standalone, defaulted),
      field("shareability", &T::shareability, defaulted),
      field("overall", &T::overall, defaulted),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::LlmHighlight> {
  using T = tamrix::ai::LlmHighlight;
  static constexpr std::string_view name = "LlmHighlight";
  static constexpr auto list = std::tuple{
      field("start_segment_id", &T::start_segment_id),
      field("end_segment_id", &T::end_segment_id),
      field("start", &T::start, defaulted),
      field("end", &T::end, defaulted),
      field("type", &T::type, defaulted),
      field("title", &T::title, defaulted),
      field("reason", &T::reason, defaulted),
      field("scores", &T::scores, defaulted),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::LlmHighlightResponse> {
  using T = tamrix::ai::LlmHighlightResponse;
  static constexpr std::string_view name = "LlmHighlightResponse";
  static constexpr auto list = std::tuple{field("highlights", &T::highlights, defaulted)};
};

template <>
struct tamrix::records::Fields<tamrix::ai::ManuscriptChange> {
  using T = tamrix::ai::ManuscriptChange;
  static constexpr std::string_view name = "ManuscriptChange";
  static constexpr auto list = std::tuple{
      field("segment_id", &T::segment_id),
      field("wrong", &T::wrong),
      field("correct", &T::correct),
  };
};
