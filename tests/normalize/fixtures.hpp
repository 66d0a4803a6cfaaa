// Small builders for segments and words in the normalisation tests.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::normalize::testing {

using transcript::Segment;
using transcript::WordTimestamp;

inline WordTimestamp W(std::string word, double start, double end, std::optional<float> confidence = 0.9f) {
  return WordTimestamp{std::move(word), start, end, confidence};
}

inline Segment S(std::string text, double start, double end) {
  Segment s;
  s.text = std::move(text);
  s.start = start;
  s.end = end;
  return s;
}

inline Segment S(std::string text, std::vector<WordTimestamp> words) {
  Segment s;
  s.text = std::move(text);
  s.start = words.empty() ? 0 : words.front().start;
  s.end = words.empty() ? 0 : words.back().end;
  s.words = std::move(words);
  return s;
}

// Words one second apart, each half a second long.
inline std::vector<WordTimestamp> words_of(const std::vector<const char*>& texts, double step = 0.5) {
  std::vector<WordTimestamp> out;
  double t = 0;
  for (const char* x : texts) {
    out.push_back(W(x, t, t + step * 0.8));
    t += step;
  }
  return out;
}

inline std::vector<std::string> texts(const std::vector<WordTimestamp>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.word);
  return out;
}

}  // namespace tamrix::normalize::testing
