// Re-segmentation at CTC break points: a segment too long for one subtitle line is cut where the aligned
// words leave the best break, scored from the pause between words, the punctuation closing the left side,
// language-specific words on either side and how long the left piece has grown. Chinese text is never cut
// here. A cut must keep the text: when the pieces, without white space, do not spell the segment's text,
// the segment stays whole. With ZENTIK_CTC_BREAK_DEBUG set (to anything but "0") every decision is printed
// to standard error as a JSON line. Pure apart from that output; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "asr/speech_utils.hpp"

namespace tamrix::asr {

struct CtcBreakProfile {
  std::array<double, 4> gap_ms;       // t1..t4
  std::array<double, 3> duration_ms;  // d1..d3
  std::array<std::size_t, 3> length;  // l1..l3
  std::size_t min_side_length = 0;
  std::size_t window_back = 0;
  std::size_t window_forward = 0;
};

struct CtcBreakConfig {
  std::array<CtcBreakProfile, 3> profiles;  // English, Japanese, other
  double min_piece_ms = 700.0;
  bool enabled = true;
  bool punctuation_scoring = true;
  bool linguistic_scoring = true;
  bool debug = false;
};

// Built afresh, reading the environment each time.
CtcBreakConfig default_ctc_break_config();

struct CtcBreakUnit {
  std::string text;
  std::size_t first_word = 0;
  std::size_t end_word = 0;  // exclusive
  double start = 0;
  double end = 0;
};

struct CtcBreakCandidate {
  std::size_t cut = 0;  // after this unit
  double gap_ms = 0;
  double gap_score = 0;
  double punctuation_score = 0;
  double linguistic_score = 0;
  double length_pressure = 0;
  double penalty = 0;
  double total = 0;
};

std::string normalize_word_for_break(std::string_view text);
std::vector<CtcBreakUnit> ctc_break_units(const std::vector<WordTimestamp>& words);
bool needs_ctc_split(const std::vector<CtcBreakUnit>& units, std::size_t from, std::size_t to, int profile_index,
                     const CtcBreakProfile& profile);
bool ctc_break_allowed(const std::vector<CtcBreakUnit>& units, std::size_t w, std::size_t i, int profile_index,
                       const CtcBreakConfig& config);
CtcBreakCandidate score_ctc_break(const std::vector<CtcBreakUnit>& units, const std::vector<WordTimestamp>& words,
                                  std::size_t w, std::size_t i, int profile_index, const CtcBreakConfig& config);

// The segment itself when no cut is made; never an empty list.
std::vector<Segment> resegment_at_ctc_breaks(const Segment& segment, std::string_view language);

}  // namespace tamrix::asr
