// Transcript marks store: the marks a transcript carries, in four tables of a workspace database:
// deleted text ranges, highlighted text ranges, deleted gaps between segments, and the timeline
// times of the marked regions.
//
// Text ranges are keyed by (transcript, segment, start offset, end offset), offsets in UTF-16 code
// units of the segment's text, never interpreted here. Every writer runs in one transaction and
// ends by moving the transcript's updated_at to the call's time (so a marked transcript stays the
// newest of its media file); a failure anywhere drops the whole call. An empty input writes
// nothing and leaves updated_at alone. The two text-range tables are named by MarkTable, a closed
// set: no table name ever comes from outside.
//
// Thread-safety: no state; each call uses the connection its caller opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "records/fields.hpp"
#include "records/transcript.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

using transcript::TranscriptTextRangeInput;
using transcript::TranscriptTextRangeRecord;

// The time span of one marked region on the media timeline.
struct TranscriptTimelineRegionTime {
  std::string region_type;  // "deleted" or "highlighted"
  std::string region_id;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
};

enum class MarkTable { DeletedTextRanges, HighlightedTextRanges };
std::string_view mark_table_name(MarkTable table);

inline constexpr std::string_view REMOVAL_TYPE_MANUAL = "manual";
inline constexpr std::string_view REMOVAL_TYPE_DUPLICATE = "duplicate";
inline constexpr std::string_view REMOVAL_TYPE_FILLER = "filler";

// Refuses an unknown type, a blank id, a negative start or an empty span, and two regions of the
// same type that overlap; regions of different types may overlap. Regions that touch are fine.
Status check_timeline_regions(const std::vector<TranscriptTimelineRegionTime>& regions);
// The translated "rust.transcript_marks.error.<suffix>" with the database error as {{error}}.
std::string transcript_marks_error(std::string_view suffix, std::string_view error);

// The transcript's ranges by segment id, start offset, end offset and id (only that segment's when
// one is named).
Result<std::vector<TranscriptTextRangeRecord>> load_transcript_marks(db::Connection& conn, MarkTable table,
                                                                     std::int64_t transcript_id,
                                                                     std::optional<std::int64_t> segment_id = {});
// The failure texts of the transaction that insert_transcript_marks (deleting false) and
// delete_transcript_marks (deleting true) open, for a caller that opens it around them instead.
std::string mark_transaction_open_failure(MarkTable table, std::string_view error);
std::string mark_transaction_commit_failure(MarkTable table, bool deleting, std::string_view error);
// Marks the ranges (a stored range keeps its id, created_at and removal type; its text is replaced).
Status insert_transcript_marks(db::Connection& conn, MarkTable table, std::int64_t transcript_id,
                               const std::vector<TranscriptTextRangeInput>& ranges);
// Removes the rows matching each range exactly; a range that is not stored is not a failure.
Status delete_transcript_marks(db::Connection& conn, MarkTable table, std::int64_t transcript_id,
                               const std::vector<TranscriptTextRangeInput>& ranges);
// Marks deleted ranges with one removal type, which replaces a stored range's type.
Status insert_deleted_text_ranges(db::Connection& conn, std::int64_t transcript_id,
                                  const std::vector<TranscriptTextRangeInput>& ranges, std::string_view removal_type);
// Removes the segment's deleted and highlighted text ranges (their caller moves them elsewhere).
Status delete_segment_text_ranges(db::Connection& conn, std::int64_t transcript_id, std::int64_t segment_id);
// Gap keys in the order they were first marked.
Result<std::vector<std::string>> load_deleted_gap_keys(db::Connection& conn, std::int64_t transcript_id);
Status insert_deleted_gaps(db::Connection& conn, std::int64_t transcript_id, const std::vector<std::string>& gap_keys);
// Removes the gap keys (a key that is not stored is not a failure).
Status delete_deleted_gaps(db::Connection& conn, std::int64_t transcript_id, const std::vector<std::string>& gap_keys);
// Replaces every region time of the transcript; the caller has checked them (check_timeline_regions).
Status replace_timeline_region_times(db::Connection& conn, std::int64_t transcript_id,
                                     const std::vector<TranscriptTimelineRegionTime>& regions);
// Every "deleted" region first, each type by start, end, then region id.
Result<std::vector<TranscriptTimelineRegionTime>> load_timeline_region_times(db::Connection& conn,
                                                                             std::int64_t transcript_id);
// Run inside the writer's transaction; a transcript id without a row is not a failure.
Status touch_transcript_updated_at(db::Connection& conn, std::int64_t transcript_id, std::int64_t now_seconds);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::TranscriptTimelineRegionTime> {
  using T = tamrix::workspace::TranscriptTimelineRegionTime;
  static constexpr std::string_view name = "TranscriptTimelineRegionTime";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/transcript_marks.hpp");
  static constexpr auto list = std::tuple{
      field("regionType", &T::region_type),
      field("regionId", &T::region_id),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
  };
};

// The two text-range tables share one row form; the family name stands for either in failure texts.
template <>
struct tamrix::db::Rows<tamrix::transcript::TranscriptTextRangeRecord> {
  static constexpr std::string_view label = "transcript_text_range";
};

template <>
struct tamrix::db::Rows<tamrix::workspace::TranscriptTimelineRegionTime> {
  static constexpr std::string_view table = "transcript_timeline_region_times";
};
