// Interface records of media indexing, the task list, subtitle search and subtitle embeddings.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ipc/records/declared_at.hpp"
#include "records/record.hpp"
#include "tasks/task_list_item.hpp"

namespace tamrix::ipc {

// Identifies the file by path and has no media file id, unlike the records for indexed files, so a
// failure has to be matched to a file through its path.
struct IndexingFailure {
  std::string file_path;
  std::string message;
  bool operator==(const IndexingFailure&) const = default;
};

// The compact per-file entry that BatchIndexResult lists. It has a status, which IndexedMediaAsset
// lacks, and leaves out duration, peaks and metadata.
struct IndexedMediaFile {
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string media_type;
  std::string status;
  // Unset and empty are distinct here, so test for a value and not just for an empty string.
  std::optional<std::string> derived_audio_path;
  bool operator==(const IndexedMediaFile&) const = default;
};

// Not derived from IndexedMediaFile although four members coincide; a change to those has to be
// repeated in both structs and both tables.
struct IndexedMediaAsset {
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string media_type;
  // Optional so that an unknown duration is not confused with a real length of 0 ms.
  // WaveformPeaksPayload gives its duration in seconds instead: 2500 here corresponds to 2.5
  // there.
  std::optional<std::int32_t> duration_ms;
  std::optional<std::string> derived_audio_path;
  std::optional<std::string> peaks_json_path;
  // A std::map keeps one value per key and iterates in sorted key order, so two assets filled in a
  // different order still compare equal. Numbers stored as metadata have to be turned into text
  // first.
  std::map<std::string, std::string> metadata;
  bool operator==(const IndexedMediaAsset&) const = default;
};

// Peaks are bare samples without times of their own. Placing them on a time axis needs the
// duration, which may be unset; with evenly spaced peaks, 200 of them over 10 seconds would be
// 0.05 seconds apart. An empty list must be handled before dividing by its size.
struct WaveformPeaksPayload {
  std::vector<double> peaks;
  std::optional<double> duration_seconds;
  bool operator==(const WaveformPeaksPayload&) const = default;
};

// The counts are stored independently of the two lists: nothing here makes failed_count equal
// failures.size() or ties indexed_count to items.size(). Code that fills the record has to keep
// them in step itself, and a default record reports zero for everything, including the workspace
// id.
struct BatchIndexResult {
  std::int32_t workspace_id = 0;
  std::int32_t discovered_count = 0;
  std::int32_t indexed_count = 0;
  std::int32_t created_count = 0;
  std::int32_t updated_count = 0;
  std::int32_t failed_count = 0;
  std::vector<IndexingFailure> failures;
  std::vector<IndexedMediaFile> items;
  bool operator==(const BatchIndexResult&) const = default;
};

// Deep has the value 0 and is therefore what a value-initialised mode holds. No record in this
// header contains the mode; it is declared with its names table so that it can be used as a value
// by itself.
enum class ShotVisualAnalysisMode { Deep, Light };

// The interface's view of a task row is declared by the task queue.
using TaskExecutionListItem = tasks::TaskExecutionListItem;

// The filters are optionals, so an unset speaker and speaker 0 are different requests, as are an
// unset emotion and an empty one. Check for a value before applying a filter, since treating unset
// as 0 would narrow the search to one speaker.
struct WorkspaceSubtitleSearchRequest {
  std::int32_t workspace_id = 0;
  std::string query;
  std::optional<std::int32_t> speaker_id;
  std::optional<std::string> emotion;
  std::optional<std::string> audio_event_id;
  // A plain bool that starts as false, so a request that does not touch it is not restricted to
  // highlights.
  bool only_highlights = false;
  // Unset and 0 are different values: value_or(20), for example, gives 20 for an unset limit but 0
  // for a limit of 0. Being unsigned, it also cannot hold -1 as a mark for "no limit".
  std::optional<std::uint32_t> limit;
  bool operator==(const WorkspaceSubtitleSearchRequest&) const = default;
};

struct WorkspaceSubtitleSearchAudioEvent {
  std::string id;
  std::string label;
  bool operator==(const WorkspaceSubtitleSearchAudioEvent&) const = default;
};

// Each hit carries both its segment and its media file, so several hits can share one
// media_file_id while pointing to different places in that file. Segment bounds are whole
// milliseconds: 61500 to 63000 is a 1.5 second segment starting at 1:01.5.
struct WorkspaceSubtitleSearchResult {
  std::int32_t segment_id = 0;
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string file_name;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  std::string text;
  // Id and name are separate optionals, so the type allows an id without a name. Check each one
  // before use.
  std::optional<std::int32_t> speaker_id;
  std::optional<std::string> speaker_name;
  // A hit holds a list of emotions while the request filters by at most one, so matching a filter
  // means looking through the list and not comparing a single value.
  std::vector<std::string> emotions;
  std::vector<WorkspaceSubtitleSearchAudioEvent> audio_events;
  // A distance and a score are different measures and usually sort in opposite directions: a
  // smaller distance means closer, while a higher rerank score normally means a better match. Both
  // start at 0, which cannot be told apart from a computed 0.
  float vector_distance = 0;
  float rerank_score = 0;
  bool operator==(const WorkspaceSubtitleSearchResult&) const = default;
};

// The id has the same int32 type as speaker_id in the search request, so a chosen facet can be
// passed on without conversion; the label is text for display.
struct WorkspaceSubtitleSearchSpeakerFacet {
  std::int32_t id = 0;
  std::string label;
  bool operator==(const WorkspaceSubtitleSearchSpeakerFacet&) const = default;
};

// Serves both emotions and audio events, whose filters are strings. The value is kept apart from
// the label so that the shown text can change without changing what is searched for.
struct WorkspaceSubtitleSearchValueFacet {
  std::string value;
  std::string label;
  bool operator==(const WorkspaceSubtitleSearchValueFacet&) const = default;
};

// The three lists are independent and any of them may be empty. Speakers need their own facet type
// because their filter is a number, while the other two share the string form.
struct WorkspaceSubtitleSearchFacets {
  std::vector<WorkspaceSubtitleSearchSpeakerFacet> speakers;
  std::vector<WorkspaceSubtitleSearchValueFacet> emotions;
  std::vector<WorkspaceSubtitleSearchValueFacet> audio_events;
  bool operator==(const WorkspaceSubtitleSearchFacets&) const = default;
};

// The text travels with its vector, so an entry can be matched by content and does not depend on
// its position in the list. Equality compares floats exactly, so vectors that differ only by
// rounding are unequal.
struct SubtitleTextEmbedding {
  std::string text;
  std::vector<float> embedding;
  bool operator==(const SubtitleTextEmbedding&) const = default;
};

// The model path and dimension are stated once for the whole batch. Vectors are comparable only
// when they come from the same model and have equal length, so check both before mixing results
// from different runs.
struct SubtitleVectorizationResult {
  std::string model_path;
  // Kept separately from the vectors, so nothing in the type forces agreement: with a dimension of
  // 3, each embedding should hold three floats, and a reader that indexes by dimension must check
  // embedding.size() first.
  std::uint32_t dimension = 0;
  // A uint32 of milliseconds holds up to 4,294,967,295, about 49.7 days; a longer span would wrap
  // when narrowed to this type.
  std::uint32_t elapsed_ms = 0;
  std::vector<SubtitleTextEmbedding> embeddings;
  bool operator==(const SubtitleVectorizationResult&) const = default;
};

}  // namespace tamrix::ipc

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::ipc::IndexingFailure> {
  static constexpr std::string_view name = "IndexingFailure";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  // Entries name members through pointers, so the key spelling and the C++ spelling can differ:
  // "filePath" stands for file_path. The strings are not checked against the members, so a typo in
  // a key still compiles.
  static constexpr auto list = std::tuple{
      field("filePath", &ipc::IndexingFailure::file_path),
      field("message", &ipc::IndexingFailure::message),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::IndexedMediaFile> {
  static constexpr std::string_view name = "IndexedMediaFile";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFileId", &ipc::IndexedMediaFile::media_file_id),
      field("relativePath", &ipc::IndexedMediaFile::relative_path),
      field("mediaType", &ipc::IndexedMediaFile::media_type),
      field("status", &ipc::IndexedMediaFile::status),
      field("derivedAudioPath", &ipc::IndexedMediaFile::derived_audio_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::IndexedMediaAsset> {
  static constexpr std::string_view name = "IndexedMediaAsset";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  // Optional members and the metadata map are listed like the plain ones, because each entry takes
  // its type from the member pointer. Changing a member's type therefore needs no edit here, but
  // it does change the record's interface.
  static constexpr auto list = std::tuple{
      field("mediaFileId", &ipc::IndexedMediaAsset::media_file_id),
      field("relativePath", &ipc::IndexedMediaAsset::relative_path),
      field("mediaType", &ipc::IndexedMediaAsset::media_type),
      field("durationMs", &ipc::IndexedMediaAsset::duration_ms),
      field("derivedAudioPath", &ipc::IndexedMediaAsset::derived_audio_path),
      field("peaksJsonPath", &ipc::IndexedMediaAsset::peaks_json_path),
      field("metadata", &ipc::IndexedMediaAsset::metadata),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WaveformPeaksPayload> {
  static constexpr std::string_view name = "WaveformPeaksPayload";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  static constexpr auto list = std::tuple{
      field("peaks", &ipc::WaveformPeaksPayload::peaks),
      field("durationSeconds", &ipc::WaveformPeaksPayload::duration_seconds),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::BatchIndexResult> {
  static constexpr std::string_view name = "BatchIndexResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  // Several neighbouring entries point to int32 members, so swapping two pointers, such as
  // created_count and updated_count, would compile and silently exchange the numbers.
  static constexpr auto list = std::tuple{
      field("workspaceId", &ipc::BatchIndexResult::workspace_id),
      field("discoveredCount", &ipc::BatchIndexResult::discovered_count),
      field("indexedCount", &ipc::BatchIndexResult::indexed_count),
      field("createdCount", &ipc::BatchIndexResult::created_count),
      field("updatedCount", &ipc::BatchIndexResult::updated_count),
      field("failedCount", &ipc::BatchIndexResult::failed_count),
      field("failures", &ipc::BatchIndexResult::failures),
      field("items", &ipc::BatchIndexResult::items),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceSubtitleSearchRequest> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchRequest";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  // None of the entries carries a may_be_absent marker, including the optional filters and limit.
  // A member added to the request also needs an entry here to be part of the table.
  static constexpr auto list = std::tuple{
      field("workspaceId", &ipc::WorkspaceSubtitleSearchRequest::workspace_id),
      field("query", &ipc::WorkspaceSubtitleSearchRequest::query),
      field("speakerId", &ipc::WorkspaceSubtitleSearchRequest::speaker_id),
      field("emotion", &ipc::WorkspaceSubtitleSearchRequest::emotion),
      field("audioEventId", &ipc::WorkspaceSubtitleSearchRequest::audio_event_id),
      field("onlyHighlights", &ipc::WorkspaceSubtitleSearchRequest::only_highlights),
      field("limit", &ipc::WorkspaceSubtitleSearchRequest::limit),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceSubtitleSearchAudioEvent> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchAudioEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  static constexpr auto list = std::tuple{
      field("id", &ipc::WorkspaceSubtitleSearchAudioEvent::id),
      field("label", &ipc::WorkspaceSubtitleSearchAudioEvent::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceSubtitleSearchResult> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  // The nested audio events have a table of their own above, and this entry only points to the
  // vector. A new key inside an event belongs in that table, not here.
  static constexpr auto list = std::tuple{
      field("segmentId", &ipc::WorkspaceSubtitleSearchResult::segment_id),
      field("mediaFileId", &ipc::WorkspaceSubtitleSearchResult::media_file_id),
      field("relativePath", &ipc::WorkspaceSubtitleSearchResult::relative_path),
      field("fileName", &ipc::WorkspaceSubtitleSearchResult::file_name),
      field("startMs", &ipc::WorkspaceSubtitleSearchResult::start_ms),
      field("endMs", &ipc::WorkspaceSubtitleSearchResult::end_ms),
      field("text", &ipc::WorkspaceSubtitleSearchResult::text),
      field("speakerId", &ipc::WorkspaceSubtitleSearchResult::speaker_id),
      field("speakerName", &ipc::WorkspaceSubtitleSearchResult::speaker_name),
      field("emotions", &ipc::WorkspaceSubtitleSearchResult::emotions),
      field("audioEvents", &ipc::WorkspaceSubtitleSearchResult::audio_events),
      field("vectorDistance", &ipc::WorkspaceSubtitleSearchResult::vector_distance),
      field("rerankScore", &ipc::WorkspaceSubtitleSearchResult::rerank_score),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceSubtitleSearchSpeakerFacet> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchSpeakerFacet";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  static constexpr auto list = std::tuple{
      field("id", &ipc::WorkspaceSubtitleSearchSpeakerFacet::id),
      field("label", &ipc::WorkspaceSubtitleSearchSpeakerFacet::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceSubtitleSearchValueFacet> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchValueFacet";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  static constexpr auto list = std::tuple{
      field("value", &ipc::WorkspaceSubtitleSearchValueFacet::value),
      field("label", &ipc::WorkspaceSubtitleSearchValueFacet::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceSubtitleSearchFacets> {
  static constexpr std::string_view name = "WorkspaceSubtitleSearchFacets";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  static constexpr auto list = std::tuple{
      field("speakers", &ipc::WorkspaceSubtitleSearchFacets::speakers),
      field("emotions", &ipc::WorkspaceSubtitleSearchFacets::emotions),
      field("audioEvents", &ipc::WorkspaceSubtitleSearchFacets::audio_events),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::SubtitleTextEmbedding> {
  static constexpr std::string_view name = "SubtitleTextEmbedding";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  static constexpr auto list = std::tuple{
      field("text", &ipc::SubtitleTextEmbedding::text),
      field("embedding", &ipc::SubtitleTextEmbedding::embedding),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::SubtitleVectorizationResult> {
  static constexpr std::string_view name = "SubtitleVectorizationResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  // The embeddings entry refers to a list of SubtitleTextEmbedding, whose table stands just above.
  // The specialisation for a nested record should come before any use that needs it.
  static constexpr auto list = std::tuple{
      field("modelPath", &ipc::SubtitleVectorizationResult::model_path),
      field("dimension", &ipc::SubtitleVectorizationResult::dimension),
      field("elapsedMs", &ipc::SubtitleVectorizationResult::elapsed_ms),
      field("embeddings", &ipc::SubtitleVectorizationResult::embeddings),
  };
};

template <>
struct tamrix::records::EnumNames<tamrix::ipc::ShotVisualAnalysisMode> {
  static constexpr std::string_view name = "ShotVisualAnalysisMode";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/indexing.hpp");
  // An enumerator without a pair here would still compile, so extend this array together with the
  // enum. The texts are lower case and are separate from the C++ names, so renaming Deep or Light
  // leaves them unchanged.
  static constexpr std::array values{
      std::pair{ipc::ShotVisualAnalysisMode::Deep, std::string_view("deep")},
      std::pair{ipc::ShotVisualAnalysisMode::Light, std::string_view("light")},
  };
};
