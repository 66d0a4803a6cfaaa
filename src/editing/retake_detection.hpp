// Retakes: a speaker who restarts a sentence leaves false starts and second tellings spread over
// several segments. Two detectors look for them after the repeat and filler detector and add to its
// ranges; only segments of one speaker that lie close in time (15 s) are ever compared.
//
// The similar-segment detector needs the subtitle vectors of the segments: for two segments whose
// vectors are close (cosine at least 0.78), a long clause of the earlier one that the later one
// tells again is a retake. The text detector needs the text alone and works in four stages:
//   1. runs of three or more segments opening with the same clause: the shorter tellings that are
//      close prefixes of a longer one (same numbers and negations) go whole;
//   2. a clause whose tokens open a longer clause nearby (a false start), or that breaks off on a
//      dangling particle and is told again;
//   3. neighbouring clauses that repeat each other (the shorter one, or the one that stops short);
//   4. a mostly removed segment whose remaining clauses all reappear in a later one.
// It works on per-byte marks of every segment text, so all ranges of a segment that overlap or
// touch come out merged as one.
//
// Thread-safety: pure functions, no state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editing/word_matching.hpp"

namespace tamrix::editing {

using ClauseSpans = std::vector<ByteSpan>;
// Cut after ! , . : ; ? ！ ， ： ； ？ 。 (not after a dot inside a number), each piece keeping its
// punctuation.
ClauseSpans split_into_clauses(std::string_view text);
// The text before the first of ， , 。 ！ ! ？ ?, trimmed.
std::string_view leading_clause(std::string_view text);

enum class ClauseDecision { DeleteEarlier = 1, DeleteLater = 0, Undecided = 2 };
ClauseDecision classify_clause_repeat(const std::vector<std::string>& earlier, const std::vector<std::string>& later);

// `vectors[i]` is the subtitle vector of segments[i], when it has one.
using SegmentEmbeddings = std::vector<std::optional<std::vector<float>>>;
void detect_similar_segment_retakes(std::vector<TranscriptTextRangeInput>& ranges,
                                    const std::vector<SegmentView>& segments, const SegmentEmbeddings& vectors,
                                    const DuplicateSettings& settings);
// Adds its findings, then replaces the list by all ranges merged per segment, in segment order.
void detect_text_retakes(std::vector<TranscriptTextRangeInput>& ranges, const std::vector<SegmentView>& segments,
                         const DuplicateSettings& settings);

}  // namespace tamrix::editing
