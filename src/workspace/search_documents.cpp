#include "workspace/search_documents.hpp"

namespace tamrix::workspace {
namespace {

constexpr std::string_view UPSERT_DOCUMENT =
    "INSERT INTO media_search_documents (project_space_id, media_file_id, source_table, source_record_id, "
    "document_type, title, content_text, summary_text, language, metadata_json, search_weight, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?) "
    "ON CONFLICT(source_table, source_record_id, document_type) DO UPDATE SET "
    "project_space_id = excluded.project_space_id, media_file_id = excluded.media_file_id, title = excluded.title, "
    "content_text = excluded.content_text, summary_text = excluded.summary_text, "
    "metadata_json = excluded.metadata_json, search_weight = excluded.search_weight, updated_at = excluded.updated_at "
    "RETURNING id";
constexpr std::string_view REPLACE_FTS_ROW =
    "INSERT OR REPLACE INTO media_search_fts (rowid, title, content_text, summary_text, speaker_name) "
    "VALUES (?, ?, ?, ?, NULL)";

}  // namespace

Result<std::int64_t> upsert_search_document(db::Connection& conn, const SearchDocument& d) {
  auto tx = conn.transaction();
  if (!tx) return failure("Failed to begin search document transaction: " + tx.error());
  auto id = conn.query_optional<std::int64_t>(UPSERT_DOCUMENT, d.project_space_id, d.media_file_id, d.source_table,
                                              d.source_record_id, d.document_type, d.title, d.content_text,
                                              d.summary_text, d.metadata_json, d.search_weight, d.now, d.now);
  if (!id) return failure("Failed to upsert vector search document: " + id.error());
  if (!*id) return failure("Failed to upsert vector search document: no row returned");
  if (auto st = conn.execute(REPLACE_FTS_ROW, **id, d.title, d.content_text, d.summary_text); !st) {
    return failure("Failed to upsert FTS search row: " + st.error());
  }
  if (auto st = tx->commit(); !st) return failure("Failed to commit search document transaction: " + st.error());
  return **id;
}

}  // namespace tamrix::workspace
