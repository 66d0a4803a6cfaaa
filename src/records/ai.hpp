// Interface records of AI correction review, whose owner is not built yet. Offsets here are 32-bit
// unsigned, unlike the signed offsets of the transcript marks.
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
  static constexpr std::string_view name = "CorrectionReviewRow";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("key", &ai::CorrectionReviewRow::key),
      field("segmentId", &ai::CorrectionReviewRow::segment_id),
      field("originalText", &ai::CorrectionReviewRow::original_text),
      field("wrong", &ai::CorrectionReviewRow::wrong),
      field("correct", &ai::CorrectionReviewRow::correct),
      field("start", &ai::CorrectionReviewRow::start),
      field("end", &ai::CorrectionReviewRow::end),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::CorrectionReview> {
  static constexpr std::string_view name = "CorrectionReview";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("taskId", &ai::CorrectionReview::task_id),
      field("workspaceId", &ai::CorrectionReview::workspace_id),
      field("mediaFilePath", &ai::CorrectionReview::media_file_path),
      field("relativePath", &ai::CorrectionReview::relative_path),
      field("rows", &ai::CorrectionReview::rows),
      field("inputTokens", &ai::CorrectionReview::input_tokens),
      field("outputTokens", &ai::CorrectionReview::output_tokens),
  };
};
