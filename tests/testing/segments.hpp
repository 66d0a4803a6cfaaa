// Transcript pieces for tests: a word with its times, a segment from its fields, and a segment that
// spans its words.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::transcript::testing {

inline WordTimestamp word(std::string text, double start, double end, std::optional<float> confidence = 0.9f) {
  return {std::move(text), start, end, confidence};
}

inline Segment segment(std::optional<std::string> speaker, double start, double end, std::string text,
                       std::optional<std::vector<WordTimestamp>> words = std::nullopt) {
  return {std::move(speaker), start, end, std::move(text), std::move(words)};
}

// From the first word's start to the last word's end (0 to 0 without words); with no text, the words'
// texts joined as they are.
inline Segment spanning(std::vector<WordTimestamp> words, std::string text = "",
                        std::optional<std::string> speaker = std::nullopt) {
  if (text.empty())
    for (const auto& w : words) text += w.word;
  const double start = words.empty() ? 0 : words.front().start;
  const double end = words.empty() ? 0 : words.back().end;
  return segment(std::move(speaker), start, end, std::move(text), std::move(words));
}

}  // namespace tamrix::transcript::testing
