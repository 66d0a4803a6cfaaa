// Interface records of AI correction review and direct duplicate detection. Offsets and indexes here
// are 32-bit unsigned, unlike the signed offsets of the transcript marks.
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

struct AiDuplicateSegmentInput {
  std::string text;
  std::optional<std::int32_t> start_ms;
  std::optional<std::int32_t> end_ms;
  bool operator==(const AiDuplicateSegmentInput&) const = default;
};

struct IdentifyDuplicateSegmentsRequest {
  std::optional<std::string> custom_rules;
  std::optional<std::string> manuscript;
  std::optional<bool> refine_retained_text;
  std::vector<AiDuplicateSegmentInput> segments;
  std::string endpoint;
  std::string api_key;
  std::string model;
  std::optional<std::string> auth_token;
  std::optional<std::string> task_type;
  std::optional<bool> use_custom_llm_endpoint;
  std::optional<bool> thinking;
  std::optional<std::uint32_t> max_chunk_chars;
  std::optional<std::uint32_t> chunk_overlap;
  std::optional<std::string> locale;
  bool operator==(const IdentifyDuplicateSegmentsRequest&) const = default;
};

struct AiDuplicateTextRange {
  std::uint32_t sentence_index = 0;
  std::uint32_t start_offset = 0;
  std::uint32_t end_offset = 0;
  std::string text;
  bool operator==(const AiDuplicateTextRange&) const = default;
};

struct IdentifyDuplicateSegmentsResult {
  std::vector<std::uint32_t> duplicate_sentence_indexes;
  std::vector<AiDuplicateTextRange> duplicate_text_ranges;
  std::uint32_t chunk_count = 0;
  std::uint32_t tokens = 0;
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  bool operator==(const IdentifyDuplicateSegmentsResult&) const = default;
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
      field("key", &T::key),
      field("segmentId", &T::segment_id),
      field("originalText", &T::original_text),
      field("wrong", &T::wrong),
      field("correct", &T::correct),
      field("start", &T::start),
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
struct tamrix::records::Fields<tamrix::ai::AiDuplicateSegmentInput> {
  using T = tamrix::ai::AiDuplicateSegmentInput;
  static constexpr std::string_view name = "AiDuplicateSegmentInput";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("text", &T::text),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::IdentifyDuplicateSegmentsRequest> {
  using T = tamrix::ai::IdentifyDuplicateSegmentsRequest;
  static constexpr std::string_view name = "IdentifyDuplicateSegmentsRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("customRules", &T::custom_rules),
      field("manuscript", &T::manuscript),
      field("refineRetainedText", &T::refine_retained_text),
      field("segments", &T::segments),
      field("endpoint", &T::endpoint),
      field("apiKey", &T::api_key),
      field("model", &T::model),
      field("authToken", &T::auth_token),
      field("taskType", &T::task_type),
      field("useCustomLlmEndpoint", &T::use_custom_llm_endpoint),
      field("thinking", &T::thinking),
      field("maxChunkChars", &T::max_chunk_chars),
      field("chunkOverlap", &T::chunk_overlap),
      field("locale", &T::locale),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::AiDuplicateTextRange> {
  using T = tamrix::ai::AiDuplicateTextRange;
  static constexpr std::string_view name = "AiDuplicateTextRange";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("sentenceIndex", &T::sentence_index),
      field("startOffset", &T::start_offset),
      field("endOffset", &T::end_offset),
      field("text", &T::text),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::IdentifyDuplicateSegmentsResult> {
  using T = tamrix::ai::IdentifyDuplicateSegmentsResult;
  static constexpr std::string_view name = "IdentifyDuplicateSegmentsResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("duplicateSentenceIndexes", &T::duplicate_sentence_indexes),
      field("duplicateTextRanges", &T::duplicate_text_ranges),
      field("chunkCount", &T::chunk_count),
      field("tokens", &T::tokens),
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
      field("workspace_id", &T::workspace_id),     field("media_file_path", &T::media_file_path),
      field("auth_token", &T::auth_token),         field("model", &T::model),
      field("language", &T::language),             field("supplier_id", &T::supplier_id),
      field("manuscript", &T::manuscript),
  };
};
