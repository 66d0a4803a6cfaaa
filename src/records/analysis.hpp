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
  using T = tamrix::analysis::WorkspaceSubtitleSearchRequest;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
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
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchAudioEvent> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchAudioEvent;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchAudioEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("label", &T::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchResult> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchResult;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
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

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchSpeakerFacet> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchSpeakerFacet;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchSpeakerFacet";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("label", &T::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchValueFacet> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchValueFacet;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchValueFacet";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("value", &T::value),
      field("label", &T::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchFacets> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchFacets;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchFacets";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("speakers", &T::speakers),
      field("emotions", &T::emotions),
      field("audioEvents", &T::audio_events),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::SubtitleTextEmbedding> {
  using T = tamrix::analysis::SubtitleTextEmbedding;
  static constexpr std::string_view name = "SubtitleTextEmbedding";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("text", &T::text),
      field("embedding", &T::embedding),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::SubtitleVectorizationResult> {
  using T = tamrix::analysis::SubtitleVectorizationResult;
  static constexpr std::string_view name = "SubtitleVectorizationResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("modelPath", &T::model_path),
      field("dimension", &T::dimension),
      field("elapsedMs", &T::elapsed_ms),
      field("embeddings", &T::embeddings),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::SubtitleSemanticSearchResult> {
  using T = tamrix::analysis::SubtitleSemanticSearchResult;
  static constexpr std::string_view name = "SubtitleSemanticSearchResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("segmentId", &T::segment_id),
      field("distance", &T::distance),
  };
};
