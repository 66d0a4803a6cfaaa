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
  using T = tamrix::media::IndexingFailure;
  static constexpr std::string_view name = "IndexingFailure";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/media/index_records.hpp");
  static constexpr auto list = std::tuple{
      field("filePath", &T::file_path),
      field("message", &T::message),
  };
};

template <>
struct tamrix::records::Fields<tamrix::media::IndexedMediaFile> {
  using T = tamrix::media::IndexedMediaFile;
  static constexpr std::string_view name = "IndexedMediaFile";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/media/index_records.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFileId", &T::media_file_id),
      field("relativePath", &T::relative_path),
      field("mediaType", &T::media_type),
      field("status", &T::status),
      field("derivedAudioPath", &T::derived_audio_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::media::BatchIndexResult> {
  using T = tamrix::media::BatchIndexResult;
  static constexpr std::string_view name = "BatchIndexResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/media/index_records.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),   field("discoveredCount", &T::discovered_count),
      field("indexedCount", &T::indexed_count), field("createdCount", &T::created_count),
      field("updatedCount", &T::updated_count), field("failedCount", &T::failed_count),
      field("failures", &T::failures),          field("items", &T::items),
  };
};

template <>
struct tamrix::records::Fields<tamrix::media::WaveformPeaksPayload> {
  using T = tamrix::media::WaveformPeaksPayload;
  static constexpr std::string_view name = "WaveformPeaksPayload";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/media/index_records.hpp");
  static constexpr auto list = std::tuple{
      field("peaks", &T::peaks),
      field("durationSeconds", &T::duration_seconds),
  };
};

template <>
struct tamrix::records::Fields<tamrix::media::IndexStepTiming> {
  using T = tamrix::media::IndexStepTiming;
  static constexpr std::string_view name = "IndexStepTiming";
  static constexpr auto list = std::tuple{
      field("step", &T::step),
      field("elapsed_ms", &T::elapsed_ms),
      field("completed", &T::completed),
  };
};
