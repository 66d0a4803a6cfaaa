#include "workspace/transcript_search_refresh.hpp"

#include "db/row_mapping.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::workspace {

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
