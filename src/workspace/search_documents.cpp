/*
 * Writes and removes search documents as pairs of rows, where the full-text row's rowid equals the
 * document's id. An upsert writes the document first, takes back the id it ended up with and files
 * the full-text row under it, inside one transaction. Removal lists the ids, deletes the full-text
 * rows and then the documents, and opens no transaction itself, so a caller that needs all or
 * nothing has to hold one around it.
 */
#include "workspace/search_documents.hpp"

#include "db/row_mapping.hpp"

namespace tamrix::workspace {
namespace {

// Updating on conflict keeps the row's id, on which its full-text row depends; replacing the row
// could give it a new one. The conflict target needs a unique index over the same three columns.
// COALESCE keeps a stored "en" when the new language is NULL, whereas a NULL title or summary_text
// overwrites the old value. RETURNING yields the id for an insert and an update alike.
constexpr std::string_view UPSERT_DOCUMENT =
    "INSERT INTO media_search_documents (project_space_id, media_file_id, source_table, source_record_id, "
    "document_type, title, content_text, summary_text, language, time_start_ms, time_end_ms, metadata_json, "
    "search_weight, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(source_table, source_record_id, document_type) DO UPDATE SET "
    "project_space_id = excluded.project_space_id, media_file_id = excluded.media_file_id, title = excluded.title, "
    "content_text = excluded.content_text, summary_text = excluded.summary_text, "
    "language = COALESCE(excluded.language, language), time_start_ms = excluded.time_start_ms, "
    "time_end_ms = excluded.time_end_ms, metadata_json = excluded.metadata_json, search_weight = excluded.search_weight, updated_at = excluded.updated_at "
    "RETURNING id";
constexpr std::string_view REPLACE_FTS_ROW =
    "INSERT OR REPLACE INTO media_search_fts (rowid, title, content_text, summary_text, speaker_name) "
    "VALUES (?, ?, ?, ?, NULL)";

}  // namespace

Result<std::int64_t> upsert_search_document(db::Connection& conn, const SearchDocument& d,
                                            const SearchDocumentTexts& texts) {
  auto tx = conn.transaction();
  if (!tx) return failure("Failed to begin search document transaction: " + tx.error());
  // The time is bound twice, for created_at and updated_at; on a conflict the update list leaves
  // created_at out, so just the second one takes effect.
  auto id = conn.query_optional<std::int64_t>(UPSERT_DOCUMENT, d.project_space_id, d.media_file_id, d.source_table,
                                              d.source_record_id, d.document_type, d.title, d.content_text,
                                              d.summary_text, d.language, d.time_start_ms, d.time_end_ms,
                                              d.metadata_json, d.search_weight, d.now, d.now);
  if (!id) return failure(std::string(texts.document) + id.error());
  // The query may succeed without a row, so the inner optional is checked before the double
  // dereference below.
  if (!*id) return failure(std::string(texts.document) + "no row returned");
  if (auto st = conn.execute(REPLACE_FTS_ROW, **id, d.title, d.content_text, d.summary_text); !st) {
    return failure(std::string(texts.fts) + st.error());
  }
  if (auto st = tx->commit(); !st) return failure("Failed to commit search document transaction: " + st.error());
  return **id;
}

Result<std::size_t> delete_transcript_search_documents(db::Connection& conn, std::int64_t media_file_id) {
  auto st = conn.prepare(
      "SELECT id FROM media_search_documents WHERE media_file_id = ? AND source_table IN ('transcripts', "
      "'transcript_segments') ORDER BY id");
  if (!st) return failure("Failed to load existing search documents: " + st.error());
  st->bind(1, media_file_id);
  // The ids are read into a list before anything is deleted, so the query is not being stepped
  // while its rows disappear.
  auto ids = db::read_value_list<std::int64_t>(*st, "media_search_documents.id");
  if (!ids) return failure("Failed to load existing search documents: " + ids.error());
  auto fts = conn.prepare("DELETE FROM media_search_fts WHERE rowid = ?");
  if (!fts) return failure("Failed to delete FTS row: " + fts.error());
  for (std::int64_t id : *ids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
    // reused statement is reset before each id.
    fts->reset();
    if (auto ran = fts->bind(1, id).run(); !ran) {
      return failure("Failed to delete FTS row " + std::to_string(id) + ": " + ran.error());
    }
  }
  // The documents go last: they are the record of which rowids to clear from the full-text table.
  auto done = conn.execute(
      "DELETE FROM media_search_documents WHERE media_file_id = ? AND source_table IN ('transcripts', "
      "'transcript_segments')",
      media_file_id);
  if (!done) return failure("Failed to delete search documents: " + done.error());
  return ids->size();
}

// NULL record ids are filtered out in the query because the list is read as plain integers. No
// matching documents gives an empty list.
Result<std::vector<std::int64_t>> transcript_segment_document_ids(db::Connection& conn, std::int64_t media_file_id) {
  auto st = conn.prepare(
      "SELECT source_record_id FROM media_search_documents WHERE media_file_id = ? AND source_table = "
      "'transcript_segments' AND source_record_id IS NOT NULL ORDER BY source_record_id");
  if (!st) return failure("Failed to load existing search documents: " + st.error());
  st->bind(1, media_file_id);
  auto ids = db::read_value_list<std::int64_t>(*st, "media_search_documents.source_record_id");
  if (!ids) return failure("Failed to load existing search documents: " + ids.error());
  return ids;
}

}  // namespace tamrix::workspace
