// The command list as data. Group order is the order of the bindings module; within a group, the
// order of the command tables. The workspace group interleaves workspace, indexing and media-view
// commands because that is the order the interface's module has always had.
#include "ipc/command_list.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <unordered_map>

namespace tamrix::ipc {
namespace {

constexpr CommandMode I = CommandMode::Inline;
constexpr CommandMode T = CommandMode::Task;

constexpr std::array COMMANDS = std::to_array<CommandInfo>({
    // The demonstration command and preferences.
    {"greet", I, "preferences", " Simple greeting command for demonstration purposes."},
    {"load_preferences", T, "preferences",
     " Loads user preferences from disk.\n Returns default preferences if the file doesn't exist."},
    {"save_preferences", T, "preferences",
     " Saves user preferences to disk.\n Uses atomic write (temp file + rename) to prevent corruption."},
    // AI duplicate detection.
    {"identify_duplicate_segments", T, "ai", ""},
    // AI correction.
    {"prepare_agent_correction", T, "ai_correction", ""},
    {"read_agent_correction", I, "ai_correction", ""},
    {"cancel_agent_correction", I, "ai_correction", ""},
    {"import_agent_correction", I, "ai_correction", ""},
    {"enqueue_ai_correction_task", T, "ai_correction", ""},
    {"list_pending_ai_corrections", T, "ai_correction", ""},
    {"apply_ai_correction", T, "ai_correction", ""},
    // Agent highlights and duplicates.
    {"prepare_agent_highlights", T, "agent_highlights", ""},
    {"prepare_agent_duplicates", T, "agent_highlights", ""},
    {"apply_agent_duplicates", T, "agent_highlights", ""},
    {"read_agent_highlights", I, "agent_highlights", ""},
    {"apply_agent_highlights", T, "agent_highlights", ""},
    {"cancel_agent_highlights", I, "agent_highlights", ""},
    // The pending auth callback.
    {"take_pending_auth_callback_url", I, "auth", ""},
    // The configuration store.
    {"get_config_value", T, "config_store", " Loads a config value from the application config store."},
    {"set_config_value", T, "config_store", " Stores a config value in the application config store."},
    // DaVinci Resolve.
    {"send_clips_to_davinci", T, "davinci", ""},
    {"create_davinci_timeline", T, "davinci", ""},
    {"get_davinci_plugin_status", T, "davinci", ""},
    {"close_davinci_plugin_processes", T, "davinci", ""},
    {"get_davinci_plugin_installation", T, "davinci", ""},
    {"is_davinci_plugin_installed", I, "davinci", ""},
    {"install_davinci_plugin", T, "davinci", ""},
    {"delete_davinci_plugin", T, "davinci", ""},
    {"open_davinci_plugin_directory", T, "davinci", ""},
    // The player.
    {"init_av_player", T, "av_player", ""},
    {"load_av_player_media", T, "av_player", ""},
    {"destroy_av_player", T, "av_player", ""},
    {"set_av_player_playing", T, "av_player", ""},
    {"seek_av_player", T, "av_player", ""},
    {"set_av_player_volume", T, "av_player", ""},
    {"set_av_player_rate", T, "av_player", ""},
    {"set_av_player_margin_ratio", T, "av_player", ""},
    {"get_av_player_state", T, "av_player", ""},
    // The environment.
    {"get_public_env", T, "env", " Returns the frontend-readable environment values of the active build profile."},
    {"get_public_env_value", T, "env", " Returns a single frontend-readable environment value."},
    {"get_app_version", T, "env", " Returns the desktop application version from the build's package metadata."},
    // Export.
    {"export_media", T, "export", ""},
    {"export_video_frame", T, "export", ""},
    {"export_timeline", T, "export", ""},
    {"export_shots", T, "export", ""},
    {"reveal_exported_file_in_file_manager", T, "export", ""},
    // The hot-word list.
    {"load_zentik_hotwords", T, "zentik", ""},
    // Local models and the GPU engine.
    {"allow_local_model_directory", T, "local_model",
     " Allows a local model directory in the frontend's current file-access scope so that\n"
     " frontend file operations can reach external disks and other user-selected locations."},
    {"get_signed_model_download_url", T, "local_model", ""},
    {"open_local_model_directory", T, "local_model",
     " Opens a local model directory through the backend so that preparing the directory,\n"
     " updating the file-access scope and the system file manager share one path handling."},
    {"delete_local_model_file", T, "local_model",
     " Deletes a local model file through the backend so that external model directories\n"
     " do not depend on the frontend's file-system permissions."},
    {"is_vekasr_cuda_engine_installed", T, "local_model", ""},
    {"install_vekasr_cuda_engine_zip", T, "local_model", ""},
    {"delete_vekasr_cuda_engine", T, "local_model", ""},
    // The sensitive store.
    {"set_sensitive_value", T, "sensitive_store",
     " Stores a sensitive string value under a logical key in the encrypted store."},
    {"get_sensitive_value", T, "sensitive_store", " Loads a previously stored sensitive string value."},
    {"delete_sensitive_value", T, "sensitive_store",
     " Deletes a stored sensitive value and returns whether it existed."},
    // Workspaces: registry and tree.
    {"list_workspaces", T, "workspace", " Lists all registered workspaces ordered by most recently opened."},
    {"create_workspace", T, "workspace",
     " Creates a workspace, or opens it when the selected directory already contains `.tamrix`."},
    {"open_workspace", T, "workspace",
     " Registers an existing local directory as a workspace and marks it as recently opened."},
    {"activate_workspace", T, "workspace",
     " Marks a workspace as the current active workspace by refreshing its last-opened timestamp."},
    {"rename_workspace", T, "workspace",
     " Renames a workspace display name without changing its underlying local directory."},
    {"delete_workspace", T, "workspace", " Archives a workspace record so it no longer appears in the workspace list."},
    {"show_workspace_selector", T, "workspace",
     " Shows the workspace selector window and hides the main editor window."},
    {"list_workspace_tree", T, "workspace",
     " Returns the current workspace file tree snapshot for explorer rendering."},
    {"search_workspace_tree", T, "workspace",
     " Searches the current workspace file tree and returns a filtered snapshot with matching paths."},
    {"rename_workspace_tree_entry", T, "workspace",
     " Renames a file or directory inside the current workspace and returns the refreshed tree."},
    {"delete_workspace_tree_entry", T, "workspace",
     " Deletes a file or directory inside the current workspace and returns the refreshed tree."},
    {"move_workspace_tree_entry", T, "workspace",
     " Moves a file or directory into another workspace directory and returns the refreshed tree."},
    // Workspaces: indexing and media views.
    {"create_workspace_indexes", T, "workspace",
     " Creates media indexes for supported workspace files that are not indexed yet."},
    {"create_workspace_file_index", T, "workspace",
     " Creates or refreshes media index data for a single supported workspace file."},
    {"create_workspace_lightweight_indexes", T, "workspace",
     " Quickly prepares selected media files for playback without enqueueing a task.\n"
     "\n"
     " This records media information, derived video audio, and waveform peaks only."},
    {"list_indexed_workspace_media_paths", T, "workspace",
     " Returns the relative paths of media files that already have index rows."},
    {"get_workspace_media_index_asset", T, "workspace",
     " Returns indexed asset paths for a specific workspace media file."},
    {"get_workspace_media_vad_ranges", T, "workspace",
     " Speech intervals for pre-export clip preparation, in source-media seconds."},
    {"list_workspace_category_videos", T, "workspace", ""},
    {"list_workspace_video_shots", T, "workspace", " Returns analyzed shots for a specific indexed workspace video."},
    {"list_workspace_video_highlights", T, "workspace", ""},
    {"list_workspace_highlight_files", T, "workspace", ""},
    {"delete_workspace_video_highlights", T, "workspace", ""},
    {"mark_workspace_video_shots_highlighted", T, "workspace",
     " Marks selected shots as highlights in a specific indexed workspace video."},
    {"search_workspace_video_shots", T, "workspace",
     " Searches indexed shots by visual and spoken-content similarity."},
    {"unmark_workspace_video_shots_highlighted", T, "workspace",
     " Removes the highlight mark from selected shots in a specific indexed workspace video."},
    {"list_workspace_sound_events", T, "workspace",
     " Returns detected sound-event time ranges for a specific indexed media file."},
    {"list_workspace_emotion_clips", T, "workspace",
     " Returns voice segments with recognized emotions for a specific indexed media file."},
    {"get_workspace_media_waveform", T, "workspace",
     " Returns the normalized waveform payload for a specific indexed workspace media file."},
    // Workspaces: playback and selection.
    {"get_workspace_media_duration_seconds", T, "workspace", ""},
    {"get_workspace_video_playback_path", T, "workspace",
     " Returns the most compatible local playback path for a workspace video file."},
    {"open_workspace_in_file_manager", T, "workspace",
     " Opens the workspace root directory or reveals a workspace item in the system file manager."},
    {"complete_workspace_selection", T, "workspace", " Closes the selector window and reveals the main editor window."},
    // Transcription, transcripts and speakers.
    {"get_transcript_speaker_recognition_context", T, "transcription", ""},
    {"get_media_transcript", T, "transcription", ""},
    {"vectorize_subtitle_texts", T, "transcription",
     " Vectorizes subtitle passages with multilingual-e5-small. Consumers can\n"
     " subscribe to `subtitle-vectorization-progress` and\n"
     " `subtitle-vectorization-log` for live execution updates."},
    {"search_subtitle_segments_by_embedding", T, "transcription", ""},
    {"list_workspace_speakers", T, "transcription", ""},
    {"list_workspace_face_clusters", T, "transcription", ""},
    {"assign_face_cluster_speaker", T, "transcription", ""},
    {"list_registered_speaker_profiles", T, "transcription", ""},
    {"list_workspace_registered_speaker_profiles", T, "transcription", ""},
    {"rename_registered_speaker", T, "transcription", ""},
    {"delete_registered_speaker", T, "transcription", ""},
    {"create_workspace_speaker", T, "transcription", ""},
    {"create_workspace_speaker_from_segment", T, "transcription", ""},
    {"rename_workspace_speaker", T, "transcription", ""},
    {"delete_workspace_speaker", T, "transcription", ""},
    {"assign_transcript_segment_speaker", T, "transcription", ""},
    {"assign_transcript_speaker_from_segment", T, "transcription", ""},
    {"split_transcript_segment_at_word", T, "transcription", ""},
    {"merge_transcript_segments", T, "transcription", ""},
    {"get_transcript_deleted_gap_keys", T, "transcription", ""},
    {"get_transcript_timeline_region_times", T, "transcription", ""},
    {"mark_transcript_text_ranges_deleted", T, "transcription", ""},
    {"unmark_transcript_text_ranges_deleted", T, "transcription", ""},
    {"mark_transcript_gaps_deleted", T, "transcription", ""},
    {"unmark_transcript_gaps_deleted", T, "transcription", ""},
    {"mark_transcript_text_ranges_highlighted", T, "transcription", ""},
    {"unmark_transcript_text_ranges_highlighted", T, "transcription", ""},
    {"update_transcript_timeline_region_times", T, "transcription", ""},
    {"smart_remove_transcript_words", T, "transcription", ""},
    {"transcribe_media_file", T, "transcription", ""},
    {"recognize_transcript_speakers", T, "transcription", ""},
    // The task queue.
    {"list_task_executions", T, "task_queue", ""},
    {"enqueue_local_transcription_task", T, "task_queue", ""},
    {"enqueue_remote_transcription_task", T, "task_queue", ""},
    {"enqueue_speaker_recognition_task", T, "task_queue", ""},
    {"enqueue_ai_duplicate_detection_task", T, "task_queue", ""},
    {"enqueue_ai_highlight_detection_task", T, "task_queue", ""},
    {"enqueue_workspace_index_task", T, "task_queue", ""},
    {"enqueue_speaker_emotion_recognition_task", T, "task_queue", ""},
    {"enqueue_shot_visual_understanding_task", T, "task_queue", ""},
    {"enqueue_face_recognition_task", T, "task_queue", ""},
    {"enqueue_transcript_selection_export_task", T, "task_queue", ""},
    {"enqueue_clip_composition_task", T, "task_queue", ""},
    {"enqueue_clip_multiple_export_task", T, "task_queue", ""},
    {"delete_task_execution", T, "task_queue", ""},
    {"abort_task_execution", T, "task_queue", ""},
    {"pause_task_execution", T, "task_queue", ""},
    {"resume_task_execution", T, "task_queue", ""},
    // Notifications.
    {"send_native_notification", T, "notifications",
     " Sends a native system notification.\n On mobile platforms, returns an error as notifications are not yet "
     "supported."},
    // Recovery.
    {"save_emergency_data", T, "recovery",
     " Saves emergency data to a JSON file for later recovery.\n Validates filename and enforces a 10MB size limit."},
    {"load_emergency_data", T, "recovery",
     " Loads emergency data from a previously saved JSON file.\n Returns FileNotFound if the file doesn't exist."},
    {"cleanup_old_recovery_files", T, "recovery",
     " Removes recovery files older than 7 days.\n Returns the count of removed files."},
    // Subtitle search.
    {"search_workspace_subtitles", T, "search", ""},
    {"get_workspace_subtitle_search_facets", T, "search", ""},
    // The quick pane.
    {"show_quick_pane", I, "quick_pane",
     " Shows the quick pane window and makes it the key window (for keyboard input)."},
    {"dismiss_quick_pane", I, "quick_pane",
     " Dismisses the quick pane window.\n On macOS, resigns key window status before hiding to avoid activating main "
     "window."},
    {"toggle_quick_pane", I, "quick_pane", " Toggles the quick pane window visibility."},
    {"get_default_quick_pane_shortcut", I, "quick_pane", " Returns the default shortcut constant for frontend use."},
    {"update_quick_pane_shortcut", I, "quick_pane",
     " Updates the global shortcut for the quick pane.\n Pass None to reset to default."},
});

static_assert(COMMANDS.size() == 149);

}  // namespace

std::span<const CommandInfo> command_list() { return COMMANDS; }

const CommandInfo* find_command(std::string_view name) {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, const CommandInfo*>();
    for (const auto& info : COMMANDS) map->emplace(info.name, &info);
    return map;
  }();
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

std::string camel_case(std::string_view snake_name) {
  std::string out;
  out.reserve(snake_name.size());
  bool upper_next = false;
  for (char c : snake_name) {
    if (c == '_') {
      upper_next = true;
      continue;
    }
    out.push_back(upper_next ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper_next = false;
  }
  return out;
}

}  // namespace tamrix::ipc
