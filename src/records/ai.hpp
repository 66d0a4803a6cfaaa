// The AI correction review and its rows, as the interface receives them. They stay beside the event
// list because the events "ai-correction-ready" and "ai-correction-applied" carry the review; the
// rest of AI correction's records are in ai/correction_records.hpp. Offsets here are 32-bit unsigned,
// unlike the signed offsets of the transcript marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::ai {

struct CorrectionReviewRow {
  std::string key;
  std::int32_t segment_id = 0;
  std::string original_text;
  std::string wrong;
  std::string correct;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const CorrectionReviewRow&) const = default;
};

struct CorrectionReview {
  std::string task_id;
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  std::string relative_path;
  std::vector<CorrectionReviewRow> rows;
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  bool operator==(const CorrectionReview&) const = default;
};

}  // namespace tamrix::ai

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::ai::CorrectionReviewRow> {
  using T = tamrix::ai::CorrectionReviewRow;
  static constexpr std::string_view name = "CorrectionReviewRow";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("key", &T::key),     field("segmentId", &T::segment_id), field("originalText", &T::original_text),
      field("wrong", &T::wrong), field("correct", &T::correct),      field("start", &T::start),
      field("end", &T::end),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::CorrectionReview> {
  using T = tamrix::ai::CorrectionReview;
  static constexpr std::string_view name = "CorrectionReview";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("taskId", &T::task_id),
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
      field("relativePath", &T::relative_path),
      field("rows", &T::rows),
      field("inputTokens", &T::input_tokens),
      field("outputTokens", &T::output_tokens),
  };
};
