// Records of media indexing that cross to the interface: the outcome of indexing a batch of files
// (BatchIndexResult with its IndexingFailure and IndexedMediaFile entries) and the waveform of one
// file (WaveformPeaksPayload). Every key is always written, an absent value as null. The progress
// payload of "workspace-index-progress" lives with the other event payloads (records/events.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::media {

struct IndexingFailure {
  std::string file_path;
  std::string message;
  bool operator==(const IndexingFailure&) const = default;
};

struct IndexedMediaFile {
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string media_type;
  std::string status;
  std::optional<std::string> derived_audio_path;
  bool operator==(const IndexedMediaFile&) const = default;
};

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

// One entry of the per-file duration summary the pipeline logs (snake_case keys).
struct IndexStepTiming {
  std::string step;
  std::uint64_t elapsed_ms = 0;
  bool completed = false;
  bool operator==(const IndexStepTiming&) const = default;
};

struct WaveformPeaksPayload {
  std::vector<double> peaks;
  std::optional<double> duration_seconds;
  bool operator==(const WaveformPeaksPayload&) const = default;
};

}  // namespace tamrix::media

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::media::IndexingFailure> {
  static constexpr std::string_view name = "IndexingFailure";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/media/index_records.hpp");
  static constexpr auto list = std::tuple{
      field("filePath", &media::IndexingFailure::file_path),
      field("message", &media::IndexingFailure::message),
  };
};

template <>
struct tamrix::records::Fields<tamrix::media::IndexedMediaFile> {
  static constexpr std::string_view name = "IndexedMediaFile";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/media/index_records.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFileId", &media::IndexedMediaFile::media_file_id),
      field("relativePath", &media::IndexedMediaFile::relative_path),
      field("mediaType", &media::IndexedMediaFile::media_type),
      field("status", &media::IndexedMediaFile::status),
      field("derivedAudioPath", &media::IndexedMediaFile::derived_audio_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::media::BatchIndexResult> {
  static constexpr std::string_view name = "BatchIndexResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/media/index_records.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &media::BatchIndexResult::workspace_id),
      field("discoveredCount", &media::BatchIndexResult::discovered_count),
      field("indexedCount", &media::BatchIndexResult::indexed_count),
      field("createdCount", &media::BatchIndexResult::created_count),
      field("updatedCount", &media::BatchIndexResult::updated_count),
      field("failedCount", &media::BatchIndexResult::failed_count),
      field("failures", &media::BatchIndexResult::failures),
      field("items", &media::BatchIndexResult::items),
  };
};

template <>
struct tamrix::records::Fields<tamrix::media::WaveformPeaksPayload> {
  static constexpr std::string_view name = "WaveformPeaksPayload";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/media/index_records.hpp");
  static constexpr auto list = std::tuple{
      field("peaks", &media::WaveformPeaksPayload::peaks),
      field("durationSeconds", &media::WaveformPeaksPayload::duration_seconds),
  };
};

template <>
struct tamrix::records::Fields<tamrix::media::IndexStepTiming> {
  static constexpr std::string_view name = "IndexStepTiming";
  static constexpr auto list = std::tuple{
      field("step", &media::IndexStepTiming::step),
      field("elapsed_ms", &media::IndexStepTiming::elapsed_ms),
      field("completed", &media::IndexStepTiming::completed),
  };
};
