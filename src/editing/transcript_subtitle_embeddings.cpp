/*
 * Embeds subtitle text, then stores the vectors by segment id, hands them back, or ranks stored
 * segments against a query. Storing keeps ids and texts as parallel lists, so vector i belongs to
 * id i. Searching runs the other way: the segment ids of one transcript become the candidates to
 * which the query's vector is compared. Neither holds a workspace database open while the model
 * works: storing opens it after the embedding, searching closes it before. When the vectors cannot
 * be written, the transcript still counts as done and its segments are marked for a later repair.
 */
#include "editing/transcript_subtitle_embeddings.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "analysis/search_repair.hpp"
#include "analysis/subtitle_embedding.hpp"
#include "db/database_files.hpp"
#include "i18n/messages.hpp"
#include "records/event_sink.hpp"
#include "settings/logging.hpp"
#include "support/text.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/transcript_search_refresh.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::editing {
namespace {

// A larger limit is answered with an empty list; it is not cut down to 50.
constexpr std::uint32_t LARGEST_SEMANTIC_LIMIT = 50;
constexpr std::string_view VECTORS_LOG_TARGET = "tamrix::editing::subtitle_vectors";

}  // namespace

Status vectorize_transcript_segments(records::EventSink* events, std::int32_t workspace_id,
                                     const std::vector<transcript::StoredTranscriptSegment>& segments,
                                     const ProgressCallback& progress, const StopFlag& stop) {
  if (stop_requested(stop)) return failure(std::string(TASK_PAUSED));
  std::vector<std::int64_t> ids;
  std::vector<std::string> texts;
  for (const auto& segment : segments) {
    // Id and text are pushed together or not at all, which keeps the lists aligned when a blank
    // segment drops out: segments 7 "a", 8 " " and 9 "b" give ids {7, 9} and texts {"a", "b"}.
    const std::string_view trimmed = text::trim(segment.text);
    if (trimmed.empty()) continue;
    ids.push_back(segment.id);
    texts.emplace_back(trimmed);
  }
  if (ids.empty()) return {};

  auto vectors = analysis::embed_subtitle_passages(texts, [&](const analysis::SubtitleVectorizationProgress& p) {
    analysis::emit_subtitle_vectorization_progress(events, p, false);
    if (progress) progress(p.percent);
  });
  if (!vectors) return failure(std::move(vectors.error()));
  // Last look at the flag: a stop raised during the embedding discards the vectors here, while one
  // raised later no longer interrupts the writing.
  if (stop_requested(stop)) return failure(std::string(TASK_PAUSED));

  std::vector<workspace::SubtitleEmbeddingRow> rows;
  // Pairing ends with the shorter list, so neither index can run past its end.
  const std::size_t pairs = std::min(ids.size(), vectors->embeddings.size());
  rows.reserve(pairs);
  for (std::size_t i = 0; i < pairs; ++i) rows.push_back({ids[i], std::move(vectors->embeddings[i].embedding)});

  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  // Opening the vector database and replacing the rows share one Status, so both failures take the
  // marking path below. A failure to open the workspace has already returned, because the marks
  // themselves go into its main database.
  const auto stored = [&]() -> Status {
    auto vector_db = databases->vector();
    if (!vector_db) return failure(std::move(vector_db.error()));
    if (auto done = workspace::replace_subtitle_embeddings(**vector_db, rows); !done)
      return failure(std::move(done.error()));
    return {};
  }();
  if (!stored) {
    // The transcript stands: a vector database that is held or refuses writes costs the segments
    // their vectors only until the next repair of the marked searches stores them.
    if (auto st = workspace::mark_subtitle_vectors_stale(databases->main(), ids); !st)
      return failure(stored.error() + "; the segments could not be marked for their vectors: " + st.error());
    log::warn(VECTORS_LOG_TARGET, "Subtitle vectors wait for a repair: " + stored.error());
  }
  // Also reached when the vectors were only marked as waiting: for the caller the step is finished
  // either way.
  if (progress) progress(100);
  return {};
}

Result<analysis::SubtitleVectorizationResult> vectorize_subtitle_texts(records::EventSink& events,
                                                                       const std::vector<std::string>& subtitle_texts) {
  // Used by the error event only; the completed event reports the result's own elapsed_ms.
  const auto start = std::chrono::steady_clock::now();
  analysis::emit_subtitle_vectorization_log(
      &events, "info",
      i18n::tr("rust.subtitle_vectorization.log.started", {{"count", std::to_string(subtitle_texts.size())}}), 0);
  auto result =
      analysis::embed_subtitle_passages(subtitle_texts, [&](const analysis::SubtitleVectorizationProgress& p) {
        analysis::emit_subtitle_vectorization_progress(&events, p, true);
      });
  if (!result) {
    // Sent before the return below moves the error text out of the result.
    analysis::emit_subtitle_vectorization_log(&events, "error", result.error(), analysis::elapsed_millis_u32(start));
    return failure(std::move(result.error()));
  }
  analysis::emit_subtitle_vectorization_log(
      &events, "info",
      i18n::tr("rust.subtitle_vectorization.log.completed", {{"count", std::to_string(result->embeddings.size())},
                                                             {"dimension", std::to_string(result->dimension)},
                                                             {"elapsed_ms", std::to_string(result->elapsed_ms)}}),
      result->elapsed_ms);
  return result;
}

Result<std::vector<SubtitleSemanticSearchResult>> search_subtitle_segments_by_embedding(
    std::int32_t workspace_id, const std::string& media_file_path, const std::string& query, std::uint32_t limit) {
  using Results = std::vector<SubtitleSemanticSearchResult>;
  const std::string trimmed(text::trim(query));
  if (trimmed.empty()) return Results{};
  if (limit < 1 || limit > LARGEST_SEMANTIC_LIMIT) return Results{};
  // These two outlive the block below and carry out all that the ranking needs once the databases
  // are closed.
  std::vector<std::int64_t> candidates;
  std::filesystem::path vector_path;
  {  // the workspace database is closed before the model work
    auto databases = workspace::open_workspace_media(workspace_id, media_file_path);
    if (!databases) return failure(std::move(databases.error()));
    auto stored = transcript::load_stored_transcript(databases->main(), media_file_path);
    if (!stored) return failure(std::move(stored.error()));
    if (!*stored) return Results{};
    // A search part an earlier write of the file could not write is written now; the search goes on
    // whatever comes of it.
    (void)analysis::repair_marked_searches(*databases, (*stored)->media_file_id);
    // The candidates confine the ranking to this transcript, since the vector database serves the
    // whole workspace.
    candidates.reserve((*stored)->segments.size());
    for (const auto& segment : (*stored)->segments) candidates.push_back(segment.id);
    vector_path = db::vector_database_path(databases->root());
  }

  auto vector = analysis::embed_subtitle_query(trimmed);
  if (!vector) return failure(std::move(vector.error()));
  auto hits = workspace::search_subtitle_embeddings(vector_path, *vector, candidates, limit);
  if (!hits) return failure(std::move(hits.error()));
  Results out;
  // Keeps the order of the hits. An id that does not fit 32 bits is left out instead of being
  // truncated to another segment's id, so the list may be shorter than the hits.
  for (const auto& hit : *hits)
    if (std::in_range<std::int32_t>(hit.segment_id))
      out.push_back({static_cast<std::int32_t>(hit.segment_id), hit.distance});
  return out;
}

}  // namespace tamrix::editing
