// Carrying the user's marks (deleted and highlighted text ranges) from segments that are being
// replaced onto the segments that replace them: a re-save of a transcript, a split, a merge.
//
// A mark is found again by its text: the piece of the old segment's text at its offsets (or its
// stored text when the offsets no longer fit). Among the new segments whose time overlaps the old
// segment (all of them when none does), every occurrence of that text is a candidate, and the one
// whose estimated time (the text spread evenly over the segment's time) is nearest to where the
// mark was wins. A mark whose text was cut in two by a split is placed as its two halves.
//
// Thread-safety: no state; the writers run on the caller's connection, inside its transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "records/transcript.hpp"
#include "support/result.hpp"

namespace tamrix::transcript {

// A segment as it is (or will be) stored: id, times and text.
struct SegmentSpan {
  std::int64_t id = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
};

// Where the mark goes (one range, two for a mark cut by a split, none when its text is gone).
std::vector<TranscriptTextRangeInput> place_mark(const TranscriptTextRangeRecord& mark, const SegmentSpan& old,
                                                 const std::vector<SegmentSpan>& candidates);

// The marks of the given segments, with the segments, before they are replaced.
struct MarksToCarry {
  std::vector<SegmentSpan> segments;
  std::vector<TranscriptTextRangeRecord> deleted;
  std::vector<TranscriptTextRangeRecord> highlighted;
};
Result<MarksToCarry> load_marks_to_carry(db::Connection& conn, std::int64_t transcript_id,
                                         std::vector<SegmentSpan> segments);

struct UnplacedMarks {
  std::vector<TranscriptTextRangeRecord> deleted;
  std::vector<TranscriptTextRangeRecord> highlighted;
};
// Writes each mark onto the new segments (a deleted range keeps its removal type); the marks that
// found no place are returned. The old rows must be gone already (replaced segments take theirs
// with them).
Result<UnplacedMarks> carry_marks(db::Connection& conn, std::int64_t transcript_id, const MarksToCarry& marks,
                                  const std::vector<SegmentSpan>& onto);

// Deleted gap keys name segments by id ("start-<first>", "<id>-<next id>"), and a re-save gives the
// segments new ids: each key is moved to the pair of new segments around the same silence (for
// "start-", the new first segment). Keys of another form are left as they are; keys whose silence
// no longer lies between two segments are returned.
Result<std::vector<std::string>> carry_gap_keys(db::Connection& conn, std::int64_t transcript_id,
                                                const std::vector<SegmentSpan>& old_segments,
                                                const std::vector<SegmentSpan>& new_segments);

}  // namespace tamrix::transcript
