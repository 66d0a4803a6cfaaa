// The transcript builders of the test library, and words laid out one after the other, for the
// normalisation tests.
#pragma once

#include <string>
#include <vector>

#include "records/transcript_document.hpp"
#include "testing/segments.hpp"

namespace tamrix::normalize::testing {

using transcript::Segment;
using transcript::WordTimestamp;
using transcript::testing::segment;
using transcript::testing::spanning;
using transcript::testing::word;
using transcript::testing::word_texts;

// Words `step` seconds apart, each lasting four fifths of it.
inline std::vector<WordTimestamp> words_of(const std::vector<const char*>& texts, double step = 0.5) {
  std::vector<WordTimestamp> out;
  double t = 0;
  for (const char* x : texts) {
    out.push_back(word(x, t, t + step * 0.8));
    t += step;
  }
  return out;
}

}  // namespace tamrix::normalize::testing
