// Interface records of AI correction, whose owner is not built yet. Offsets here are 32-bit unsigned,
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

// The arguments of enqueue_ai_correction_task, read and described one by one.
struct AiCorrectionTaskArguments {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  std::string auth_token;
  std::string model;
  std::string language;
  std::string supplier_id;
  std::string manuscript;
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

template <>
struct tamrix::records::Fields<tamrix::ai::AiCorrectionTaskArguments> {
  using T = tamrix::ai::AiCorrectionTaskArguments;
  static constexpr std::string_view name = "AiCorrectionTaskArguments";
  // Keys are the command's parameter names; each field is sent and described as its own argument.
  static constexpr bool command_arguments = true;
  static constexpr auto list = std::tuple{
      field("workspace_id", &T::workspace_id), field("media_file_path", &T::media_file_path),
      field("auth_token", &T::auth_token),     field("model", &T::model),
      field("language", &T::language),         field("supplier_id", &T::supplier_id),
      field("manuscript", &T::manuscript),
  };
};
