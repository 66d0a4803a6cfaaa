// The parameter record of each task type: written into task_executions.parameters_json by the
// enqueue command, read back by the executor at every start (first run, after a resume, after a
// restart). The field names, types and defaults are the contract between the two sides, so a
// row written by an older version still reads.
//
// Credentials: the `authToken` members are always written empty. The token itself is kept in the
// sensitive store (tasks_credentials.hpp) and read by the executor when it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "ai/correction_records.hpp"
#include "analysis/shot_understanding_run.hpp"
#include "export/export_request.hpp"
#include "i18n/messages.hpp"
#include "records/fields.hpp"
#include "records/record.hpp"
#include "remote/remote_options.hpp"

namespace tamrix::jobs {

using analysis::ShotVisualAnalysisMode;
using exporting::ExportMediaRequest;
using exporting::ExportShotsRequest;
using remote::RemoteTranscriptionOptions;

// The two identifying members have to come from the row. The analysis flag is marked `defaulted`
// in the field list, so its initialiser, true, is part of the row format: changing it changes what
// a row without the key means.
struct LocalTranscriptionTaskParameters {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  bool run_post_transcription_audio_analysis = true;
  bool operator==(const LocalTranscriptionTaskParameters&) const = default;
};

// The only transcription record with a token. `auth_token` is what the executor can hand to
// task_auth_token as `from_parameters`: non-empty text there wins over the store, empty text sends
// the lookup to the store.
struct RemoteTranscriptionTaskParameters {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  RemoteTranscriptionOptions options;
  std::string auth_token;
  bool operator==(const RemoteTranscriptionTaskParameters&) const = default;
};

// Carries no recognition options, since the run works on the transcript already stored for this
// media file.
struct SpeakerRecognitionTaskParameters {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  bool operator==(const SpeakerRecognitionTaskParameters&) const = default;
};

using ai::CorrectionParameters;

// `manuscript` is the one member marked `defaulted` in the field list; a row without it stands for
// an empty manuscript.
struct AiDuplicateDetectionTaskParameters {
  std::string manuscript;
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  std::string auth_token;
  bool operator==(const AiDuplicateDetectionTaskParameters&) const = default;
};

// `custom_highlight_rules` is not marked `defaulted`, unlike the manuscript of the duplicate
// detection record, so the enqueuing side writes the key even when there are no rules.
struct AiHighlightDetectionTaskParameters {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  std::string auth_token;
  std::string custom_highlight_rules;
  bool operator==(const AiHighlightDetectionTaskParameters&) const = default;
};

// The two last members together choose the kind of run. No path and not lightweight means the
// whole workspace; a path alone means that folder or file; lightweight with a path means that one
// file. Lightweight without a path is refused by the executor, not by the reader, so such a row
// still parses.
struct WorkspaceIndexTaskParameters {
  std::int32_t workspace_id = 0;
  std::optional<std::string> relative_path;
  bool lightweight = false;
  bool operator==(const WorkspaceIndexTaskParameters&) const = default;
};

// Names the file twice, by media path and by workspace-relative path, and nothing here checks that
// they agree; the enqueuing side has to fill both for the same file. Both switches start as true,
// so a row without them asks for emotions and audio events alike.
struct SpeakerEmotionRecognitionTaskParameters {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  std::string relative_path;
  bool recognize_emotions = true;
  bool recognize_audio_events = true;
  bool operator==(const SpeakerEmotionRecognitionTaskParameters&) const = default;
};

// The file is named by its workspace-relative path alone. Deep is the mode of a row that names
// none, so reordering or replacing this initialiser changes how such rows run.
struct ShotVisualUnderstandingTaskParameters {
  std::int32_t workspace_id = 0;
  std::string relative_path;
  ShotVisualAnalysisMode analysis_mode = ShotVisualAnalysisMode::Deep;
  bool operator==(const ShotVisualUnderstandingTaskParameters&) const = default;
};

// Needs the workspace id to give the relative path a meaning: the same "clips/a.mp4" can exist in
// two workspaces.
struct FaceRecognitionTaskParameters {
  std::int32_t workspace_id = 0;
  std::string relative_path;
  bool operator==(const FaceRecognitionTaskParameters&) const = default;
};

// Task types transcript_selection_export and clip_composition.
struct TranscriptSelectionExportTaskParameters {
  std::int32_t workspace_id = 0;
  // Stored as one nested value under "request", so a change to ExportMediaRequest also changes
  // what the waiting rows of this task must contain.
  ExportMediaRequest request;
  bool operator==(const TranscriptSelectionExportTaskParameters&) const = default;
};

// Differs from the transcript selection record only in the request type. The two share their outer
// keys, so the task type, not the JSON's outer shape, tells which record a row holds.
struct MultipleClipExportTaskParameters {
  std::int32_t workspace_id = 0;
  ExportShotsRequest request;
  bool operator==(const MultipleClipExportTaskParameters&) const = default;
};

// How an executor words a parameter failure: `missing()` for a row without text and
// `invalid(reader's text)` for a text that is not the record. A wording without `missing` reads a
// row without text as the empty text, so its failure is `invalid` of the reader's text.
//
// The plain wording: "Task parameters are missing", "Failed to parse task parameters: <reader's text>".
struct PlainParameterTexts {
  static std::string missing() { return "Task parameters are missing"; }
  static std::string invalid(const std::string& error) { return "Failed to parse task parameters: " + error; }
};
// The catalogue's: rust.task.error.parameters_missing, rust.task.error.parameters_invalid {error}.
struct CataloguedParameterTexts {
  // Looked up at each call instead of being held in a constant, so the text is the catalogue's at
  // the moment of the failure.
  static std::string missing() { return i18n::lookup_message("rust.task.error.parameters_missing"); }
  static std::string invalid(const std::string& error) {
    return i18n::tr("rust.task.error.parameters_invalid", {{"error", error}});
  }
};

// The executor's reading of its row, worded by `Texts`.
template <class Parameters, class Texts = PlainParameterTexts>
Result<Parameters> read_task_parameters(const std::optional<std::string>& parameters_json) {
  // Decided at compile time from the wording type. One without `missing` still compiles, because
  // this branch is then dropped, and that is what lets an absent text reach the reader below.
  if constexpr (requires { Texts::missing(); }) {
    if (!parameters_json) return failure(Texts::missing());
  }
  auto read = records::read_text<Parameters>(parameters_json.value_or(std::string()));
  // The reader's text is wrapped exactly once here. With the plain wording, a reader error "x"
  // becomes "Failed to parse task parameters: x"; callers pass it on without adding a prefix of
  // their own.
  if (!read) return failure(Texts::invalid(read.error()));
  return read;
}

}  // namespace tamrix::jobs

// The specialisations stand outside tamrix::jobs because a template of tamrix::records can't be
// specialised from inside an unrelated namespace. read_task_parameters may come before them, since
// its body is instantiated only where an executor uses it; that use must see the specialisation
// first.
template <>
struct tamrix::records::Fields<tamrix::jobs::LocalTranscriptionTaskParameters> {
  using T = tamrix::jobs::LocalTranscriptionTaskParameters;
  // Written by hand in each specialisation, as is the path below. Renaming the struct or moving it
  // to another header doesn't update either.
  static constexpr std::string_view name = "LocalTranscriptionTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  // Each entry ties a stored JSON key to a member. The member can be renamed freely, but the key
  // is data in existing rows: changing "mediaFilePath" would leave waiting tasks with a key that
  // no longer matches.
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
      field("runPostTranscriptionAudioAnalysis", &T::run_post_transcription_audio_analysis, defaulted),
  };
};

template <>
struct tamrix::records::Fields<tamrix::jobs::RemoteTranscriptionTaskParameters> {
  using T = tamrix::jobs::RemoteTranscriptionTaskParameters;
  static constexpr std::string_view name = "RemoteTranscriptionTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  // "authToken" isn't marked `defaulted`, so the key stays in the row with empty text instead of
  // being dropped. The start-up move keeps to this as well, by blanking the value.
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
      field("options", &T::options),
      field("authToken", &T::auth_token),
  };
};

template <>
struct tamrix::records::Fields<tamrix::jobs::SpeakerRecognitionTaskParameters> {
  using T = tamrix::jobs::SpeakerRecognitionTaskParameters;
  static constexpr std::string_view name = "SpeakerRecognitionTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::jobs::AiDuplicateDetectionTaskParameters> {
  using T = tamrix::jobs::AiDuplicateDetectionTaskParameters;
  static constexpr std::string_view name = "AiDuplicateDetectionTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  // Only "manuscript" may be left out. A member added later needs `defaulted` too if rows already
  // waiting are to remain readable.
  static constexpr auto list = std::tuple{
      field("manuscript", &T::manuscript, defaulted),
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
      field("authToken", &T::auth_token),
  };
};

template <>
struct tamrix::records::Fields<tamrix::jobs::AiHighlightDetectionTaskParameters> {
  using T = tamrix::jobs::AiHighlightDetectionTaskParameters;
  static constexpr std::string_view name = "AiHighlightDetectionTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
      field("authToken", &T::auth_token),
      field("customHighlightRules", &T::custom_highlight_rules),
  };
};

template <>
struct tamrix::records::Fields<tamrix::jobs::WorkspaceIndexTaskParameters> {
  using T = tamrix::jobs::WorkspaceIndexTaskParameters;
  static constexpr std::string_view name = "WorkspaceIndexTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  // "relativePath" has no `defaulted` mark, but its member is an optional, so "no path" is a value
  // of its own and differs from an empty path. The executor tests it for presence, not for
  // emptiness.
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("relativePath", &T::relative_path),
      field("lightweight", &T::lightweight, defaulted),
  };
};

template <>
struct tamrix::records::Fields<tamrix::jobs::SpeakerEmotionRecognitionTaskParameters> {
  using T = tamrix::jobs::SpeakerEmotionRecognitionTaskParameters;
  static constexpr std::string_view name = "SpeakerEmotionRecognitionTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  // Both switches are `defaulted` to the struct's true, so turning one off takes an explicit false
  // in the row.
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
      field("relativePath", &T::relative_path),
      field("recognizeEmotions", &T::recognize_emotions, defaulted),
      field("recognizeAudioEvents", &T::recognize_audio_events, defaulted),
  };
};

template <>
struct tamrix::records::Fields<tamrix::jobs::ShotVisualUnderstandingTaskParameters> {
  using T = tamrix::jobs::ShotVisualUnderstandingTaskParameters;
  static constexpr std::string_view name = "ShotVisualUnderstandingTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  // The mode is an enumeration. Its stored spelling isn't set in this list, so renaming its values
  // has to be weighed against existing rows as well.
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("relativePath", &T::relative_path),
      field("analysisMode", &T::analysis_mode, defaulted),
  };
};

template <>
struct tamrix::records::Fields<tamrix::jobs::FaceRecognitionTaskParameters> {
  using T = tamrix::jobs::FaceRecognitionTaskParameters;
  static constexpr std::string_view name = "FaceRecognitionTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("relativePath", &T::relative_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::jobs::TranscriptSelectionExportTaskParameters> {
  using T = tamrix::jobs::TranscriptSelectionExportTaskParameters;
  static constexpr std::string_view name = "TranscriptSelectionExportTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("request", &T::request),
  };
};

template <>
struct tamrix::records::Fields<tamrix::jobs::MultipleClipExportTaskParameters> {
  using T = tamrix::jobs::MultipleClipExportTaskParameters;
  static constexpr std::string_view name = "MultipleClipExportTaskParameters";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/jobs/task_parameters.hpp");
  // Uses the same two keys as the transcript selection export; only the type read for "request"
  // differs.
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("request", &T::request),
  };
};
