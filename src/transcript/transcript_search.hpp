// Transcript search documents: at every save of a media file's transcript, the file's documents
// from transcripts are thrown away and written again in the vector database, one for the whole
// transcript ("transcript_full", weight 2.0) and one per stored segment ("transcript_segment",
// weight 1.6), each with its full-text row under the document's id. Documents of other kinds of the
// same file stay.
//
// Every writer of a transcript commits it in the workspace database first, with the file's refresh
// mark (workspace/transcript_search_refresh.hpp), and then writes the file's search part with
// refresh_transcript_search: under the vector database's write lock it reads the transcript as
// committed now, so of two writers of one file the later one writes what the workspace holds last,
// whichever committed first. A failed refresh leaves the mark, and the repairs of marked searches
// (analysis/search_repair.hpp) write the part again later.
//
// Thread-safety: no state; runs on its caller's connection, inside the caller's transaction; the
// refreshes on the caller's databases, each in transactions of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "records/transcript_document.hpp"
#include "support/result.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::transcript {

// One stored segment of the save: its row id, its segment_index and the document's segment.
struct StoredSegmentEntry {
  std::int64_t id = 0;
  std::int64_t index = 0;
  const Segment* segment = nullptr;
};

struct TranscriptSearchSource {
  std::int64_t project_space_id = 0;
  std::int64_t media_file_id = 0;
  std::int64_t transcript_id = 0;
  std::string plain_text;
  std::optional<std::string> language;
  std::string media_path;  // the file's path: the title is its last component
  std::size_t segment_count = 0;
};

Status rebuild_transcript_search_documents(db::Connection& vector_conn, const TranscriptSearchSource& source,
                                           const std::vector<StoredSegmentEntry>& segments);

// The media file's search part written from its committed transcript, in one transaction of the
// vector database: the transcript documents rebuilt, and the vectors of `replaced_ids` and of every
// segment the old documents named that the transcript no longer holds removed; then the file's mark
// cleared (unless set again meanwhile). A file without a transcription keeps its documents. Nothing
// is waited for while the workspace database's write lock is held.
Status refresh_transcript_search(workspace::WorkspaceDatabases& databases, std::int64_t media_file_id,
                                 const std::vector<std::int64_t>& replaced_ids = {});
// The same on a vector database connection of the caller's (one that never waits, say).
Status refresh_transcript_search(workspace::WorkspaceDatabases& databases, db::Connection& vector_conn,
                                 std::int64_t media_file_id, const std::vector<std::int64_t>& replaced_ids = {});

// A connection on the workspace's vector database that gives up at once when another connection
// holds the lock it needs: for repairs that may be tried again later, which must not keep a search
// or the exit waiting behind a long write.
Result<db::Connection> open_vector_database_without_waiting(const workspace::WorkspaceDatabases& databases);

}  // namespace tamrix::transcript
