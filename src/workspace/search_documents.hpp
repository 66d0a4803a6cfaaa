// Search documents of the vector database: one row of media_search_documents per searchable thing
// (a media file as a whole, a transcript, a segment ...) and its full-text row in media_search_fts
// under the same id.
//
// A document is identified by (source_table, source_record_id, document_type): writing it again
// updates the row in place, keeping its id, language and creation time, and replaces its full-text
// row under that id. The document and its full-text row are written in one transaction, so a
// search never finds one without the other, nor old text under a new document.
//
// Failures are plain texts, worded by the writer of each kind of document (the media document's
// "Failed to upsert vector search document: <e>" and "Failed to upsert FTS search row: <e>" by
// default), and the transaction's begin and commit.
//
// A media file's transcript documents (source tables "transcripts" and "transcript_segments") are
// thrown away and written again at every save of its transcript; documents of other kinds stay.
//
// Thread-safety: none of its own; each caller uses its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

struct SearchDocument {
  std::int64_t project_space_id = 0;
  std::optional<std::int64_t> media_file_id;
  std::string source_table;
  std::int64_t source_record_id = 0;
  std::string document_type;
  std::optional<std::string> title;
  std::string content_text;
  std::optional<std::string> summary_text;
  std::optional<std::string> language;  // a stored language is kept when this is nothing
  std::optional<std::int64_t> time_start_ms;
  std::optional<std::int64_t> time_end_ms;
  std::optional<std::string> metadata_json;
  double search_weight = 1.0;
  std::int64_t now = 0;  // Unix seconds: created_at of a new row, updated_at always
};

struct SearchDocumentTexts {
  std::string_view document = "Failed to upsert vector search document: ";
  std::string_view fts = "Failed to upsert FTS search row: ";
};

// The document's id.
Result<std::int64_t> upsert_search_document(db::Connection& conn, const SearchDocument& document,
                                            const SearchDocumentTexts& texts = {});

// Removes the media file's transcript documents with their full-text rows; returns how many.
// Failures: "Failed to load existing search documents: <e>", "Failed to delete FTS row <id>: <e>",
// "Failed to delete search documents: <e>".
Result<std::size_t> delete_transcript_search_documents(db::Connection& conn, std::int64_t media_file_id);
// The segment ids the media file's "transcript_segment" documents name, by id.
// Failure: "Failed to load existing search documents: <e>".
Result<std::vector<std::int64_t>> transcript_segment_document_ids(db::Connection& conn, std::int64_t media_file_id);

}  // namespace tamrix::workspace
