// Transcript search documents: at every save of a media file's transcript, the file's documents
// from transcripts are thrown away and written again in the vector database, one for the whole
// transcript ("transcript_full", weight 2.0) and one per stored segment ("transcript_segment",
// weight 1.6), each with its full-text row under the document's id. Documents of other kinds of the
// same file stay.
//
// Thread-safety: no state; runs on its caller's connection, inside the caller's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "records/transcript_document.hpp"
#include "support/result.hpp"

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
  std::string media_path;  // as the save received it: the title is its last component
  std::size_t segment_count = 0;
};

Status rebuild_transcript_search_documents(db::Connection& vector_conn, const TranscriptSearchSource& source,
                                           const std::vector<StoredSegmentEntry>& segments);

}  // namespace tamrix::transcript
