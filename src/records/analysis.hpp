// Interface records of analysis: the depth of shot analysis, subtitle search and subtitle embeddings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::analysis {

enum class ShotVisualAnalysisMode { Deep, Light };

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

struct WorkspaceSubtitleSearchAudioEvent {
  std::string id;
  std::string label;
  bool operator==(const WorkspaceSubtitleSearchAudioEvent&) const = default;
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

struct WorkspaceSubtitleSearchSpeakerFacet {
  std::int32_t id = 0;
  std::string label;
  bool operator==(const WorkspaceSubtitleSearchSpeakerFacet&) const = default;
};

struct WorkspaceSubtitleSearchValueFacet {
  std::string value;
  std::string label;
  bool operator==(const WorkspaceSubtitleSearchValueFacet&) const = default;
};

struct WorkspaceSubtitleSearchFacets {
  std::vector<WorkspaceSubtitleSearchSpeakerFacet> speakers;
  std::vector<WorkspaceSubtitleSearchValueFacet> emotions;
  std::vector<WorkspaceSubtitleSearchValueFacet> audio_events;
  bool operator==(const WorkspaceSubtitleSearchFacets&) const = default;
};

struct SubtitleTextEmbedding {
  std::string text;
  std::vector<float> embedding;
  bool operator==(const SubtitleTextEmbedding&) const = default;
};

struct SubtitleVectorizationResult {
  std::string model_path;
  std::uint32_t dimension = 0;
  std::uint32_t elapsed_ms = 0;
  std::vector<SubtitleTextEmbedding> embeddings;
  bool operator==(const SubtitleVectorizationResult&) const = default;
};

struct SubtitleSemanticSearchResult {
  std::int32_t segment_id = 0;
  float distance = 0;
  bool operator==(const SubtitleSemanticSearchResult&) const = default;
};

}  // namespace tamrix::analysis

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::EnumNames<tamrix::analysis::ShotVisualAnalysisMode> {
  static constexpr std::string_view name = "ShotVisualAnalysisMode";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr std::array values{
      std::pair{analysis::ShotVisualAnalysisMode::Deep, std::string_view("deep")},
      std::pair{analysis::ShotVisualAnalysisMode::Light, std::string_view("light")},
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchRequest> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &analysis::WorkspaceSubtitleSearchRequest::workspace_id),
      field("query", &analysis::WorkspaceSubtitleSearchRequest::query),
      field("speakerId", &analysis::WorkspaceSubtitleSearchRequest::speaker_id),
      field("emotion", &analysis::WorkspaceSubtitleSearchRequest::emotion),
      field("audioEventId", &analysis::WorkspaceSubtitleSearchRequest::audio_event_id),
      field("onlyHighlights", &analysis::WorkspaceSubtitleSearchRequest::only_highlights),
      field("limit", &analysis::WorkspaceSubtitleSearchRequest::limit),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchAudioEvent> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchAudioEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("id", &analysis::WorkspaceSubtitleSearchAudioEvent::id),
      field("label", &analysis::WorkspaceSubtitleSearchAudioEvent::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchResult> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("segmentId", &analysis::WorkspaceSubtitleSearchResult::segment_id),
      field("mediaFileId", &analysis::WorkspaceSubtitleSearchResult::media_file_id),
      field("relativePath", &analysis::WorkspaceSubtitleSearchResult::relative_path),
      field("fileName", &analysis::WorkspaceSubtitleSearchResult::file_name),
      field("startMs", &analysis::WorkspaceSubtitleSearchResult::start_ms),
      field("endMs", &analysis::WorkspaceSubtitleSearchResult::end_ms),
      field("text", &analysis::WorkspaceSubtitleSearchResult::text),
      field("speakerId", &analysis::WorkspaceSubtitleSearchResult::speaker_id),
      field("speakerName", &analysis::WorkspaceSubtitleSearchResult::speaker_name),
      field("emotions", &analysis::WorkspaceSubtitleSearchResult::emotions),
      field("audioEvents", &analysis::WorkspaceSubtitleSearchResult::audio_events),
      field("vectorDistance", &analysis::WorkspaceSubtitleSearchResult::vector_distance),
      field("rerankScore", &analysis::WorkspaceSubtitleSearchResult::rerank_score),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchSpeakerFacet> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchSpeakerFacet";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("id", &analysis::WorkspaceSubtitleSearchSpeakerFacet::id),
      field("label", &analysis::WorkspaceSubtitleSearchSpeakerFacet::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchValueFacet> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchValueFacet";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("value", &analysis::WorkspaceSubtitleSearchValueFacet::value),
      field("label", &analysis::WorkspaceSubtitleSearchValueFacet::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchFacets> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchFacets";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("speakers", &analysis::WorkspaceSubtitleSearchFacets::speakers),
      field("emotions", &analysis::WorkspaceSubtitleSearchFacets::emotions),
      field("audioEvents", &analysis::WorkspaceSubtitleSearchFacets::audio_events),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::SubtitleTextEmbedding> {
  static constexpr std::string_view name = "SubtitleTextEmbedding";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("text", &analysis::SubtitleTextEmbedding::text),
      field("embedding", &analysis::SubtitleTextEmbedding::embedding),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::SubtitleVectorizationResult> {
  static constexpr std::string_view name = "SubtitleVectorizationResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("modelPath", &analysis::SubtitleVectorizationResult::model_path),
      field("dimension", &analysis::SubtitleVectorizationResult::dimension),
      field("elapsedMs", &analysis::SubtitleVectorizationResult::elapsed_ms),
      field("embeddings", &analysis::SubtitleVectorizationResult::embeddings),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::SubtitleSemanticSearchResult> {
  static constexpr std::string_view name = "SubtitleSemanticSearchResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("segmentId", &analysis::SubtitleSemanticSearchResult::segment_id),
      field("distance", &analysis::SubtitleSemanticSearchResult::distance),
  };
};
