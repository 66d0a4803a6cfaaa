// The writes of a changed segment text inside its caller's transaction: the guarded text update,
// the moving of the segment's marked text ranges, and the transcript's plain text built again.
//
// A segment's ranges are first parked on negative offsets of their own (-id, -id), so ranges can
// then be moved one by one to offsets another range of the segment held before without tripping
// the tables' uniqueness; a range whose new offsets another range already holds is not moved.
//
// Failures are SQLite's own message; the caller words them. Thread-safety: no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "support/result.hpp"
#include "workspace/transcript_marks.hpp"

namespace tamrix::workspace {

struct ParkedTextRange {
  std::int64_t id = 0;
  std::int64_t start_offset = 0;
  std::int64_t end_offset = 0;
};

// Rows changed (1 when the segment of that transcript still held `old_text`, else 0).
Result<std::int64_t> update_segment_text_if_unchanged(db::Connection& conn, std::int64_t segment_id,
                                                      std::int64_t transcript_id, const std::string& old_text,
                                                      const std::string& new_text,
                                                      const std::optional<std::string>& words_json);
// The segment's ranges as they were, each then parked on (-id, -id).
Result<std::vector<ParkedTextRange>> park_segment_text_ranges(db::Connection& conn, MarkTable table,
                                                              std::int64_t segment_id);
// False when another range of the segment already holds those offsets (nothing changed then).
Result<bool> move_text_range(db::Connection& conn, MarkTable table, std::int64_t id, std::int64_t start_offset,
                             std::int64_t end_offset, const std::string& text);
Status delete_text_range(db::Connection& conn, MarkTable table, std::int64_t id);
// plain_text = the segment texts by segment_index joined with line feeds; updated_at moves.
Status rebuild_transcript_plain_text(db::Connection& conn, std::int64_t transcript_id);

}  // namespace tamrix::workspace
