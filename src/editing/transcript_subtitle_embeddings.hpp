// Subtitle embeddings of a transcript: the transcript side of the embedding store. Every writer that
// replaces a transcript's segments (the transcription task and command, speaker recognition, remote
// transcription) stores the new segments' vectors through vectorize_transcript_segments, the one
// path from stored segments to rows of subtitle_embeddings. A save removes the vectors of the
// segments it replaces; new vectors exist only once this has run.
//
// Beside it, the two commands of subtitle vectors in the transcription group: embedding a list of
// texts for the interface (nothing stored), and ranking the segments of one media file's newest
// transcript by semantic closeness to a query.
//
// The embedding runs on the caller's thread: a command body already runs on the blocking pool, and a
// task on its own thread, so no further thread is joined (and no join failure can occur).
// Thread-safety: no state; each call opens its own databases and closes them before returning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/subtitle_embedding.hpp"
#include "editing/task_checkpoints.hpp"
#include "records/fields.hpp"
#include "records/transcript.hpp"
#include "support/result.hpp"

namespace tamrix::records {
class EventSink;
}

namespace tamrix::editing {

struct SubtitleSemanticSearchResult {
  std::int32_t segment_id = 0;
  float distance = 0;
  bool operator==(const SubtitleSemanticSearchResult&) const = default;
};

// Embeds the segments whose text is not blank (trimmed, in order) and replaces their rows in the
// workspace's vector database in one transaction; other segments' rows are not touched. No such
// segment: nothing is opened. Progress goes out as "subtitle-vectorization-progress" (when `events`
// is set) and to `progress`: 0 first, each percent, and 100 once stored. The stop flag is looked at
// before the embedding and before storing ("Task paused"); a failure before storing writes nothing.
// A vector database that cannot take the vectors (held past its busy timeout, refusing writes) is
// no failure: the segments are marked in the workspace database instead, for the repairs of
// analysis/search_repair.hpp; only a failure to mark them fails.
Status vectorize_transcript_segments(records::EventSink* events, std::int32_t workspace_id,
                                     const std::vector<transcript::StoredTranscriptSegment>& segments,
                                     const ProgressCallback& progress = {}, const StopFlag& stop = {});

// The command: vectors of the texts for the interface, with started/progress/completed log events.
// A failure is also sent as an "error" log event.
Result<analysis::SubtitleVectorizationResult> vectorize_subtitle_texts(records::EventSink& events,
                                                                       const std::vector<std::string>& subtitle_texts);

// The segments of the media file's newest transcript nearest to the query, at most `limit`, nearest
// first. A blank query, a limit outside 1..50 or a file without a transcript answer an empty list;
// the media path must lie inside the workspace, as for every transcript command.
Result<std::vector<SubtitleSemanticSearchResult>> search_subtitle_segments_by_embedding(
    std::int32_t workspace_id, const std::string& media_file_path, const std::string& query, std::uint32_t limit);

}  // namespace tamrix::editing

template <>
struct tamrix::records::Fields<tamrix::editing::SubtitleSemanticSearchResult> {
  using T = tamrix::editing::SubtitleSemanticSearchResult;
  static constexpr std::string_view name = "SubtitleSemanticSearchResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/editing/transcript_subtitle_embeddings.hpp");
  static constexpr auto list = std::tuple{
      field("segmentId", &T::segment_id),
      field("distance", &T::distance),
  };
};
