/*
 * Copies a media file's committed transcript from the workspace database into search documents in
 * the vector database. A refresh begins the vector transaction, reads the mark, the transcript and
 * its segments in one short read transaction, removes vectors of segments that are gone, then
 * hands the rows to the rebuild. The rebuild begins no transaction of its own and relies on its
 * caller's. The mark is cleared on the workspace connection after the vector commit, so an error
 * return before that point leaves it set for another try.
 */
#include "transcript/transcript_search.hpp"

#include <filesystem>
#include <unordered_set>

#include "db/database.hpp"
#include "db/database_files.hpp"
#include "db/row_values.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "workspace/search_documents.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_search_refresh.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::transcript {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix::transcript::search";
constexpr double FULL_TRANSCRIPT_WEIGHT = 2.0;
constexpr double SEGMENT_WEIGHT = 1.6;
constexpr workspace::SearchDocumentTexts TEXTS{"Failed to upsert search document: ",
                                               "Failed to upsert transcript FTS row: "};

// Gives the last path component, so "/media/talk.mp4" yields "talk.mp4". A path ending in a
// separator has no such component, and it or a name that is not valid UTF-8 gives no title rather
// than an error.
std::optional<std::string> title_of(const std::string& media_path) {
  const std::string name = std::filesystem::path(media_path).filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace

// Deletes first and then inserts, so a failure half-way leaves the file with few or no transcript
// documents unless the caller rolls its transaction back. Each entry's segment pointer must be
// non-null and stay valid for the whole call.
Status rebuild_transcript_search_documents(db::Connection& conn, const TranscriptSearchSource& source,
                                           const std::vector<StoredSegmentEntry>& segments) {
  if (auto removed = workspace::delete_transcript_search_documents(conn, source.media_file_id); !removed) {
    return failure(std::move(removed.error()));
  }
  const std::optional<std::string> title = title_of(source.media_path);
  // Read once, so the full document and all segment documents of one rebuild carry the same time.
  const std::int64_t now = time::unix_seconds_now();

  workspace::SearchDocument full;
  full.project_space_id = source.project_space_id;
  full.media_file_id = source.media_file_id;
  full.source_table = "transcripts";
  full.source_record_id = source.transcript_id;
  full.document_type = "transcript_full";
  full.title = title;
  full.content_text = source.plain_text;
  full.summary_text = source.plain_text;
  full.language = source.language;
  // nlohmann objects keep their keys sorted, as the stored metadata lists them.
  full.metadata_json = json::dump(nlohmann::json{{"mediaFileId", source.media_file_id},
                                                 {"segmentCount", source.segment_count},
                                                 {"transcriptId", source.transcript_id}});
  full.search_weight = FULL_TRANSCRIPT_WEIGHT;
  full.now = now;
  if (auto id = workspace::upsert_search_document(conn, full, TEXTS); !id) return failure(std::move(id.error()));

  // Segment documents are keyed by the stored row id, not by position; the position goes only into
  // the metadata. A segment whose text is blank still gets a document, with empty content.
  for (const StoredSegmentEntry& entry : segments) {
    workspace::SearchDocument d;
    d.project_space_id = source.project_space_id;
    d.media_file_id = source.media_file_id;
    d.source_table = "transcript_segments";
    d.source_record_id = entry.id;
    d.document_type = "transcript_segment";
    d.title = title;
    d.content_text = std::string(text::trim(entry.segment->text));
    d.summary_text = d.content_text;
    d.language = source.language;
    // The refresh turned stored milliseconds into seconds, so 1234 became 1.234. Rounding to the
    // nearest brings 1234 back, where cutting off the fraction could give 1233 when the product
    // falls just below.
    d.time_start_ms = media_time::whole_ms_nearest(entry.segment->start);
    d.time_end_ms = media_time::whole_ms_nearest(entry.segment->end);
    d.metadata_json = json::dump(nlohmann::json{{"mediaFileId", source.media_file_id},
                                                {"segmentId", entry.id},
                                                {"segmentIndex", entry.index},
                                                {"transcriptId", source.transcript_id}});
    d.search_weight = SEGMENT_WEIGHT;
    d.now = now;
    if (auto id = workspace::upsert_search_document(conn, d, TEXTS); !id) return failure(std::move(id.error()));
  }
  return {};
}

Status refresh_transcript_search(workspace::WorkspaceDatabases& databases, std::int64_t media_file_id,
                                 const std::vector<std::int64_t>& replaced_ids) {
  auto vector = databases.vector();
  if (!vector) return failure(std::move(vector.error()));
  return refresh_transcript_search(databases, **vector, media_file_id, replaced_ids);
}

Result<db::Connection> open_vector_database_without_waiting(const workspace::WorkspaceDatabases& databases) {
  auto options = db::database_open_options();
  // Only the wait is changed; the other options stay as for an ordinary connection. With a zero
  // busy timeout SQLite reports a held lock immediately instead of retrying.
  options.busy_timeout = std::chrono::milliseconds(0);
  return db::connect_database(db::vector_database_path(databases.root()), db::DatabaseKind::Vector, options);
}

// Errors up to and including the vector commit are returned. A failure to clear the mark
// afterwards is only logged, because the documents are already stored by then.
Status refresh_transcript_search(workspace::WorkspaceDatabases& databases, db::Connection& vector_conn,
                                 std::int64_t media_file_id, const std::vector<std::int64_t>& replaced_ids) {
  db::Connection& conn = databases.main();
  auto vector_tx = vector_conn.transaction();
  if (!vector_tx) return failure("Failed to begin search document update: " + vector_tx.error());

  // Read only after the vector database's lock is held: a write of the file committed before this
  // point is in what is read, one committed after it writes its own search part after this one.
  std::optional<std::int64_t> mark;
  std::optional<workspace::TranscriptSearchBasis> basis;
  std::vector<workspace::SegmentSearchText> rows;
  {
    // One transaction gives the mark, the transcript and the segments the same view of the
    // database, so the mark cannot belong to a later save than the rows. Being deferred, it takes
    // no write lock for these reads, and the block ends it before the longer vector work starts.
    auto read = conn.transaction(db::TransactionMode::Deferred);
    if (!read) return failure(std::move(read.error()));
    auto marked = workspace::transcript_search_mark(conn, media_file_id);
    if (!marked) return failure("Failed to read the search refresh mark: " + marked.error());
    mark = *marked;
    auto loaded = workspace::load_transcript_search_basis(conn, media_file_id);
    if (!loaded) return failure("Failed to load transcript for search documents: " + loaded.error());
    basis = std::move(*loaded);
    if (basis) {
      auto segments = workspace::load_segment_search_texts(conn, basis->transcript_id);
      if (!segments) return failure(std::move(segments.error()));
      rows = std::move(*segments);
    }
    if (auto st = read->commit(); !st) return failure(std::move(st.error()));
  }

  // Without a transcription nothing is removed, not even the vectors of `replaced_ids`, yet the
  // empty transaction is still committed and the mark cleared.
  if (basis) {
    // Must be read before the rebuild, which deletes the documents these ids come from.
    auto documented = workspace::transcript_segment_document_ids(vector_conn, media_file_id);
    if (!documented) return failure(std::move(documented.error()));
    std::unordered_set<std::int64_t> current;
    for (const auto& r : rows) current.insert(r.id);
    // With `replaced_ids` {4}, documents for 4, 5 and 6, and current rows 6 and 7, the list
    // becomes 4, 4, 5: repeats are possible. The ids passed in are not checked against the current
    // rows, so a caller must name only segments the transcript no longer holds.
    std::vector<std::int64_t> gone = replaced_ids;
    for (std::int64_t id : *documented)
      if (!current.contains(id)) gone.push_back(id);
    if (auto st = workspace::delete_subtitle_embeddings(vector_conn, gone); !st) return failure(std::move(st.error()));

    std::vector<Segment> segments;
    segments.reserve(rows.size());
    for (const auto& r : rows)
      segments.push_back({std::nullopt, media_time::ms_to_seconds(r.start_ms), media_time::ms_to_seconds(r.end_ms),
                          r.text, std::nullopt});
    // The entries point into `segments`, so that vector is filled completely first; growing it
    // after an address was taken could leave the pointers dangling.
    std::vector<StoredSegmentEntry> entries;
    entries.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) entries.push_back({rows[i].id, rows[i].segment_index, &segments[i]});
    TranscriptSearchSource source;
    source.project_space_id = databases.workspace().id;
    source.media_file_id = media_file_id;
    source.transcript_id = basis->transcript_id;
    source.plain_text = basis->plain_text;
    source.language = basis->language;
    source.media_path = basis->file_path;
    source.segment_count = rows.size();
    if (auto st = rebuild_transcript_search_documents(vector_conn, source, entries); !st) return st;
  }
  // Committing before the mark is cleared keeps the retry: in the opposite order a failed commit
  // would leave old documents with no mark to have them rebuilt.
  if (auto st = vector_tx->commit(); !st) return failure("Failed to commit transcript search documents: " + st.error());

  // The search part is written; a mark left here only costs one more rebuild later.
  if (mark)
    if (auto st = workspace::clear_transcript_search_mark(conn, media_file_id, *mark); !st)
      log::warn(LOG_TARGET, "Failed to clear the search refresh mark: " + st.error());
  return {};
}

}  // namespace tamrix::transcript
