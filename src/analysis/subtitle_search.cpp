#include "analysis/subtitle_search.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <compare>
#include <future>
#include <limits>
#include <utility>
#include <unordered_map>

#include "analysis/subtitle_vectors.hpp"
#include "db/database_files.hpp"
#include "media/indexing_settings.hpp"
#include "settings/text_normalize.hpp"
#include "support/text.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::analysis {
namespace {

bool contains_query(const std::string& text, const std::string& lowered_query) {
  return text::to_lower(text).find(lowered_query) != std::string::npos;
}

// The vector order of the hits: each nearest pair's hit, once; hits without a pair drop out. Only
// the few nearest are looked up: the candidates can be a whole workspace.
std::vector<std::pair<workspace::SubtitleSearchHit, float>> hits_with_records(
    std::vector<workspace::SubtitleSearchHit> hits, const std::vector<workspace::SubtitleEmbeddingHit>& nearest) {
  std::unordered_map<std::int64_t, std::size_t> place_by_id;
  for (std::size_t i = 0; i < nearest.size(); ++i) place_by_id.try_emplace(nearest[i].segment_id, i);
  std::vector<std::optional<workspace::SubtitleSearchHit>> placed(nearest.size());
  for (auto& hit : hits) {
    auto found = place_by_id.find(hit.segment_id);
    if (found != place_by_id.end() && !placed[found->second]) placed[found->second] = std::move(hit);
  }
  std::vector<std::pair<workspace::SubtitleSearchHit, float>> out;
  for (std::size_t i = 0; i < nearest.size(); ++i)
    if (placed[i]) out.emplace_back(std::move(*placed[i]), nearest[i].distance);
  return out;
}

}  // namespace

std::optional<std::string> normalize_filter_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool subtitle_hit_matches_filters(const workspace::SubtitleSearchHit& hit, const SubtitleSearchFilters& filters) {
  if (filters.speaker_id && hit.speaker_id != std::optional<std::int64_t>(*filters.speaker_id)) return false;
  if (filters.emotion) {
    const auto label = settings::canonical_emotion_label(*filters.emotion);
    if (!label || std::find(hit.emotions.begin(), hit.emotions.end(), *label) == hit.emotions.end()) return false;
  }
  if (filters.audio_event_id &&
      std::none_of(hit.audio_events.begin(), hit.audio_events.end(),
                   [&](const WorkspaceSubtitleSearchAudioEvent& e) { return e.id == *filters.audio_event_id; }))
    return false;
  return true;
}

std::vector<workspace::SubtitleSearchHit> filtered_hits(std::vector<workspace::SubtitleSearchHit> hits,
                                                       const SubtitleSearchFilters& filters) {
  std::erase_if(hits, [&](const workspace::SubtitleSearchHit& hit) { return !subtitle_hit_matches_filters(hit, filters); });
  return hits;
}

void order_subtitle_hits(std::vector<WorkspaceSubtitleSearchResult>& results, const std::string& query) {
  const std::string q = text::to_lower(query);
  std::vector<std::pair<bool, WorkspaceSubtitleSearchResult>> keyed;
  keyed.reserve(results.size());
  for (auto& r : results) {
    const bool literal = contains_query(r.text, q);
    keyed.emplace_back(literal, std::move(r));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first;
    if (auto score = std::strong_order(a.second.rerank_score, b.second.rerank_score); score != 0) return score > 0;
    return std::strong_order(a.second.vector_distance, b.second.vector_distance) < 0;
  });
  results.clear();
  for (auto& [literal, r] : keyed) results.push_back(std::move(r));
}

void filter_subtitle_hits_by_relevance(std::vector<WorkspaceSubtitleSearchResult>& results, const std::string& query) {
  if (results.empty()) return;
  float best = results.front().rerank_score;
  for (const auto& r : results)
    if (std::strong_order(r.rerank_score, best) > 0) best = r.rerank_score;
  float threshold = std::max(best - RELEVANCE_MARGIN, RELEVANCE_FLOOR);
  if (std::isnan(best - RELEVANCE_MARGIN)) threshold = RELEVANCE_FLOOR;
  const std::string q = text::to_lower(query);
  std::erase_if(results, [&](const WorkspaceSubtitleSearchResult& r) {
    return !(contains_query(r.text, q) || r.rerank_score >= threshold);
  });
}

Result<std::vector<WorkspaceSubtitleSearchResult>> search_workspace_subtitles(const settings::AppPaths& app,
                                                                              const WorkspaceSubtitleSearchRequest& request) {
  using Results = std::vector<WorkspaceSubtitleSearchResult>;
  media::local_model_directory(app);
  const std::string query(text::trim(request.query));
  if (query.empty()) return Results{};
  const std::uint32_t limit = request.limit.value_or(DEFAULT_SUBTITLE_RESULT_LIMIT);
  if (limit < 1 || limit > LARGEST_SUBTITLE_RESULT_LIMIT) return failure(subtitle_search_error("invalid result limit"));

  std::vector<workspace::SubtitleSearchHit> hits;
  std::atomic<bool> no_candidates{false};  // outlives the thread below
  std::future<Result<std::vector<workspace::SubtitleEmbeddingDistance>>> distances;
  {  // the workspace database is closed once the candidates are read
    auto databases = workspace::WorkspaceDatabases::open(request.workspace_id);
    if (!databases) return failure(std::move(databases.error()));
    // The query vector and the distance of every stored vector to it do not depend on the
    // candidates, so they are worked out on a thread of their own while the candidates are read. A
    // workspace's vector database holds its own segments only: scoring all of them is scoring the
    // candidates. Their failures count only once there are candidates, as if run after them.
    distances = std::async(std::launch::async, [&query, &no_candidates, vector_path = db::vector_database_path(
                                                                             databases->root())]()
                                                   -> Result<std::vector<workspace::SubtitleEmbeddingDistance>> {
      auto vector = embed_subtitle_query(query);
      if (!vector) return failure(std::move(vector.error()));
      if (no_candidates) return std::vector<workspace::SubtitleEmbeddingDistance>{};
      auto scored = workspace::score_subtitle_embeddings(vector_path, *vector, 1, std::numeric_limits<std::int64_t>::max());
      if (!scored) return failure(subtitle_search_error(scored.error()));
      return scored;
    });
    const SubtitleSearchFilters filters{request.speaker_id, normalize_filter_text(request.emotion),
                                        normalize_filter_text(request.audio_event_id)};
    auto loaded = workspace::load_subtitle_search_hits(databases->main(), request.workspace_id, request.only_highlights);
    if (!loaded) {
      no_candidates = true;
      return failure(subtitle_search_error(loaded.error()));
    }
    hits = filtered_hits(std::move(*loaded), filters);
  }
  if (hits.empty()) {
    no_candidates = true;
    return Results{};
  }
  std::vector<std::int64_t> candidates;
  candidates.reserve(hits.size());
  for (const auto& hit : hits) candidates.push_back(hit.segment_id);

  auto scored = distances.get();
  if (!scored) return failure(std::move(scored.error()));
  const auto nearest_limit = static_cast<std::uint32_t>(std::min<std::size_t>(candidates.size(), MOST_VECTOR_CANDIDATES));
  const auto nearest = workspace::nearest_subtitle_embeddings(*scored, candidates, nearest_limit);
  auto ranked = hits_with_records(std::move(hits), nearest);
  if (ranked.empty()) return Results{};

  std::vector<std::string> documents;
  documents.reserve(ranked.size());
  for (const auto& [hit, distance] : ranked) documents.push_back(hit.text);
  auto scores = rerank_subtitle_documents(query, documents);
  if (!scores) return failure(std::move(scores.error()));

  Results results;
  for (std::size_t i = 0; i < ranked.size() && i < scores->size(); ++i) {
    auto& [hit, distance] = ranked[i];
    if (!std::in_range<std::int32_t>(hit.segment_id) || !std::in_range<std::int32_t>(hit.media_file_id) ||
        !std::in_range<std::int32_t>(hit.start_ms) || !std::in_range<std::int32_t>(hit.end_ms))
      continue;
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
  if (results.size() > limit) results.resize(limit);
  return results;
}

Result<WorkspaceSubtitleSearchFacets> get_workspace_subtitle_search_facets(std::int32_t workspace_id) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto facets = workspace::load_subtitle_search_facets(databases->main(), workspace_id);
  if (!facets) return failure(subtitle_search_error(facets.error()));
  return std::move(*facets);
}

}  // namespace tamrix::analysis
