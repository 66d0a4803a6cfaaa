// Duplicate detection's records: the interface's request and result, the sentence pieces a run cuts
// the segments into, and the ranges a chunk request reads from the model's answer.
//
// Offsets of `AiDuplicateTextRange` count UTF-16 code units of the segment text (what the interface
// and the transcript marks count); everything inside a run counts characters (Unicode scalar
// values) and is converted once, where ranges leave the chunk request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::ai {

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

// One sentence piece of a run: `id` counts pieces over the whole request, `start_char` is the
// character position of its first (non-blank) character in its segment's text.
struct DuplicateSentence {
  std::string text;
  std::uint32_t id = 0;
  std::uint32_t segment_index = 0;
  std::uint32_t start_char = 0;
  bool operator==(const DuplicateSentence&) const = default;
};

using DuplicateChunk = std::vector<DuplicateSentence>;

// One range inside one chunk sentence, in characters of the sentence text (end excluded).
struct DuplicateRangeCandidate {
  std::string text;
  std::uint32_t position = 0;  // the sentence's position in the chunk
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const DuplicateRangeCandidate&) const = default;
};

struct DuplicateChunkOutput {
  std::vector<AiDuplicateTextRange> ranges;
  std::uint32_t tokens = 0;
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
};

}  // namespace tamrix::ai

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::ai::AiDuplicateSegmentInput> {
  using T = tamrix::ai::AiDuplicateSegmentInput;
  static constexpr std::string_view name = "AiDuplicateSegmentInput";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/ai/duplicate_records.hpp");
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
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/ai/duplicate_records.hpp");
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
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/ai/duplicate_records.hpp");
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
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/ai/duplicate_records.hpp");
  static constexpr auto list = std::tuple{
      field("duplicateSentenceIndexes", &T::duplicate_sentence_indexes),
      field("duplicateTextRanges", &T::duplicate_text_ranges),
      field("chunkCount", &T::chunk_count),
      field("tokens", &T::tokens),
      field("inputTokens", &T::input_tokens),
      field("outputTokens", &T::output_tokens),
  };
};
