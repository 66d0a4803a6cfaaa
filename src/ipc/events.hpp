// Events to the interface: the names, their payload types, and the sink that delivers them.
//
// An event is a name and one JSON payload. The desktop shell delivers a payload to every window (or
// to one window) and keeps nothing for listeners that subscribe later. Emitters use the typed `emit`
// below, so a payload can only be sent under the event that carries it; an emitter that builds its
// payload object by hand (as a few do) uses `emit_object`. The helpers take any sink with the two
// text-payload methods of `records::EventSink`, which are also those of the shell's application
// object, so an emitter holding the shell's App passes it directly. A sink may be called from any thread at once.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ipc/records/events.hpp"
#include "records/event_sink.hpp"
#include "support/result.hpp"

namespace tamrix::ipc {

using records::EventSink;

// The shell accepts only ASCII letters, digits, "-", "/", ":" and "_", and at least one of them.
bool is_valid_event_name(std::string_view name);

template <class Payload>
struct Event {
  std::string_view name;
};

namespace events {
inline constexpr Event<TaskExecutionUpdatedEvent> task_execution_updated{"task-execution-updated"};
inline constexpr Event<TaskExecutionCompletedEvent> task_execution_completed{"task-execution-completed"};
inline constexpr Event<TaskExecutionFailedEvent> task_execution_failed{"task-execution-failed"};
inline constexpr Event<WorkspaceIndexProgressEvent> workspace_index_progress{"workspace-index-progress"};
inline constexpr Event<ProxyVideoProgressEvent> workspace_proxy_video_progress{"workspace-proxy-video-progress"};
inline constexpr Event<WorkspaceTreeChangedEvent> workspace_tree_changed{"workspace-tree-changed"};
inline constexpr Event<WorkspaceSelectionCompletedEvent> workspace_selection_completed{
    workspace::kWorkspaceSelectionCompletedEvent};
inline constexpr Event<std::int32_t> transcription_progress{"transcription-progress"};  // a bare percent
inline constexpr Event<LogLineEvent> transcription_log{"transcription-log"};
inline constexpr Event<SubtitleVectorizationProgressEvent> subtitle_vectorization_progress{
    "subtitle-vectorization-progress"};
inline constexpr Event<SubtitleVectorizationLogEvent> subtitle_vectorization_log{"subtitle-vectorization-log"};
inline constexpr Event<MediaExportProgressEvent> media_export_progress{"media-export-progress"};
inline constexpr Event<ShotExportProgressEvent> shot_export_progress{"shot-export-progress"};
inline constexpr Event<CorrectionReview> ai_correction_ready{"ai-correction-ready"};
inline constexpr Event<CorrectionReview> ai_correction_applied{"ai-correction-applied"};
inline constexpr Event<AiDuplicateDetectionCompletedEvent> ai_duplicate_detection_completed{
    "ai-duplicate-detection-completed"};
inline constexpr Event<AgentHighlightsResultEvent> agent_highlights_result{"agent-highlights-result"};
inline constexpr Event<std::string> auth_callback_received{"auth-callback-received"};  // a bare link
inline constexpr Event<DavinciConnectionEvent> davinci_plugin_connection{"davinci-plugin-connection"};
inline constexpr Event<DavinciPluginErrorEvent> davinci_plugin_error{"davinci-plugin-error"};
}  // namespace events

// Every event name, in the order of the contract.
inline constexpr std::array<std::string_view, 20> event_names{
    events::task_execution_updated.name,
    events::task_execution_completed.name,
    events::task_execution_failed.name,
    events::workspace_index_progress.name,
    events::workspace_proxy_video_progress.name,
    events::workspace_tree_changed.name,
    events::workspace_selection_completed.name,
    events::transcription_progress.name,
    events::transcription_log.name,
    events::subtitle_vectorization_progress.name,
    events::subtitle_vectorization_log.name,
    events::media_export_progress.name,
    events::shot_export_progress.name,
    events::ai_correction_ready.name,
    events::ai_correction_applied.name,
    events::ai_duplicate_detection_completed.name,
    events::agent_highlights_result.name,
    events::auth_callback_received.name,
    events::davinci_plugin_connection.name,
    events::davinci_plugin_error.name,
};

template <class Sink, class Payload>
Status emit(Sink& sink, const Event<Payload>& event, const Payload& payload) {
  return sink.emit_json_text(event.name, records::write_text(payload));
}

template <class Sink, class Payload>
Status emit_to(Sink& sink, std::string_view window_label, const Event<Payload>& event, const Payload& payload) {
  return sink.emit_json_text_to(window_label, event.name, records::write_text(payload));
}

// For emitters that build their payload as a JSON object of their own: such objects have their keys
// in ascending order, which is what the interface has always received from them.
template <class Sink, class Payload>
Status emit_object(Sink& sink, const Event<Payload>& event, const nlohmann::json& object) {
  return sink.emit_json_text(event.name, records::write_text(object));
}

}  // namespace tamrix::ipc
