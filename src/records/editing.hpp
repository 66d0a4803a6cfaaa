// Interface records of transcript editing that needs analysis: the result of smart word removal.
#pragma once

#include <string>
#include <vector>

#include "records/fields.hpp"
#include "records/transcript.hpp"

namespace tamrix::editing {

struct SmartRemoveTranscriptWordsResult {
  transcript::StoredTranscriptRecord record;
  std::vector<transcript::TranscriptTextRangeInput> deleted_text_ranges;
  std::vector<std::string> deleted_gap_keys;
  std::vector<std::string> persisted_deleted_gap_keys;
};

}  // namespace tamrix::editing

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::editing::SmartRemoveTranscriptWordsResult> {
  using T = tamrix::editing::SmartRemoveTranscriptWordsResult;
  static constexpr std::string_view name = "SmartRemoveTranscriptWordsResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/editing.hpp");
  static constexpr auto list = std::tuple{
      field("record", &T::record),
      field("deletedTextRanges", &T::deleted_text_ranges),
      field("deletedGapKeys", &T::deleted_gap_keys),
      field("persistedDeletedGapKeys", &T::persisted_deleted_gap_keys),
  };
};
