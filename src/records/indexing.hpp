// Interface records of media indexing: the outcome of indexing a batch of files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::indexing {

// The table below states no default for either member, so reading an object needs both keys.
// Unknown keys are skipped.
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
  // Reading accepts a missing key or null as empty. Writing gives null rather than dropping the
  // key, because the table entry does not carry may_be_absent.
  std::optional<std::string> derived_audio_path;
  bool operator==(const IndexedMediaFile&) const = default;
};

// Nothing here ties the counts to the lists: code that fills failures must set failed_count
// itself.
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

}  // namespace tamrix::indexing

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::indexing::IndexingFailure> {
  // The name feeds type_identity and the reader's failure texts, so renaming it changes the
  // identity under which the type is described.
  static constexpr std::string_view name = "IndexingFailure";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/indexing.hpp");
  // The order matters twice: write_text emits members in it, and an array is read by position, so
  // ["a.mp4","bad"] gives file_path "a.mp4" and message "bad".
  static constexpr auto list = std::tuple{
      field("filePath", &indexing::IndexingFailure::file_path),
      field("message", &indexing::IndexingFailure::message),
  };
};

template <>
struct tamrix::records::Fields<tamrix::indexing::IndexedMediaFile> {
  static constexpr std::string_view name = "IndexedMediaFile";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/indexing.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFileId", &indexing::IndexedMediaFile::media_file_id),
      field("relativePath", &indexing::IndexedMediaFile::relative_path),
      field("mediaType", &indexing::IndexedMediaFile::media_type),
      field("status", &indexing::IndexedMediaFile::status),
      field("derivedAudioPath", &indexing::IndexedMediaFile::derived_audio_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::indexing::BatchIndexResult> {
  static constexpr std::string_view name = "BatchIndexResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/indexing.hpp");
  // An empty list is written as [], not left out, so a default record ends with
  // "failedCount":0,"failures":[],"items":[]. On reading, each element goes through its own type's
  // table, and the first one that fails refuses the whole batch.
  static constexpr auto list = std::tuple{
      field("workspaceId", &indexing::BatchIndexResult::workspace_id),
      field("discoveredCount", &indexing::BatchIndexResult::discovered_count),
      field("indexedCount", &indexing::BatchIndexResult::indexed_count),
      field("createdCount", &indexing::BatchIndexResult::created_count),
      field("updatedCount", &indexing::BatchIndexResult::updated_count),
      field("failedCount", &indexing::BatchIndexResult::failed_count),
      field("failures", &indexing::BatchIndexResult::failures),
      field("items", &indexing::BatchIndexResult::items),
  };
};
