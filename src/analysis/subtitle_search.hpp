// Workspace subtitle search: finds the transcript segments of a whole workspace whose text means
// what the user typed, optionally narrowed to a speaker, a speech emotion, a sound event or
// highlighted passages; and the facets, the values those filters can take.
//
// The candidates come from the workspace database by filter only; the 100 nearest of them by the
// cosine distance of their stored subtitle vectors to the query vector are rescored by the reranker
// in one call, then literal matches of the query come first, the rest by rerank score, and results
// scoring far below the best (0.75 under it, at least -1.5) are dropped unless they hold the query.
// An empty query, no candidates or no stored vectors answer [] before the models they would need
// are loaded.
//
// Failures of the search's own steps read "Subtitle search failed: ..."; those of the workspace
// lookup and of the models are passed on as those give them.
// Thread-safety: no state; the model work runs on the calling thread (a command body's thread of
// the blocking pool).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/analysis.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"
#include "workspace/subtitle_search.hpp"

namespace tamrix::settings {
class AppPaths;
}

namespace tamrix::analysis {

inline constexpr std::uint32_t DEFAULT_SUBTITLE_RESULT_LIMIT = 15;
inline constexpr std::uint32_t LARGEST_SUBTITLE_RESULT_LIMIT = 50;
inline constexpr std::uint32_t MOST_VECTOR_CANDIDATES = 100;
inline constexpr float RELEVANCE_MARGIN = 0.75F;
inline constexpr float RELEVANCE_FLOOR = -1.5F;

struct WorkspaceSubtitleSearchRequest {
  std::int32_t workspace_id = 0;
  std::string query;
  std::optional<std::int32_t> speaker_id;
  std::optional<std::string> emotion;
  std::optional<std::string> audio_event_id;
  bool only_highlights = false;
  std::optional<std::uint32_t> limit;
  bool operator==(const WorkspaceSubtitleSearchRequest&) const = default;
};

struct WorkspaceSubtitleSearchResult {
  std::int32_t segment_id = 0;
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string file_name;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  std::string text;
  std::optional<std::int32_t> speaker_id;
  std::optional<std::string> speaker_name;
  std::vector<std::string> emotions;
  std::vector<WorkspaceSubtitleSearchAudioEvent> audio_events;
  float vector_distance = 0;
  float rerank_score = 0;
  bool operator==(const WorkspaceSubtitleSearchResult&) const = default;
};

struct SubtitleSearchFilters {
  std::optional<std::int32_t> speaker_id;
  std::optional<std::string> emotion;
  std::optional<std::string> audio_event_id;
};

Result<std::vector<WorkspaceSubtitleSearchResult>> search_workspace_subtitles(
    const settings::AppPaths& app, const WorkspaceSubtitleSearchRequest& request);
Result<WorkspaceSubtitleSearchFacets> get_workspace_subtitle_search_facets(std::int32_t workspace_id);

// Trimmed; blank or missing gives nothing.
std::optional<std::string> normalize_filter_text(const std::optional<std::string>& text);
// Every given filter holds; an emotion filter without a canonical label lets no hit pass. The
// emotions and sound events are looked at only by the filter on them.
bool subtitle_matches_filters(std::optional<std::int64_t> speaker_id, std::span<const std::string> emotions,
                              std::span<const WorkspaceSubtitleSearchAudioEvent> audio_events,
                              const SubtitleSearchFilters& filters);
// Keeps the candidates that pass, in their order; each one's emotions and sound events are read
// only for a filter on them.
Status keep_matching_candidates(workspace::SubtitleSearchReader& reader, workspace::SubtitleSearchCandidates& found,
                                const SubtitleSearchFilters& filters);
// Stable: literal matches of the query (full Unicode lower case) first, then by higher rerank score,
// then by smaller distance, both in IEEE total order.
void order_subtitle_hits(std::vector<WorkspaceSubtitleSearchResult>& results, const std::string& query);
// Keeps, in order, literal matches and results scoring at least max(best - 0.75, -1.5).
void filter_subtitle_hits_by_relevance(std::vector<WorkspaceSubtitleSearchResult>& results, const std::string& query);

}  // namespace tamrix::analysis

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchRequest> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchRequest;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/analysis/subtitle_search.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("query", &T::query),
      field("speakerId", &T::speaker_id),
      field("emotion", &T::emotion),
      field("audioEventId", &T::audio_event_id),
      field("onlyHighlights", &T::only_highlights),
      field("limit", &T::limit),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchResult> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchResult;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/analysis/subtitle_search.hpp");
  static constexpr auto list = std::tuple{
      field("segmentId", &T::segment_id),
      field("mediaFileId", &T::media_file_id),
      field("relativePath", &T::relative_path),
      field("fileName", &T::file_name),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
      field("text", &T::text),
      field("speakerId", &T::speaker_id),
      field("speakerName", &T::speaker_name),
      field("emotions", &T::emotions),
      field("audioEvents", &T::audio_events),
      field("vectorDistance", &T::vector_distance),
      field("rerankScore", &T::rerank_score),
  };
};
