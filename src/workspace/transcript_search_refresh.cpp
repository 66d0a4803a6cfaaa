/*
 * Keeps two tables of counted marks in the workspace database, one row per media file and one per
 * transcript segment, for search data that lags behind the stored text. Marking inserts a row with
 * 1 or adds 1 to it. A refresh reads the mark, builds from the text the loaders here return, then
 * clears with the mark it read, so a row that moved on in the meantime survives and is found
 * again. For that to hold, the mark must be read no later than the text.
 */
#include "workspace/transcript_search_refresh.hpp"

#include "db/row_mapping.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::workspace {

// A count rather than a flag, so that clearing can notice a newer write: if a refresh read 1 and
// another write moves the row to 2, the delete for mark 1 matches nothing and the file stays due.
Status mark_transcript_search_stale(db::Connection& conn, std::int64_t media_file_id) {
  auto done = conn.execute(
      "INSERT INTO transcript_search_refresh (media_file_id, mark) VALUES (?, 1) "
      "ON CONFLICT (media_file_id) DO UPDATE SET mark = mark + 1",
      media_file_id);
  if (!done) return failure(std::move(done.error()));
  return {};
}

Result<std::optional<std::int64_t>> transcript_search_mark(db::Connection& conn, std::int64_t media_file_id) {
  return conn.query_optional<std::int64_t>("SELECT mark FROM transcript_search_refresh WHERE media_file_id = ?",
                                           media_file_id);
}

// Matching no row is a success as well, so the result does not tell whether the mark went or a
// newer one stayed.
Status clear_transcript_search_mark(db::Connection& conn, std::int64_t media_file_id, std::int64_t mark) {
  auto done =
      conn.execute("DELETE FROM transcript_search_refresh WHERE media_file_id = ? AND mark = ?", media_file_id, mark);
  if (!done) return failure(std::move(done.error()));
  return {};
}

Result<std::vector<std::int64_t>> media_files_awaiting_search_refresh(db::Connection& conn) {
  auto st = conn.prepare("SELECT media_file_id FROM transcript_search_refresh ORDER BY media_file_id");
  if (!st) return failure(std::move(st.error()));
  return db::read_value_list<std::int64_t>(*st, "transcript_search_refresh.media_file_id");
}

Status mark_subtitle_vectors_stale(db::Connection& conn, const std::vector<std::int64_t>& segment_ids) {
  if (segment_ids.empty()) return {};
  auto tx = conn.transaction();
  if (!tx) return failure(std::move(tx.error()));
  auto st = conn.prepare(
      "INSERT INTO subtitle_vector_refresh (segment_id, mark) VALUES (?, 1) "
      "ON CONFLICT (segment_id) DO UPDATE SET mark = mark + 1");
  if (!st) return failure(std::move(st.error()));
  for (std::int64_t id : segment_ids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    st->reset();
    if (auto ran = st->bind(1, id).run(); !ran) return failure(std::move(ran.error()));
  }
  return tx->commit();
}

// The file's mark and the segments' marks are separate writes, joined into one only by the
// transaction the caller holds. With no segment ids, the file alone is marked.
Status mark_transcript_edit_for_search(db::Connection& conn, std::int64_t transcript_id,
                                       const std::vector<std::int64_t>& segment_ids) {
  auto media_file_id =
      conn.query_one<std::int64_t>("SELECT media_file_id FROM transcripts WHERE id = ?", transcript_id);
  if (!media_file_id) return failure(std::move(media_file_id.error()));
  if (auto st = mark_transcript_search_stale(conn, *media_file_id); !st) return st;
  return mark_subtitle_vectors_stale(conn, segment_ids);
}

Result<std::vector<MarkedSubtitleVector>> load_marked_subtitle_vectors(db::Connection& conn,
                                                                       std::optional<std::int64_t> media_file_id) {
  // The inner joins pass over a mark whose segment or transcript is gone. The selected names carry
  // no table prefix, so each must exist in just one of the joined tables.
  auto st = conn.prepare("SELECT " + db::select_list<MarkedSubtitleVector>() +
                         " FROM subtitle_vector_refresh JOIN transcript_segments s ON s.id = segment_id"
                         " JOIN transcripts t ON t.id = s.transcript_id"
                         " WHERE ?1 IS NULL OR t.media_file_id = ?1 ORDER BY segment_id");
  if (!st) return failure(std::move(st.error()));
  // Left unbound, ?1 is NULL in SQLite, and the condition then lets the segments of every file
  // through.
  if (media_file_id) st->bind(1, *media_file_id);
  return db::read_rows<MarkedSubtitleVector>(*st);
}

Result<std::vector<std::int64_t>> media_files_awaiting_vector_refresh(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT DISTINCT t.media_file_id FROM subtitle_vector_refresh r JOIN transcript_segments s ON s.id = "
      "r.segment_id JOIN transcripts t ON t.id = s.transcript_id ORDER BY 1");
  if (!st) return failure(std::move(st.error()));
  return db::read_value_list<std::int64_t>(*st, "transcripts.media_file_id");
}

// Takes the rows as load_marked_subtitle_vectors returned them. A segment marked again since that
// read holds a higher count and keeps its row.
Status clear_subtitle_vector_marks(db::Connection& conn, const std::vector<MarkedSubtitleVector>& read) {
  if (read.empty()) return {};
  auto tx = conn.transaction();
  if (!tx) return failure(std::move(tx.error()));
  auto st = conn.prepare("DELETE FROM subtitle_vector_refresh WHERE segment_id = ? AND mark = ?");
  if (!st) return failure(std::move(st.error()));
  for (const auto& m : read) {
    st->reset();
    if (auto ran = st->bind(1, m.segment_id).bind(2, m.mark).run(); !ran) return failure(std::move(ran.error()));
  }
  return tx->commit();
}

// The values come from separate statements, so they belong to one state of the database only if
// the caller holds a transaction around the call.
Result<std::optional<TranscriptSearchBasis>> load_transcript_search_basis(db::Connection& conn,
                                                                          std::int64_t media_file_id) {
  auto id = find_newest_transcription_of_media(conn, media_file_id);
  if (!id) return failure(std::move(id.error()));
  if (!*id) return std::optional<TranscriptSearchBasis>{};
  TranscriptSearchBasis basis;
  basis.transcript_id = **id;
  auto text =
      conn.query_one<std::string>("SELECT COALESCE(plain_text, '') FROM transcripts WHERE id = ?", basis.transcript_id);
  if (!text) return failure(std::move(text.error()));
  basis.plain_text = std::move(*text);
  // A NULL language is filtered out in the query and so arrives as "no row", which leaves
  // basis.language empty.
  auto language = conn.query_optional<std::string>(
      "SELECT language FROM transcripts WHERE id = ? AND language IS NOT NULL", basis.transcript_id);
  if (!language) return failure(std::move(language.error()));
  basis.language = std::move(*language);
  auto path = conn.query_one<std::string>("SELECT file_path FROM media_files WHERE id = ?", media_file_id);
  if (!path) return failure(std::move(path.error()));
  basis.file_path = std::move(*path);
  return std::optional<TranscriptSearchBasis>{std::move(basis)};
}

Result<std::vector<SegmentSearchText>> load_segment_search_texts(db::Connection& conn, std::int64_t transcript_id) {
  auto st = conn.prepare("SELECT " + db::select_list<SegmentSearchText>() +
                         " FROM transcript_segments WHERE transcript_id = ? ORDER BY segment_index, id");
  if (!st) return failure(std::move(st.error()));
  st->bind(1, transcript_id);
  return db::read_rows<SegmentSearchText>(*st);
}

}  // namespace tamrix::workspace
