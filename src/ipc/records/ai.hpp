// Interface records of AI correction review and direct duplicate detection. Offsets and indexes here
// are 32-bit unsigned, unlike the signed offsets of the transcript marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipc/records/declared_at.hpp"
#include "records/record.hpp"

namespace tamrix::ipc {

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

}  // namespace tamrix::ipc

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::ipc::CorrectionReviewRow> {
  static constexpr std::string_view name = "CorrectionReviewRow";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("key", &ipc::CorrectionReviewRow::key),
      field("segmentId", &ipc::CorrectionReviewRow::segment_id),
      field("originalText", &ipc::CorrectionReviewRow::original_text),
      field("wrong", &ipc::CorrectionReviewRow::wrong),
      field("correct", &ipc::CorrectionReviewRow::correct),
      field("start", &ipc::CorrectionReviewRow::start),
      field("end", &ipc::CorrectionReviewRow::end),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::CorrectionReview> {
  static constexpr std::string_view name = "CorrectionReview";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("taskId", &ipc::CorrectionReview::task_id),
      field("workspaceId", &ipc::CorrectionReview::workspace_id),
      field("mediaFilePath", &ipc::CorrectionReview::media_file_path),
      field("relativePath", &ipc::CorrectionReview::relative_path),
      field("rows", &ipc::CorrectionReview::rows),
      field("inputTokens", &ipc::CorrectionReview::input_tokens),
      field("outputTokens", &ipc::CorrectionReview::output_tokens),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::AiDuplicateSegmentInput> {
  static constexpr std::string_view name = "AiDuplicateSegmentInput";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("text", &ipc::AiDuplicateSegmentInput::text),
      field("startMs", &ipc::AiDuplicateSegmentInput::start_ms),
      field("endMs", &ipc::AiDuplicateSegmentInput::end_ms),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::IdentifyDuplicateSegmentsRequest> {
  static constexpr std::string_view name = "IdentifyDuplicateSegmentsRequest";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("customRules", &ipc::IdentifyDuplicateSegmentsRequest::custom_rules),
      field("manuscript", &ipc::IdentifyDuplicateSegmentsRequest::manuscript),
      field("refineRetainedText", &ipc::IdentifyDuplicateSegmentsRequest::refine_retained_text),
      field("segments", &ipc::IdentifyDuplicateSegmentsRequest::segments),
      field("endpoint", &ipc::IdentifyDuplicateSegmentsRequest::endpoint),
      field("apiKey", &ipc::IdentifyDuplicateSegmentsRequest::api_key),
      field("model", &ipc::IdentifyDuplicateSegmentsRequest::model),
      field("authToken", &ipc::IdentifyDuplicateSegmentsRequest::auth_token),
      field("taskType", &ipc::IdentifyDuplicateSegmentsRequest::task_type),
      field("useCustomLlmEndpoint", &ipc::IdentifyDuplicateSegmentsRequest::use_custom_llm_endpoint),
      field("thinking", &ipc::IdentifyDuplicateSegmentsRequest::thinking),
      field("maxChunkChars", &ipc::IdentifyDuplicateSegmentsRequest::max_chunk_chars),
      field("chunkOverlap", &ipc::IdentifyDuplicateSegmentsRequest::chunk_overlap),
      field("locale", &ipc::IdentifyDuplicateSegmentsRequest::locale),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::AiDuplicateTextRange> {
  static constexpr std::string_view name = "AiDuplicateTextRange";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("sentenceIndex", &ipc::AiDuplicateTextRange::sentence_index),
      field("startOffset", &ipc::AiDuplicateTextRange::start_offset),
      field("endOffset", &ipc::AiDuplicateTextRange::end_offset),
      field("text", &ipc::AiDuplicateTextRange::text),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::IdentifyDuplicateSegmentsResult> {
  static constexpr std::string_view name = "IdentifyDuplicateSegmentsResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/ai.hpp");
  static constexpr auto list = std::tuple{
      field("duplicateSentenceIndexes", &ipc::IdentifyDuplicateSegmentsResult::duplicate_sentence_indexes),
      field("duplicateTextRanges", &ipc::IdentifyDuplicateSegmentsResult::duplicate_text_ranges),
      field("chunkCount", &ipc::IdentifyDuplicateSegmentsResult::chunk_count),
      field("tokens", &ipc::IdentifyDuplicateSegmentsResult::tokens),
      field("inputTokens", &ipc::IdentifyDuplicateSegmentsResult::input_tokens),
      field("outputTokens", &ipc::IdentifyDuplicateSegmentsResult::output_tokens),
  };
};
