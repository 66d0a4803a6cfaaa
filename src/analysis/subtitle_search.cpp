/*
 * Finds the subtitle segments of one workspace that best answer a text query, and loads the facets
 * for narrowing such a search. A search reads the candidates that pass the filters, embeds the
 * query, scores the stored vectors, reads the nearest candidates whole, has the reranker score
 * their texts, and then orders, thins out and cuts the list. An empty stage ends the search with
 * no results before the next model is loaded. The candidate set links the two database reads:
 * positions in it are used by the second read, so it must not change in between.
 */
#include "analysis/subtitle_search.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "analysis/search_repair.hpp"
#include "analysis/subtitle_embedding.hpp"
#include "db/database.hpp"
#include "db/database_files.hpp"
#include "media/indexing_settings.hpp"
#include "support/text.hpp"
#include "workspace/emotion_labels.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_search_refresh.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::analysis {
namespace {

// The query must already be lower-cased, as only the text is lowered here; callers lower the query
// once for a whole list. An empty query would match every text.
bool contains_query(const std::string& text, const std::string& lowered_query) {
  return text::to_lower(text).find(lowered_query) != std::string::npos;
}

// The search's own connection on the workspace database, opened as the workspace's other stores
// open it, but read only and by this thread only (without SQLite's lock around every call).
Result<workspace::WorkspaceDatabases> open_search_database(std::int64_t workspace_id) {
  auto workspace = workspace::load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  auto options = db::database_open_options();
  options.single_thread = true;
  auto databases = workspace::WorkspaceDatabases::open(std::move(*workspace), options);
  if (!databases) return failure(std::move(databases.error()));
  if (auto set = databases->main().exec("PRAGMA query_only = 1"); !set)
    return failure(subtitle_search_error(set.error()));
  return databases;
}

}  // namespace

// A blank filter counts as no filter: "  " gives nothing, and " laugh " gives "laugh".
std::optional<std::string> normalize_filter_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The filters that are set must all hold, and one that is not set lets every segment through.
bool subtitle_matches_filters(std::optional<std::int64_t> speaker_id, std::span<const std::string> emotions,
                              std::span<const WorkspaceSubtitleSearchAudioEvent> audio_events,
                              const SubtitleSearchFilters& filters) {
  // A segment without a speaker differs from any requested id, so a speaker filter leaves it out.
  if (filters.speaker_id && speaker_id != std::optional<std::int64_t>(*filters.speaker_id)) return false;
  if (filters.emotion) {
    // The requested emotion is brought to its canonical label before the comparison. A name with
    // no canonical label matches nothing, rather than being treated as no filter.
    const auto label = workspace::canonical_emotion_label(*filters.emotion);
    if (!label || std::find(emotions.begin(), emotions.end(), *label) == emotions.end()) return false;
  }
  if (filters.audio_event_id &&
      std::none_of(audio_events.begin(), audio_events.end(),
                   [&](const WorkspaceSubtitleSearchAudioEvent& e) { return e.id == *filters.audio_event_id; }))
    return false;
  return true;
}

// Filters the segments in place and leaves the file list alone, so the file positions held by the
// remaining segments stay valid. On failure the list is only partly filtered and must not be used.
Status keep_matching_candidates(workspace::SubtitleSearchReader& reader, workspace::SubtitleSearchCandidates& found,
                                const SubtitleSearchFilters& filters) {
  if (!filters.speaker_id && !filters.emotion && !filters.audio_event_id) return {};
  Status status;
  // The predicate can only answer yes or no, so a read error is kept in status. From then on every
  // remaining segment is kept without further reads, and the first error is the one returned.
  std::erase_if(found.segments, [&](const workspace::SubtitleSearchCandidate& segment) {
    if (!status) return false;
    // Emotions and sound events are worked out only for a filter that looks at them.
    std::vector<std::string> emotions;
    if (filters.emotion) {
      auto read = reader.emotions(found.vad_ids_of(segment));
      if (!read) {
        status = failure(std::move(read.error()));
        return false;
      }
      emotions = std::move(*read);
    }
    std::vector<WorkspaceSubtitleSearchAudioEvent> events;
    if (filters.audio_event_id) {
      // Sound events are looked up by media file and the segment's time span, not by segment id;
      // the segment's file field is a position in the file list.
      auto read = reader.audio_events(found.files[segment.file].media_file_id, segment.start_ms, segment.end_ms);
      if (!read) {
        status = failure(std::move(read.error()));
        return false;
      }
      events = std::move(*read);
    }
    return !subtitle_matches_filters(segment.speaker_id, emotions, events, filters);
  });
  return status;
}

// Literal matches come first, then the higher rerank score, then the smaller vector distance; full
// ties keep their earlier order. A literal match scored 0.1 therefore stands before a non-literal
// one scored 0.9.
void order_subtitle_hits(std::vector<WorkspaceSubtitleSearchResult>& results, const std::string& query) {
  const std::string q = text::to_lower(query);
  std::vector<std::pair<bool, WorkspaceSubtitleSearchResult>> keyed;
  keyed.reserve(results.size());
  for (auto& r : results) {
    // The text has to be checked before the next line moves the result away. Keeping the answer
    // beside the result also spares lowering the text at every comparison.
    const bool literal = contains_query(r.text, q);
    keyed.emplace_back(literal, std::move(r));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first;
    // strong_order ranks every float, NaN included. Plain less-than on NaN would break the
    // consistent ordering that the sort requires.
    if (auto score = std::strong_order(a.second.rerank_score, b.second.rerank_score); score != 0) return score > 0;
    return std::strong_order(a.second.vector_distance, b.second.vector_distance) < 0;
  });
  results.clear();
  for (auto& [literal, r] : keyed) results.push_back(std::move(r));
}

// Keeps each literal match whatever its score, and other results only when they come close enough
// to the best score. Were the margin 0.3 and the floor 0.2, a best of 0.9 would set the threshold
// at 0.6, and a best of 0.4 would set it at 0.2.
void filter_subtitle_hits_by_relevance(std::vector<WorkspaceSubtitleSearchResult>& results, const std::string& query) {
  if (results.empty()) return;
  // The whole list is scanned because the first result need not have the best score: literal
  // matches are placed ahead of higher-scored ones.
  float best = results.front().rerank_score;
  for (const auto& r : results)
    if (std::strong_order(r.rerank_score, best) > 0) best = r.rerank_score;
  float threshold = std::max(best - RELEVANCE_MARGIN, RELEVANCE_FLOOR);
  // A positive NaN ranks above every number in strong_order, so one such score becomes the best.
  // std::max would then return NaN, and no score would reach the threshold; the floor takes its
  // place.
  if (std::isnan(best - RELEVANCE_MARGIN)) threshold = RELEVANCE_FLOOR;
  const std::string q = text::to_lower(query);
  std::erase_if(results, [&](const WorkspaceSubtitleSearchResult& r) {
    // Written as a negated "keep" test so that a NaN score, which fails every comparison, is
    // removed unless its text matches literally.
    return !(contains_query(r.text, q) || r.rerank_score >= threshold);
  });
}

Result<std::vector<WorkspaceSubtitleSearchResult>> search_workspace_subtitles(
    const settings::AppPaths& app, const WorkspaceSubtitleSearchRequest& request) {
  using Results = std::vector<WorkspaceSubtitleSearchResult>;
  using Distances = Result<std::vector<workspace::SubtitleEmbeddingDistance>>;
  media::local_model_directory(app);
  const std::string query(text::trim(request.query));
  // A blank query returns before the limit is looked at, so it gives an empty list even with an
  // invalid limit.
  if (query.empty()) return Results{};
  const std::uint32_t limit = request.limit.value_or(DEFAULT_SUBTITLE_RESULT_LIMIT);
  if (limit < 1 || limit > LARGEST_SUBTITLE_RESULT_LIMIT) return failure(subtitle_search_error("invalid result limit"));

  auto database = open_search_database(request.workspace_id);
  if (!database) return failure(std::move(database.error()));
  // Files whose search part an earlier write could not write get it now, on connections of their
  // own (this one only reads); the search goes on whatever comes of it.
  const auto marked = workspace::media_files_awaiting_search_refresh(database->main());
  const auto vectors_marked = workspace::media_files_awaiting_vector_refresh(database->main());
  // A check that itself fails counts as nothing marked.
  if ((marked && !marked->empty()) || (vectors_marked && !vectors_marked->empty()))
    if (auto writable = workspace::WorkspaceDatabases::open(request.workspace_id))
      (void)repair_marked_searches(*writable);
  // The query is embedded only once there are candidates to rank, so a search that finds none
  // loads no model. A workspace's vector database holds its own segments only: scoring all of them
  // is scoring the candidates. Its connections stay open for the next search of the workspace.
  const auto score_all = [&query, vector_path = db::vector_database_path(database->root())]() -> Distances {
    auto vector = embed_subtitle_query(query);
    // This error is already translated, so it is passed on as it is; the scan's errors below are
    // raw and get the search wording.
    if (!vector) return failure(std::move(vector.error()));
    auto taken = workspace::take_subtitle_embedding_scan(vector_path, workspace::SUBTITLE_SCAN_CONNECTIONS);
    if (!taken) return failure(subtitle_search_error(taken.error()));
    auto scored = taken->score(*vector, 1, std::numeric_limits<std::int64_t>::max());
    // The scan is handed back before the outcome is checked, so its connections are kept for the
    // next search even when scoring failed.
    workspace::keep_subtitle_embedding_scan(std::move(*taken));
    if (!scored) return failure(subtitle_search_error(scored.error()));
    return scored;
  };

  const SubtitleSearchFilters filters{request.speaker_id, normalize_filter_text(request.emotion),
                                      normalize_filter_text(request.audio_event_id)};
  // The candidates and the hits are two reads of the workspace database, and the query is embedded
  // and scored between them: a writer's commit waits for every reader to let go of the file, so no
  // read may last through the model's work. A candidate whose segment is gone by the second read
  // is left out.
  workspace::SubtitleSearchCandidates found;
  {
    auto reader = workspace::SubtitleSearchReader::begin(database->main());
    if (!reader) return failure(subtitle_search_error(reader.error()));
    // The three flags go by position, in the order sound event, speaker, emotion, which is not the
    // order of the filters above.
    const workspace::SubtitleSearchNeeds needs{filters.audio_event_id.has_value(), filters.speaker_id.has_value(),
                                               filters.emotion.has_value()};
    auto read = reader->candidates(request.workspace_id, request.only_highlights, needs);
    if (!read) return failure(subtitle_search_error(read.error()));
    found = std::move(*read);
    // Filtering uses the reader that produced the candidates, so emotions and sound events come
    // from the same read as the segments.
    if (auto kept = keep_matching_candidates(*reader, found, filters); !kept)
      return failure(subtitle_search_error(kept.error()));
  }
  // This refers to the candidate set itself and is not a copy. The id list below is built in the
  // same order, so a position in one is valid in the other.
  const auto& kept = found.segments;
  if (kept.empty()) return Results{};
  std::vector<std::int64_t> candidates;
  candidates.reserve(kept.size());
  for (const auto& segment : kept) candidates.push_back(segment.segment_id);

  auto scored = score_all();
  if (!scored) return failure(std::move(scored.error()));
  // The cap bounds how many rows are read whole and reranked. It is applied before the cast: 5
  // candidates ask for 5, and a very large count asks for the cap.
  const auto nearest_limit =
      static_cast<std::uint32_t>(std::min<std::size_t>(candidates.size(), MOST_VECTOR_CANDIDATES));
  std::vector<std::pair<workspace::SubtitleSearchHit, float>> ranked;
  {
    // The enclosing block ends this read before the reranker starts, so a writer does not wait for
    // the model.
    auto reader = workspace::SubtitleSearchReader::begin(database->main());
    if (!reader) return failure(subtitle_search_error(reader.error()));
    // The hits in vector order; only these few are read whole.
    for (const auto& nearest : workspace::nearest_subtitle_embeddings(*scored, candidates, nearest_limit)) {
      auto hit = reader->hit(found, kept[nearest.candidate]);
      if (!hit) return failure(subtitle_search_error(hit.error()));
      if (*hit) ranked.emplace_back(std::move(**hit), nearest.distance);
    }
  }
  if (ranked.empty()) return Results{};

  std::vector<std::string> documents;
  documents.reserve(ranked.size());
  // The texts are copied because the hits still need their own for the results. Document, score
  // and hit share one position from here on.
  for (const auto& [hit, distance] : ranked) documents.push_back(hit.text);
  auto scores = rerank_subtitle_documents(query, documents);
  if (!scores) return failure(std::move(scores.error()));

  Results results;
  for (std::size_t i = 0; i < ranked.size() && i < scores->size(); ++i) {
    auto& [hit, distance] = ranked[i];
    // The result holds 32-bit numbers, so a hit with an id or time outside that range is skipped
    // instead of wrapped; times reach 2,147,483,647 ms, about 24.8 days. Skipping by position
    // keeps later hits matched with their own scores.
    if (!std::in_range<std::int32_t>(hit.segment_id) || !std::in_range<std::int32_t>(hit.media_file_id) ||
        !std::in_range<std::int32_t>(hit.start_ms) || !std::in_range<std::int32_t>(hit.end_ms))
      continue;
    // A speaker id that does not fit only leaves the id empty; the result itself stays.
    std::optional<std::int32_t> speaker_id;
    if (hit.speaker_id && std::in_range<std::int32_t>(*hit.speaker_id))
      speaker_id = static_cast<std::int32_t>(*hit.speaker_id);
    results.push_back({static_cast<std::int32_t>(hit.segment_id), static_cast<std::int32_t>(hit.media_file_id),
                       std::move(hit.relative_path), std::move(hit.file_name), static_cast<std::int32_t>(hit.start_ms),
                       static_cast<std::int32_t>(hit.end_ms), std::move(hit.text), speaker_id,
                       std::move(hit.speaker_name), std::move(hit.emotions), std::move(hit.audio_events), distance,
                       (*scores)[i]});
  }
  order_subtitle_hits(results, query);
  filter_subtitle_hits_by_relevance(results, query);
  // The cut comes last, on the ordered list: with 14 results left and a limit of 10, the 4 ranked
  // lowest are dropped.
  if (results.size() > limit) results.resize(limit);
  return results;
}

// Loads no model and opens the databases the ordinary way, not through the search's read-only
// connection. An error from opening is passed on unchanged, while one from the facet read gets the
// search wording.
Result<WorkspaceSubtitleSearchFacets> get_workspace_subtitle_search_facets(std::int32_t workspace_id) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto facets = workspace::load_subtitle_search_facets(databases->main(), workspace_id);
  if (!facets) return failure(subtitle_search_error(facets.error()));
  return std::move(*facets);
}

}  // namespace tamrix::analysis
