// Transcript pieces for tests: a word with its times (scored or not), a segment from its fields, a
// segment that spans its words, and the texts of segments and words to compare.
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

// A word without a confidence, as the aligner and the services that score nothing give it.
inline WordTimestamp unscored_word(std::string text, double start, double end) {
  return word(std::move(text), start, end, std::nullopt);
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

// The segments' texts, and the words' texts, in order.
inline std::vector<std::string> texts(const std::vector<Segment>& segments) {
  std::vector<std::string> out;
  for (const auto& s : segments) out.push_back(s.text);
  return out;
}
inline std::vector<std::string> word_texts(const std::vector<WordTimestamp>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.word);
  return out;
}

}  // namespace tamrix::transcript::testing
