// Payload records of the events the back end sends to the interface. Keys are camelCase and written
// in declaration order; a float that is not finite is written as null. Records whose emitter builds
// the object itself declare their keys in ascending order, which is the order such objects have.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ipc/records/ai.hpp"
#include "ipc/records/export.hpp"
#include "ipc/records/transcript.hpp"
#include "ipc/records/workspace.hpp"
#include "workspace/workspace_selection.hpp"

namespace tamrix::ipc {

struct TaskExecutionUpdatedEvent {
  std::string task_id;
  std::optional<double> progress;  // null while unknown
  std::string status;
  bool operator==(const TaskExecutionUpdatedEvent&) const = default;
};

struct TaskExecutionCompletedEvent {
  std::string task_id;
  std::string task_type;
  std::optional<std::int32_t> workspace_id;
  std::optional<std::string> media_file_path;
  std::optional<std::string> relative_path;
  std::optional<std::string> outcome;
  bool operator==(const TaskExecutionCompletedEvent&) const = default;
};

struct TaskExecutionFailedEvent {
  std::string task_id;
  std::string error_message;
  bool operator==(const TaskExecutionFailedEvent&) const = default;
};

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
  std::optional<WorkspaceTreeNode> node;
  double generated_at = 0;  // Unix milliseconds; 0 when the clock is before the epoch
};

using workspace::WorkspaceSelectionCompletedEvent;

// `timestamp` is RFC 3339 UTC with a "+00:00" offset.
struct LogLineEvent {
  std::string level;
  std::string message;
  std::string timestamp;
  bool operator==(const LogLineEvent&) const = default;
};

struct SubtitleVectorizationProgressEvent {
  std::uint32_t completed = 0;
  std::uint32_t total = 0;
  std::uint8_t progress_percent = 0;
  std::uint32_t elapsed_ms = 0;
  bool operator==(const SubtitleVectorizationProgressEvent&) const = default;
};

struct SubtitleVectorizationLogEvent {
  std::string level;
  std::string message;
  std::uint32_t elapsed_ms = 0;
  bool operator==(const SubtitleVectorizationLogEvent&) const = default;
};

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
  std::uint64_t current_shot = 0;
  std::uint64_t total_shots = 0;
  std::string message;
  bool operator==(const ShotExportProgressEvent&) const = default;
};

struct AiDuplicateDetectionCompletedEvent {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  std::vector<TranscriptTextRangeInput> ranges;
};

// `error` is always null; the key is part of the payload the interface matches on.
struct AgentHighlightsResultEvent {
  std::uint32_t count = 0;
  std::optional<std::string> error;
  std::string media_file_path;
  std::int32_t workspace_id = 0;
  bool operator==(const AgentHighlightsResultEvent&) const = default;
};

struct DavinciConnectionEvent {
  DavinciConnectionStatus status = DavinciConnectionStatus::Disconnected;
  bool operator==(const DavinciConnectionEvent&) const = default;
};

// As the plug-in reported it; `result` is passed on unchanged (null when it sent none).
struct DavinciPluginErrorEvent {
  std::string event;
  std::optional<std::string> app;
  std::string stage;
  std::optional<std::uint32_t> id;
  std::optional<std::string> method;
  std::string error;
  std::optional<std::string> timestamp;
  nlohmann::json result;
  bool operator==(const DavinciPluginErrorEvent&) const = default;
};

}  // namespace tamrix::ipc

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::ipc::TaskExecutionUpdatedEvent> {
  static constexpr std::string_view name = "TaskExecutionUpdatedEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("taskId", &ipc::TaskExecutionUpdatedEvent::task_id),
      field("progress", &ipc::TaskExecutionUpdatedEvent::progress),
      field("status", &ipc::TaskExecutionUpdatedEvent::status),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::TaskExecutionCompletedEvent> {
  static constexpr std::string_view name = "TaskExecutionCompletedEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("taskId", &ipc::TaskExecutionCompletedEvent::task_id),
      field("taskType", &ipc::TaskExecutionCompletedEvent::task_type),
      field("workspaceId", &ipc::TaskExecutionCompletedEvent::workspace_id),
      field("mediaFilePath", &ipc::TaskExecutionCompletedEvent::media_file_path),
      field("relativePath", &ipc::TaskExecutionCompletedEvent::relative_path),
      field("outcome", &ipc::TaskExecutionCompletedEvent::outcome),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::TaskExecutionFailedEvent> {
  static constexpr std::string_view name = "TaskExecutionFailedEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("taskId", &ipc::TaskExecutionFailedEvent::task_id),
      field("errorMessage", &ipc::TaskExecutionFailedEvent::error_message),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceIndexProgressEvent> {
  static constexpr std::string_view name = "WorkspaceIndexProgressEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &ipc::WorkspaceIndexProgressEvent::workspace_id),
      field("phase", &ipc::WorkspaceIndexProgressEvent::phase),
      field("discoveredCount", &ipc::WorkspaceIndexProgressEvent::discovered_count),
      field("indexedCount", &ipc::WorkspaceIndexProgressEvent::indexed_count),
      field("failedCount", &ipc::WorkspaceIndexProgressEvent::failed_count),
      field("totalSteps", &ipc::WorkspaceIndexProgressEvent::total_steps),
      field("completedSteps", &ipc::WorkspaceIndexProgressEvent::completed_steps),
      field("progressPercent", &ipc::WorkspaceIndexProgressEvent::progress_percent),
      field("currentFilePath", &ipc::WorkspaceIndexProgressEvent::current_file_path),
      field("currentMediaType", &ipc::WorkspaceIndexProgressEvent::current_media_type),
      field("currentStepLabel", &ipc::WorkspaceIndexProgressEvent::current_step_label),
      field("message", &ipc::WorkspaceIndexProgressEvent::message),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::ProxyVideoProgressEvent> {
  static constexpr std::string_view name = "ProxyVideoProgressEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &ipc::ProxyVideoProgressEvent::workspace_id),
      field("relativePath", &ipc::ProxyVideoProgressEvent::relative_path),
      field("progressPercent", &ipc::ProxyVideoProgressEvent::progress_percent),
      field("phase", &ipc::ProxyVideoProgressEvent::phase),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceTreeChangedEvent> {
  static constexpr std::string_view name = "WorkspaceTreeChangedEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &ipc::WorkspaceTreeChangedEvent::workspace_id),
      field("changeType", &ipc::WorkspaceTreeChangedEvent::change_type),
      field("relativePath", &ipc::WorkspaceTreeChangedEvent::relative_path),
      field("node", &ipc::WorkspaceTreeChangedEvent::node),
      field("generatedAt", &ipc::WorkspaceTreeChangedEvent::generated_at),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::LogLineEvent> {
  static constexpr std::string_view name = "LogLineEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("level", &ipc::LogLineEvent::level),
      field("message", &ipc::LogLineEvent::message),
      field("timestamp", &ipc::LogLineEvent::timestamp),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::SubtitleVectorizationProgressEvent> {
  static constexpr std::string_view name = "SubtitleVectorizationProgressEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("completed", &ipc::SubtitleVectorizationProgressEvent::completed),
      field("total", &ipc::SubtitleVectorizationProgressEvent::total),
      field("progressPercent", &ipc::SubtitleVectorizationProgressEvent::progress_percent),
      field("elapsedMs", &ipc::SubtitleVectorizationProgressEvent::elapsed_ms),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::SubtitleVectorizationLogEvent> {
  static constexpr std::string_view name = "SubtitleVectorizationLogEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("level", &ipc::SubtitleVectorizationLogEvent::level),
      field("message", &ipc::SubtitleVectorizationLogEvent::message),
      field("elapsedMs", &ipc::SubtitleVectorizationLogEvent::elapsed_ms),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::MediaExportProgressEvent> {
  static constexpr std::string_view name = "MediaExportProgressEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("progressPercent", &ipc::MediaExportProgressEvent::progress_percent),
      field("phase", &ipc::MediaExportProgressEvent::phase),
      field("message", &ipc::MediaExportProgressEvent::message),
      field("outputFilePath", &ipc::MediaExportProgressEvent::output_file_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::ShotExportProgressEvent> {
  static constexpr std::string_view name = "ShotExportProgressEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("progressPercent", &ipc::ShotExportProgressEvent::progress_percent),
      field("currentShot", &ipc::ShotExportProgressEvent::current_shot),
      field("totalShots", &ipc::ShotExportProgressEvent::total_shots),
      field("message", &ipc::ShotExportProgressEvent::message),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::AiDuplicateDetectionCompletedEvent> {
  static constexpr std::string_view name = "AiDuplicateDetectionCompletedEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("workspaceId", &ipc::AiDuplicateDetectionCompletedEvent::workspace_id),
      field("mediaFilePath", &ipc::AiDuplicateDetectionCompletedEvent::media_file_path),
      field("ranges", &ipc::AiDuplicateDetectionCompletedEvent::ranges),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::AgentHighlightsResultEvent> {
  static constexpr std::string_view name = "AgentHighlightsResultEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("count", &ipc::AgentHighlightsResultEvent::count),
      field("error", &ipc::AgentHighlightsResultEvent::error),
      field("mediaFilePath", &ipc::AgentHighlightsResultEvent::media_file_path),
      field("workspaceId", &ipc::AgentHighlightsResultEvent::workspace_id),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::DavinciConnectionEvent> {
  static constexpr std::string_view name = "DavinciConnectionEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("status", &ipc::DavinciConnectionEvent::status),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::DavinciPluginErrorEvent> {
  static constexpr std::string_view name = "DavinciPluginErrorEvent";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/events.hpp");
  static constexpr auto list = std::tuple{
      field("event", &ipc::DavinciPluginErrorEvent::event),
      field("app", &ipc::DavinciPluginErrorEvent::app),
      field("stage", &ipc::DavinciPluginErrorEvent::stage),
      field("id", &ipc::DavinciPluginErrorEvent::id),
      field("method", &ipc::DavinciPluginErrorEvent::method),
      field("error", &ipc::DavinciPluginErrorEvent::error),
      field("timestamp", &ipc::DavinciPluginErrorEvent::timestamp),
      field("result", &ipc::DavinciPluginErrorEvent::result),
  };
};
