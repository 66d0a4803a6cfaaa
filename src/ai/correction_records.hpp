// Records of AI correction: the arguments of enqueue_ai_correction_task and the parameters of the
// "ai_correction" task it queues, the model's (or an outside agent's) answer, the edits accepted from
// it, the pending correction that waits on disk for the user's review, and the text changes an
// applied review makes. The review and its rows, which the interface and the events carry, are in
// records/ai.hpp.
//
// Offsets: edits and review rows count characters (Unicode scalar values) of a segment's text; the
// replacements an applied review makes count UTF-16 code units, the unit of the transcript marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai.hpp"
#include "records/fields.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::ai {

// The parameters JSON of an "ai_correction" execution. `auth_token` is written empty: the token
// waits in the sensitive store under the execution's entry.
struct CorrectionParameters {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  std::string auth_token;
  std::string model;
  std::string manuscript;
  std::string language;
  std::string supplier_id;
  bool operator==(const CorrectionParameters&) const = default;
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

// The answer's envelope: each element is read as a ManuscriptChange on its own, so one malformed
// element loses only itself.
struct ManuscriptChanges {
  std::vector<nlohmann::json> corrections;
};

// An accepted proposal: characters start..end of its segment's text are `wrong`.
struct CorrectionEdit {
  std::uint64_t segment_id = 0;
  std::string wrong;
  std::string correct;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const CorrectionEdit&) const = default;
};

// A review with the transcript it was computed from, exactly as loaded then.
struct PendingCorrection {
  CorrectionReview review;
  transcript::StoredTranscriptRecord transcript;
};

// UTF-16 units of the old text: [start, end) replaced by a text of `new_length` units.
struct TextReplacement {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t new_length = 0;
  bool operator==(const TextReplacement&) const = default;
};

// One segment changed by an applied review. `words_json` is absent when the segment has no words.
struct SegmentTextUpdate {
  std::int32_t segment_id = 0;
  std::string old_text;
  std::string new_text;
  std::vector<TextReplacement> replacements;
  std::optional<std::string> words_json;
  bool operator==(const SegmentTextUpdate&) const = default;
};

}  // namespace tamrix::ai

template <>
struct tamrix::records::Fields<tamrix::ai::CorrectionParameters> {
  using T = tamrix::ai::CorrectionParameters;
  static constexpr std::string_view name = "CorrectionParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/ai/correction_records.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
      field("authToken", &T::auth_token),
      field("model", &T::model, second_spelling("detectionModel")),
      field("manuscript", &T::manuscript, defaulted),
      field("language", &T::language),
      field("supplierId", &T::supplier_id),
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

template <>
struct tamrix::records::Fields<tamrix::ai::ManuscriptChanges> {
  using T = tamrix::ai::ManuscriptChanges;
  static constexpr std::string_view name = "ManuscriptChanges";
  static constexpr auto list = std::tuple{field("corrections", &T::corrections)};
};

template <>
struct tamrix::records::Fields<tamrix::ai::PendingCorrection> {
  using T = tamrix::ai::PendingCorrection;
  static constexpr std::string_view name = "PendingCorrection";
  static constexpr auto list = std::tuple{field("review", &T::review), field("transcript", &T::transcript)};
};
