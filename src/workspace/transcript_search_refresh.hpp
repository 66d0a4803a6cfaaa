// The refresh mark of a media file's transcript search part (transcript_search_refresh in the
// workspace database): set by every write of a transcript in that write's own transaction, so the
// mark is committed with the transcript; cleared once the vector database's search documents,
// full-text rows and vectors of the file have been written from the committed transcript. A mark
// that stays (the vector database was locked or full, the program ended between the two) is found
// by the next search of the file or the next start, which write the search part again.
//
// Beside it, the refresh marks of single segments' subtitle vectors (subtitle_vector_refresh, also
// in the workspace database, so that they can be set while the vector database refuses writes):
// set for the segments of a save whose vectors could not be stored and for the segments an edit
// gave a new text; cleared once the vector of the text a segment still holds is stored.
//
// Failures are SQLite's message; the callers word them.
// Thread-safety: no state; each call uses its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// Sets the file's mark, or moves it forward when set already.
Status mark_transcript_search_stale(db::Connection& conn, std::int64_t media_file_id);
// The file's mark, or nothing when its search part is current.
Result<std::optional<std::int64_t>> transcript_search_mark(db::Connection& conn, std::int64_t media_file_id);
// Clears the file's mark if it still reads `mark`: a write that set it again meanwhile keeps it.
Status clear_transcript_search_mark(db::Connection& conn, std::int64_t media_file_id, std::int64_t mark);
// The marked files of the workspace, by id.
Result<std::vector<std::int64_t>> media_files_awaiting_search_refresh(db::Connection& conn);

// Sets (or moves forward) the marks of those segments' vectors, in one transaction of its own
// (or the caller's).
Status mark_subtitle_vectors_stale(db::Connection& conn, const std::vector<std::int64_t>& segment_ids);
// An edit of the transcript that changed the texts of `segment_ids` (segments it removed are not
// named: their documents and vectors go with the file's next search part): its file's search part
// and those segments' vectors marked, inside the edit's transaction.
Status mark_transcript_edit_for_search(db::Connection& conn, std::int64_t transcript_id,
                                       const std::vector<std::int64_t>& segment_ids);

// A segment whose vector waits, with the text it holds now and the mark as read.
struct MarkedSubtitleVector {
  std::int64_t segment_id = 0;
  std::int64_t mark = 0;
  std::int64_t media_file_id = 0;
  std::string text;
};
// The marked segments (of `media_file_id` only, when given), by id.
Result<std::vector<MarkedSubtitleVector>> load_marked_subtitle_vectors(db::Connection& conn,
                                                                       std::optional<std::int64_t> media_file_id);
// The files that have a marked segment, by id.
Result<std::vector<std::int64_t>> media_files_awaiting_vector_refresh(db::Connection& conn);
// Clears each segment's mark if it still reads the mark given, in one transaction.
Status clear_subtitle_vector_marks(db::Connection& conn, const std::vector<MarkedSubtitleVector>& read);

// What a file's search part is written from: its newest transcription and the file's key (the
// canonical path, whose last component titles the documents).
struct TranscriptSearchBasis {
  std::int64_t transcript_id = 0;
  std::string plain_text;
  std::optional<std::string> language;
  std::string file_path;
};
// Nothing when the file has no transcription.
Result<std::optional<TranscriptSearchBasis>> load_transcript_search_basis(db::Connection& conn,
                                                                          std::int64_t media_file_id);

// What a segment's document is written from, in the order of load_stored_segments; only these
// columns are read, so the read lock on the workspace database lasts no longer than it must.
struct SegmentSearchText {
  std::int64_t id = 0;
  std::int64_t segment_index = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
};
Result<std::vector<SegmentSearchText>> load_segment_search_texts(db::Connection& conn, std::int64_t transcript_id);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::SegmentSearchText> {
  using T = tamrix::workspace::SegmentSearchText;
  static constexpr std::string_view name = "SegmentSearchText";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("segment_index", &T::segment_index),
      field("start_ms", &T::start_ms),
      field("end_ms", &T::end_ms),
      field("text", &T::text),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::SegmentSearchText> {
  static constexpr std::string_view label = "transcript_segment";
};

template <>
struct tamrix::records::Fields<tamrix::workspace::MarkedSubtitleVector> {
  using T = tamrix::workspace::MarkedSubtitleVector;
  static constexpr std::string_view name = "MarkedSubtitleVector";
  static constexpr auto list = std::tuple{
      field("segment_id", &T::segment_id),
      field("mark", &T::mark),
      field("media_file_id", &T::media_file_id),
      field("text", &T::text),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::MarkedSubtitleVector> {
  static constexpr std::string_view label = "subtitle_vector_refresh";
};
