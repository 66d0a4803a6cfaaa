/*
 * Brings a segment's stored text, its marked ranges and the transcript's plain text in line with
 * an edit. Ranges have to be parked before they are moved, and each parked one then moved or
 * deleted, since it otherwise stays on its negative offsets. SQL cannot bind a table name, so it
 * is spliced in from the MarkTable value.
 */
#include "workspace/segment_text_updates.hpp"

#include "db/row_mapping.hpp"

namespace tamrix::workspace {

// The old text in the WHERE clause makes this a compare-and-set: if the row now holds "helo" and
// the caller expects "hello", nothing matches, the result is 0 and words_json stays as it was. On
// a match, an empty `words_json` stores NULL.
Result<std::int64_t> update_segment_text_if_unchanged(db::Connection& conn, std::int64_t segment_id,
                                                      std::int64_t transcript_id, const std::string& old_text,
                                                      const std::string& new_text,
                                                      const std::optional<std::string>& words_json) {
  return conn.execute(
      "UPDATE transcript_segments SET text = ?, words_json = ?, updated_at = unixepoch() "
      "WHERE id = ? AND transcript_id = ? AND text = ?",
      new_text, words_json, segment_id, transcript_id, old_text);
}

Result<std::vector<ParkedTextRange>> park_segment_text_ranges(db::Connection& conn, MarkTable table,
                                                              std::int64_t segment_id) {
  const std::string name(mark_table_name(table));
  auto st = conn.prepare("SELECT id, start_offset, end_offset FROM " + name + " WHERE segment_id = ?");
  if (!st) return failure(std::move(st.error()));
  st->bind(1, segment_id);
  // The offsets are read before the UPDATE below overwrites them. Range 7 on (3, 9) is returned as
  // such and then sits on (-7, -7).
  auto rows = db::read_value_rows<std::int64_t, std::int64_t, std::int64_t>(
      *st, {name + ".id", name + ".start_offset", name + ".end_offset"});
  if (!rows) return failure(std::move(rows.error()));
  std::vector<ParkedTextRange> out;
  out.reserve(rows->size());
  for (const auto& [id, start_offset, end_offset] : *rows) out.push_back({id, start_offset, end_offset});
  auto parked =
      conn.execute("UPDATE " + name + " SET start_offset = -id, end_offset = -id WHERE segment_id = ?", segment_id);
  if (!parked) return failure(std::move(parked.error()));
  return out;
}

Result<bool> move_text_range(db::Connection& conn, MarkTable table, std::int64_t id, std::int64_t start_offset,
                             std::int64_t end_offset, const std::string& text) {
  // OR IGNORE turns a uniqueness conflict into zero changed rows instead of an error. A false
  // result thus leaves the range parked, and an unknown id gives false too.
  auto moved =
      conn.execute("UPDATE OR IGNORE " + std::string(mark_table_name(table)) +
                       " SET start_offset = ?, end_offset = ?, text = ?, updated_at = unixepoch() WHERE id = ?",
                   start_offset, end_offset, text, id);
  if (!moved) return failure(std::move(moved.error()));
  return *moved > 0;
}

Status delete_text_range(db::Connection& conn, MarkTable table, std::int64_t id) {
  auto done = conn.execute("DELETE FROM " + std::string(mark_table_name(table)) + " WHERE id = ?", id);
  if (!done) return failure(std::move(done.error()));
  return {};
}

Status rebuild_transcript_plain_text(db::Connection& conn, std::int64_t transcript_id) {
  // The inner query sorts before group_concat joins: "Hi" and "there" become two lines. Without
  // segments group_concat yields NULL, and plain_text becomes NULL.
  auto done = conn.execute(
      "UPDATE transcripts SET plain_text = (SELECT group_concat(text, char(10)) FROM (SELECT text FROM "
      "transcript_segments WHERE transcript_id = ? ORDER BY segment_index)), updated_at = unixepoch() WHERE id = ?",
      transcript_id, transcript_id);
  if (!done) return failure(std::move(done.error()));
  return {};
}

}  // namespace tamrix::workspace
