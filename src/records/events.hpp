// Payload records of the events the back end sends to the interface. Keys are camelCase and written
// in declaration order; a float that is not finite is written as null. Records whose emitter builds
// the object itself declare their keys in ascending order, which is the order such objects have.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/ai.hpp"
#include "records/export.hpp"
#include "records/fields.hpp"
#include "records/files.hpp"
#include "records/transcript.hpp"

namespace tamrix::events {

// Progress is a double inside an optional, so a value of 0 differs from no value. A NaN or
// infinite value is also written as null, so the interface cannot tell it from unknown progress.
struct TaskExecutionUpdatedEvent {
  std::string task_id;
  std::optional<double> progress;  // null while unknown
  std::string status;
  bool operator==(const TaskExecutionUpdatedEvent&) const = default;
};

// The last four members are optional because a task may finish without a workspace, a file or an
// outcome. An empty optional is not equal to one holding 0 or an empty text, so use std::nullopt
// for absence.
struct TaskExecutionCompletedEvent {
  std::string task_id;
  std::string task_type;
  std::optional<std::int32_t> workspace_id;
  std::optional<std::string> media_file_path;
  std::optional<std::string> relative_path;
  std::optional<std::string> outcome;
  bool operator==(const TaskExecutionCompletedEvent&) const = default;
};

// The AI correction task's form of "task-execution-completed": the review it announces next is its
// outcome, so the payload has no `outcome` member at all.
struct AiCorrectionCompletedEvent {
  // The constant task_execution_completed is typed to TaskExecutionCompletedEvent and no constant
  // here carries this record, so code that takes its payload type from the constant will not pick
  // this form by itself.
  std::string task_id;
  std::string task_type;
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  std::string relative_path;
  bool operator==(const AiCorrectionCompletedEvent&) const = default;
};

struct TaskExecutionFailedEvent {
  std::string task_id;
  std::string error_message;
  bool operator==(const TaskExecutionFailedEvent&) const = default;
};

// Counts of files and counts of steps are separate, and the percentage travels as its own number.
// Since total_steps starts at 0, a reader that works out its own ratio from completed_steps must
// handle a zero total. The four texts at the end are optional and independent of each other.
struct WorkspaceIndexProgressEvent {
  std::int32_t workspace_id = 0;
  std::string phase;
  std::int32_t discovered_count = 0;
  std::int32_t indexed_count = 0;
  std::int32_t failed_count = 0;
  std::int32_t total_steps = 0;
  std::int32_t completed_steps = 0;
  std::int32_t progress_percent = 0;
  std::optional<std::string> current_file_path;
  std::optional<std::string> current_media_type;
  std::optional<std::string> current_step_label;
  std::optional<std::string> message;
  bool operator==(const WorkspaceIndexProgressEvent&) const = default;
};

// The percentage is an 8-bit unsigned number, which can hold 0 to 255. The record does not limit
// it to 100, so the emitter must compute and bound it in a wider type before storing it: 256 would
// wrap to 0.
struct ProxyVideoProgressEvent {
  std::int32_t workspace_id = 0;
  std::string relative_path;
  std::uint8_t progress_percent = 0;
  std::string phase;
  bool operator==(const ProxyVideoProgressEvent&) const = default;
};

// `node` is present for "upsert" and null for "remove".
struct WorkspaceTreeChangedEvent {
  std::int32_t workspace_id = 0;
  std::string change_type;
  std::string relative_path;
  std::optional<files::WorkspaceTreeNode> node;
  // A double holds whole milliseconds exactly up to 2^53, about 9.0e15, while present-day times
  // are near 1.7e12. A signed 32-bit integer would run out after about 24.9 days. This record
  // declares no equality operator, so code that compares events must compare its members.
  double generated_at = 0;  // Unix milliseconds; 0 when the clock is before the epoch
};

// The members stand in ascending key order, openFirstMedia before workspaceId. Put a new key in
// its sorted place, both here and in the table, rather than at the end.
struct WorkspaceSelectionCompletedEvent {
  bool open_first_media = false;
  std::int32_t workspace_id = 0;
  bool operator==(const WorkspaceSelectionCompletedEvent&) const = default;
};

// `timestamp` is RFC 3339 UTC with a "+00:00" offset.
struct LogLineEvent {
  std::string level;
  std::string message;
  std::string timestamp;
  bool operator==(const LogLineEvent&) const = default;
};

// The time is a duration, not a clock time. As an unsigned 32-bit count of milliseconds it reaches
// 4,294,967,295, about 49.7 days, before it wraps.
struct SubtitleVectorizationProgressEvent {
  std::uint32_t completed = 0;
  std::uint32_t total = 0;
  std::uint8_t progress_percent = 0;
  std::uint32_t elapsed_ms = 0;
  bool operator==(const SubtitleVectorizationProgressEvent&) const = default;
};

// Differs from LogLineEvent in its last member: a number of elapsed milliseconds instead of a
// formatted timestamp. The two log records therefore cannot share one reader in the interface.
struct SubtitleVectorizationLogEvent {
  std::string level;
  std::string message;
  std::uint32_t elapsed_ms = 0;
  bool operator==(const SubtitleVectorizationLogEvent&) const = default;
};

// The output path is optional, so an update sent before there is a file to name can leave it
// empty. It is then written as null, not as an empty text.
struct MediaExportProgressEvent {
  std::uint8_t progress_percent = 0;
  std::string phase;
  std::string message;
  std::optional<std::string> output_file_path;
  bool operator==(const MediaExportProgressEvent&) const = default;
};

// The one payload with 64-bit counters.
struct ShotExportProgressEvent {
  std::uint8_t progress_percent = 0;
  // These counters are wider than JavaScript's exact integers. A page that parses them as ordinary
  // numbers gets exact values only up to 2^53.
  std::uint64_t current_shot = 0;
  std::uint64_t total_shots = 0;
  std::string message;
  bool operator==(const ShotExportProgressEvent&) const = default;
};

// Finding no duplicates is expressed by an empty list, since ranges is a plain vector and cannot
// be null. Like the tree change record, this one has no equality operator.
struct AiDuplicateDetectionCompletedEvent {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  std::vector<transcript::TranscriptTextRangeInput> ranges;
};

// `error` is always null; the key is part of the payload the interface matches on.
struct AgentHighlightsResultEvent {
  std::uint32_t count = 0;
  std::optional<std::string> error;
  std::string media_file_path;
  std::int32_t workspace_id = 0;
  bool operator==(const AgentHighlightsResultEvent&) const = default;
};

// The default is Disconnected, so a record whose status was never set does not claim a live
// connection. EnumNames in records/export.hpp supplies the text that stands for each value.
struct DavinciConnectionEvent {
  exporting::DavinciConnectionStatus status = exporting::DavinciConnectionStatus::Disconnected;
  bool operator==(const DavinciConnectionEvent&) const = default;
};

// As the plug-in reported it; `result` is passed on unchanged (null when it sent none).
struct DavinciPluginErrorEvent {
  // This is a payload member reported by the plug-in, not the name the record is sent under, which
  // is "davinci-plugin-error".
  std::string event;
  std::optional<std::string> app;
  std::string stage;
  // Optional so that a reported id of 0 stays distinct from no id at all.
  std::optional<std::uint32_t> id;
  std::optional<std::string> method;
  std::string error;
  std::optional<std::string> timestamp;
  // Holding any JSON value here is what makes this header need the JSON library, which the field
  // tables alone do not. A default-constructed value is JSON null, and equality compares the whole
  // nested value.
  nlohmann::json result;
  bool operator==(const DavinciPluginErrorEvent&) const = default;
};

// An event name and the one payload record it carries.
template <class Payload>
struct Event {
  using payload_type = Payload;
  // A view, not a copy, so it must refer to text that outlives the constant. String literals do.
  // The payload type cannot be deduced from the name, which is why each constant spells it out.
  std::string_view name;
};

// Each constant's identifier is its wire name with hyphens turned into underscores. Pages listen
// by the wire text, so changing a literal breaks its listeners without a compile error. Being
// inline, the constants can be included in many source files as one definition.
inline constexpr Event<TaskExecutionUpdatedEvent> task_execution_updated{"task-execution-updated"};
inline constexpr Event<TaskExecutionCompletedEvent> task_execution_completed{"task-execution-completed"};
inline constexpr Event<TaskExecutionFailedEvent> task_execution_failed{"task-execution-failed"};
inline constexpr Event<WorkspaceIndexProgressEvent> workspace_index_progress{"workspace-index-progress"};
inline constexpr Event<ProxyVideoProgressEvent> workspace_proxy_video_progress{"workspace-proxy-video-progress"};
inline constexpr Event<WorkspaceTreeChangedEvent> workspace_tree_changed{"workspace-tree-changed"};
inline constexpr Event<WorkspaceSelectionCompletedEvent> workspace_selection_completed{"workspace-selection-completed"};
// The payload is a plain integer with no field table: 42 percent is sent as the text 42, not as an
// object with a key.
inline constexpr Event<std::int32_t> transcription_progress{"transcription-progress"};  // a bare percent
inline constexpr Event<LogLineEvent> transcription_log{"transcription-log"};
inline constexpr Event<SubtitleVectorizationProgressEvent> subtitle_vectorization_progress{
    "subtitle-vectorization-progress"};
inline constexpr Event<SubtitleVectorizationLogEvent> subtitle_vectorization_log{"subtitle-vectorization-log"};
inline constexpr Event<MediaExportProgressEvent> media_export_progress{"media-export-progress"};
inline constexpr Event<ShotExportProgressEvent> shot_export_progress{"shot-export-progress"};
// This and the next event carry the same record, and nothing inside the record says whether the
// corrections were applied. A listener that handles both must keep the event name.
inline constexpr Event<ai::CorrectionReview> ai_correction_ready{"ai-correction-ready"};
inline constexpr Event<ai::CorrectionReview> ai_correction_applied{"ai-correction-applied"};
inline constexpr Event<AiDuplicateDetectionCompletedEvent> ai_duplicate_detection_completed{
    "ai-duplicate-detection-completed"};
inline constexpr Event<AgentHighlightsResultEvent> agent_highlights_result{"agent-highlights-result"};
// The payload is a JSON string, so the link arrives quoted and escaped as JSON text rather than as
// raw characters.
inline constexpr Event<std::string> auth_callback_received{"auth-callback-received"};  // a bare link
inline constexpr Event<DavinciConnectionEvent> davinci_plugin_connection{"davinci-plugin-connection"};
inline constexpr Event<DavinciPluginErrorEvent> davinci_plugin_error{"davinci-plugin-error"};

// Every event, in the order of the contract, and their names.
inline constexpr std::tuple every_event{
    task_execution_updated,
    task_execution_completed,
    task_execution_failed,
    workspace_index_progress,
    workspace_proxy_video_progress,
    workspace_tree_changed,
    workspace_selection_completed,
    transcription_progress,
    transcription_log,
    subtitle_vectorization_progress,
    subtitle_vectorization_log,
    media_export_progress,
    shot_export_progress,
    ai_correction_ready,
    ai_correction_applied,
    ai_duplicate_detection_completed,
    agent_highlights_result,
    auth_callback_received,
    davinci_plugin_connection,
    davinci_plugin_error,
};
// std::apply unpacks the tuple and collects the names, so the array's length and order follow
// every_event: 20 entries now, with "task-execution-updated" at index 0. A new constant must also
// be added to that tuple, or its name will be missing here while everything still compiles.
inline constexpr auto event_names =
    std::apply([](const auto&... event) { return std::array{event.name...}; }, every_event);

}  // namespace tamrix::events

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::events::TaskExecutionUpdatedEvent> {
  using T = tamrix::events::TaskExecutionUpdatedEvent;
  // The name goes into the typed description from which the interface's bindings are made, so
  // renaming it changes the binding as well as this table.
  static constexpr std::string_view name = "TaskExecutionUpdatedEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // Without the option may_be_absent, an empty progress is still written: the object keeps
  // "progress":null between its two neighbours. Each field() result has its own type, so the list
  // is a tuple rather than an array.
  static constexpr auto list = std::tuple{
      field("taskId", &T::task_id),
      field("progress", &T::progress),
      field("status", &T::status),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::TaskExecutionCompletedEvent> {
  using T = tamrix::events::TaskExecutionCompletedEvent;
  static constexpr std::string_view name = "TaskExecutionCompletedEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // All six keys are written each time, with null for the empty ones. On reading, taskId and
  // taskType are required, while for the other four a missing key and null both give nothing.
  static constexpr auto list = std::tuple{
      field("taskId", &T::task_id),
      field("taskType", &T::task_type),
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
      field("relativePath", &T::relative_path),
      field("outcome", &T::outcome),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::AiCorrectionCompletedEvent> {
  using T = tamrix::events::AiCorrectionCompletedEvent;
  static constexpr std::string_view name = "AiCorrectionCompletedEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // Leaving outcome out of the table is what keeps the key out of the payload. An empty optional
  // listed here without may_be_absent would be written as null instead. Here workspaceId and both
  // paths are required on reading.
  static constexpr auto list = std::tuple{
      field("taskId", &T::task_id),
      field("taskType", &T::task_type),
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
      field("relativePath", &T::relative_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::TaskExecutionFailedEvent> {
  using T = tamrix::events::TaskExecutionFailedEvent;
  static constexpr std::string_view name = "TaskExecutionFailedEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // The order of these rows, not an alphabetical one, sets the order of the written keys: taskId
  // comes before errorMessage.
  static constexpr auto list = std::tuple{
      field("taskId", &T::task_id),
      field("errorMessage", &T::error_message),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::WorkspaceIndexProgressEvent> {
  using T = tamrix::events::WorkspaceIndexProgressEvent;
  static constexpr std::string_view name = "WorkspaceIndexProgressEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // Nothing checks this list against the struct. A member without a row is silently left out of
  // the payload, and since seven members are all std::int32_t, a key paired with the wrong one,
  // such as indexedCount with failed_count, would still compile.
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("phase", &T::phase),
      field("discoveredCount", &T::discovered_count),
      field("indexedCount", &T::indexed_count),
      field("failedCount", &T::failed_count),
      field("totalSteps", &T::total_steps),
      field("completedSteps", &T::completed_steps),
      field("progressPercent", &T::progress_percent),
      field("currentFilePath", &T::current_file_path),
      field("currentMediaType", &T::current_media_type),
      field("currentStepLabel", &T::current_step_label),
      field("message", &T::message),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::ProxyVideoProgressEvent> {
  using T = tamrix::events::ProxyVideoProgressEvent;
  static constexpr std::string_view name = "ProxyVideoProgressEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("relativePath", &T::relative_path),
      field("progressPercent", &T::progress_percent),
      field("phase", &T::phase),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::WorkspaceTreeChangedEvent> {
  using T = tamrix::events::WorkspaceTreeChangedEvent;
  static constexpr std::string_view name = "WorkspaceTreeChangedEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // Rows are read left to right and then down, so changeType is the second key and relativePath
  // the third. Keep that in mind when inserting a field into the two-column layout.
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),   field("changeType", &T::change_type),
      field("relativePath", &T::relative_path), field("node", &T::node),
      field("generatedAt", &T::generated_at),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::WorkspaceSelectionCompletedEvent> {
  using T = tamrix::events::WorkspaceSelectionCompletedEvent;
  static constexpr std::string_view name = "WorkspaceSelectionCompletedEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // Both fields are required on reading: the false and 0 in the struct are not used for missing
  // keys, because neither row is marked defaulted.
  static constexpr auto list = std::tuple{
      field("openFirstMedia", &T::open_first_media),
      field("workspaceId", &T::workspace_id),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::LogLineEvent> {
  using T = tamrix::events::LogLineEvent;
  static constexpr std::string_view name = "LogLineEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("level", &T::level),
      field("message", &T::message),
      field("timestamp", &T::timestamp),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::SubtitleVectorizationProgressEvent> {
  using T = tamrix::events::SubtitleVectorizationProgressEvent;
  static constexpr std::string_view name = "SubtitleVectorizationProgressEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // The unit is part of the key: elapsedMs stands for milliseconds, so a change of unit needs a
  // new key in the interface too.
  static constexpr auto list = std::tuple{
      field("completed", &T::completed),
      field("total", &T::total),
      field("progressPercent", &T::progress_percent),
      field("elapsedMs", &T::elapsed_ms),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::SubtitleVectorizationLogEvent> {
  using T = tamrix::events::SubtitleVectorizationLogEvent;
  static constexpr std::string_view name = "SubtitleVectorizationLogEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("level", &T::level),
      field("message", &T::message),
      field("elapsedMs", &T::elapsed_ms),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::MediaExportProgressEvent> {
  using T = tamrix::events::MediaExportProgressEvent;
  static constexpr std::string_view name = "MediaExportProgressEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("progressPercent", &T::progress_percent),
      field("phase", &T::phase),
      field("message", &T::message),
      field("outputFilePath", &T::output_file_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::ShotExportProgressEvent> {
  using T = tamrix::events::ShotExportProgressEvent;
  static constexpr std::string_view name = "ShotExportProgressEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // This list shares progressPercent and message with the media export table but has no phase or
  // output path, so a common progress display can rely only on those two keys.
  static constexpr auto list = std::tuple{
      field("progressPercent", &T::progress_percent),
      field("currentShot", &T::current_shot),
      field("totalShots", &T::total_shots),
      field("message", &T::message),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::AiDuplicateDetectionCompletedEvent> {
  using T = tamrix::events::AiDuplicateDetectionCompletedEvent;
  static constexpr std::string_view name = "AiDuplicateDetectionCompletedEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &T::workspace_id),
      field("mediaFilePath", &T::media_file_path),
      field("ranges", &T::ranges),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::AgentHighlightsResultEvent> {
  using T = tamrix::events::AgentHighlightsResultEvent;
  static constexpr std::string_view name = "AgentHighlightsResultEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // The row for error has no may_be_absent, so the empty optional is written as "error":null.
  // Adding that option would drop the key. The four keys are in ascending order.
  static constexpr auto list = std::tuple{
      field("count", &T::count),
      field("error", &T::error),
      field("mediaFilePath", &T::media_file_path),
      field("workspaceId", &T::workspace_id),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::DavinciConnectionEvent> {
  using T = tamrix::events::DavinciConnectionEvent;
  static constexpr std::string_view name = "DavinciConnectionEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // A tuple of one field still describes an object, so a live connection is sent as
  // {"status":"connected"} and not as a bare text.
  static constexpr auto list = std::tuple{
      field("status", &T::status),
  };
};

template <>
struct tamrix::records::Fields<tamrix::events::DavinciPluginErrorEvent> {
  using T = tamrix::events::DavinciPluginErrorEvent;
  static constexpr std::string_view name = "DavinciPluginErrorEvent";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/events.hpp");
  // The order runs across each line: event, app, stage, id, method, error, timestamp, result. The
  // optional entries are app, id, method and timestamp, and they stay in the object as null when
  // empty.
  static constexpr auto list = std::tuple{
      field("event", &T::event),         field("app", &T::app),
      field("stage", &T::stage),         field("id", &T::id),
      field("method", &T::method),       field("error", &T::error),
      field("timestamp", &T::timestamp), field("result", &T::result),
  };
};
