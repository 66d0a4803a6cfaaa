// The first detector of smart removal: long pauses, filler words and repeated words or phrases.
//
// Repeats are searched over the whole transcript at once (each segment text followed by a line
// feed), so a stutter that runs across a segment boundary is found: an exact repeat of a phrase of
// up to 128 tokens said two to `maxFrequency` times in a row loses every copy but the last, and a
// clause told a second time with small changes loses its first telling. Reduplicated words (天天,
// 讨论讨论, 高高兴兴) and repeated numbers are never repeats. Fillers are matched per segment as
// whole tokens between separators. The findings of a segment are widened to its timed words by the
// offsets of the settings, merged where they touch, and turned into text ranges.
//
// Thread-safety: pure functions, no state.
#pragma once

#include <string>
#include <vector>

#include "editing/word_matching.hpp"

namespace tamrix::editing {

struct RemovalFindings {
  std::vector<TranscriptTextRangeInput> ranges;
  std::vector<std::string> gap_keys;
};

// A repeat found in the joined text, [start, end) in its bytes.
using RepeatMatch = ByteSpan;

// The repeat matches of the joined text (the repeat search alone).
std::vector<RepeatMatch> find_repeat_matches(std::string_view joined, const std::vector<Token>& tokens,
                                             const DuplicateSettings& settings);

// The filler phrases as token lists, most tokens first (settings order among equals), none empty.
using FillerPhrases = std::vector<std::vector<std::string>>;
FillerPhrases filler_phrases(const FillerSettings& settings);

// The filler matches and the clipped repeat matches of one segment, merged; `segment_span` is where the
// segment's text lies in the joined text.
std::vector<ByteSpan> filler_ranges_for_segment(const SegmentView& segment, ByteSpan segment_span,
                                                const FillerPhrases& phrases, const RemoveWordsSettings& settings,
                                                const std::vector<RepeatMatch>& repeats);
std::optional<ByteSpan> clip_repeat_range_to_segment(RepeatMatch repeat, ByteSpan segment_span,
                                                     const SegmentView& segment, const DuplicateSettings& settings);

// Gap keys of the silences of at least `minDurationMs`: the one before the first segment, then those
// between consecutive segments.
std::vector<std::string> pause_gap_keys(const std::vector<SegmentView>& segments, std::int32_t min_duration_ms);

RemovalFindings detect_repeats_and_fillers(const std::vector<SegmentView>& segments,
                                           const RemoveWordsSettings& settings);

}  // namespace tamrix::editing
