// Generated at build time from the command table. Do not edit.
//
// Every command of the back end as an async function. Commands that can fail resolve to
// {status: "ok", data} or {status: "error", error}; unwrap() turns that back into a value or a throw.

function invoke(command, args) {
  const ipc = globalThis.__TAMRIX_IPC__;
  if (!ipc || typeof ipc.invoke !== "function") {
    throw new Error("the tamrix IPC bridge is not available on this page");
  }
  return args === undefined ? ipc.invoke(command) : ipc.invoke(command, args);
}

async function wrapped(command, args) {
  try {
    return { status: "ok", data: await invoke(command, args) };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e };
  }
}

export function unwrap(result) {
  if (result.status === "ok") return result.data;
  throw result.error;
}

export const commands = {
  /**
   * Simple greeting command for demonstration purposes.
   */
  async greet(name) {
    return await wrapped("greet", { name });
  },
  /**
   * Loads user preferences from disk.
   * Returns default preferences if the file doesn't exist.
   */
  async loadPreferences() {
    return await wrapped("load_preferences");
  },
  /**
   * Saves user preferences to disk.
   * Uses atomic write (temp file + rename) to prevent corruption.
   */
  async savePreferences(preferences) {
    return await wrapped("save_preferences", { preferences });
  },
  async identifyDuplicateSegments(request) {
    return await wrapped("identify_duplicate_segments", { request });
  },
  async prepareAgentCorrection(workspaceId, mediaFilePath, manuscript) {
    return await wrapped("prepare_agent_correction", { workspaceId, mediaFilePath, manuscript });
  },
  async readAgentCorrection(filePath) {
    return await wrapped("read_agent_correction", { filePath });
  },
  async cancelAgentCorrection(filePath) {
    return await wrapped("cancel_agent_correction", { filePath });
  },
  async importAgentCorrection(filePath, content) {
    return await wrapped("import_agent_correction", { filePath, content });
  },
  async enqueueAiCorrectionTask(workspaceId, mediaFilePath, authToken, model, language, supplierId, manuscript) {
    return await wrapped("enqueue_ai_correction_task", { workspaceId, mediaFilePath, authToken, model, language, supplierId, manuscript });
  },
  async listPendingAiCorrections() {
    return await wrapped("list_pending_ai_corrections");
  },
  async applyAiCorrection(taskId, selectedKeys) {
    return await wrapped("apply_ai_correction", { taskId, selectedKeys });
  },
  async prepareAgentHighlights(workspaceId, mediaFilePath, customHighlightRules) {
    return await wrapped("prepare_agent_highlights", { workspaceId, mediaFilePath, customHighlightRules });
  },
  async prepareAgentDuplicates(workspaceId, mediaFilePath, customRules) {
    return await wrapped("prepare_agent_duplicates", { workspaceId, mediaFilePath, customRules });
  },
  async applyAgentDuplicates(filePath, resultContent) {
    return await wrapped("apply_agent_duplicates", { filePath, resultContent });
  },
  async readAgentHighlights(filePath) {
    return await wrapped("read_agent_highlights", { filePath });
  },
  async applyAgentHighlights(filePath, resultContent) {
    return await wrapped("apply_agent_highlights", { filePath, resultContent });
  },
  async cancelAgentHighlights(filePath) {
    return await wrapped("cancel_agent_highlights", { filePath });
  },
  async takePendingAuthCallbackUrl() {
    return await wrapped("take_pending_auth_callback_url");
  },
  /**
   * Loads a config value from the application config store.
   */
  async getConfigValue(key) {
    return await wrapped("get_config_value", { key });
  },
  /**
   * Stores a config value in the application config store.
   */
  async setConfigValue(key, value) {
    return await wrapped("set_config_value", { key, value });
  },
  /**
   * Writes a text the program stored (a task's failure) in the current message language, where it
   * is one of the program's own texts; any other text comes back as it is.
   */
  async translateProgramText(text) {
    return await wrapped("translate_program_text", { text });
  },
  async sendClipsToDavinci(request) {
    return await wrapped("send_clips_to_davinci", { request });
  },
  async createDavinciTimeline(request) {
    return await wrapped("create_davinci_timeline", { request });
  },
  async getDavinciPluginStatus() {
    return await wrapped("get_davinci_plugin_status");
  },
  async closeDavinciPluginProcesses() {
    return await wrapped("close_davinci_plugin_processes");
  },
  async getDavinciPluginInstallation() {
    return await wrapped("get_davinci_plugin_installation");
  },
  async isDavinciPluginInstalled() {
    return await wrapped("is_davinci_plugin_installed");
  },
  async installDavinciPlugin() {
    return await wrapped("install_davinci_plugin");
  },
  async deleteDavinciPlugin() {
    return await wrapped("delete_davinci_plugin");
  },
  async openDavinciPluginDirectory() {
    return await wrapped("open_davinci_plugin_directory");
  },
  async initAvPlayer(windowLabel) {
    return await wrapped("init_av_player", { windowLabel });
  },
  async loadAvPlayerMedia(filePath, windowLabel) {
    return await wrapped("load_av_player_media", { filePath, windowLabel });
  },
  async destroyAvPlayer(windowLabel) {
    return await wrapped("destroy_av_player", { windowLabel });
  },
  async setAvPlayerPlaying(windowLabel, playing) {
    return await wrapped("set_av_player_playing", { windowLabel, playing });
  },
  async seekAvPlayer(windowLabel, seconds) {
    return await wrapped("seek_av_player", { windowLabel, seconds });
  },
  async setAvPlayerVolume(windowLabel, volume) {
    return await wrapped("set_av_player_volume", { windowLabel, volume });
  },
  async setAvPlayerRate(windowLabel, rate) {
    return await wrapped("set_av_player_rate", { windowLabel, rate });
  },
  async setAvPlayerMarginRatio(windowLabel, ratio) {
    return await wrapped("set_av_player_margin_ratio", { windowLabel, ratio });
  },
  async getAvPlayerState(windowLabel) {
    return await wrapped("get_av_player_state", { windowLabel });
  },
  /**
   * Returns the frontend-readable environment values of the active build profile.
   */
  async getPublicEnv() {
    return await wrapped("get_public_env");
  },
  /**
   * Returns a single frontend-readable environment value.
   */
  async getPublicEnvValue(key) {
    return await wrapped("get_public_env_value", { key });
  },
  /**
   * Returns the desktop application version from the build's package metadata.
   */
  async getAppVersion() {
    return await wrapped("get_app_version");
  },
  async exportMedia(request) {
    return await wrapped("export_media", { request });
  },
  async exportVideoFrame(request) {
    return await wrapped("export_video_frame", { request });
  },
  async exportTimeline(request) {
    return await wrapped("export_timeline", { request });
  },
  async exportShots(request) {
    return await wrapped("export_shots", { request });
  },
  async revealExportedFileInFileManager(path) {
    return await wrapped("reveal_exported_file_in_file_manager", { path });
  },
  async loadZentikHotwords() {
    return await wrapped("load_zentik_hotwords");
  },
  /**
   * Allows a local model directory in the frontend's current file-access scope so that
   * frontend file operations can reach external disks and other user-selected locations.
   */
  async allowLocalModelDirectory(path) {
    return await wrapped("allow_local_model_directory", { path });
  },
  async getSignedModelDownloadUrl(filePath, apiToken) {
    return await wrapped("get_signed_model_download_url", { filePath, apiToken });
  },
  /**
   * Opens a local model directory through the backend so that preparing the directory,
   * updating the file-access scope and the system file manager share one path handling.
   */
  async openLocalModelDirectory(path) {
    return await wrapped("open_local_model_directory", { path });
  },
  /**
   * Deletes a local model file through the backend so that external model directories
   * do not depend on the frontend's file-system permissions.
   */
  async deleteLocalModelFile(path) {
    return await wrapped("delete_local_model_file", { path });
  },
  async isVekasrCudaEngineInstalled() {
    return await wrapped("is_vekasr_cuda_engine_installed");
  },
  async installVekasrCudaEngineZip(zipPath) {
    return await wrapped("install_vekasr_cuda_engine_zip", { zipPath });
  },
  async deleteVekasrCudaEngine() {
    return await wrapped("delete_vekasr_cuda_engine");
  },
  /**
   * Stores a sensitive string value under a logical key in the encrypted store.
   */
  async setSensitiveValue(vaultPassword, key, value) {
    return await wrapped("set_sensitive_value", { vaultPassword, key, value });
  },
  /**
   * Loads a previously stored sensitive string value.
   */
  async getSensitiveValue(vaultPassword, key) {
    return await wrapped("get_sensitive_value", { vaultPassword, key });
  },
  /**
   * Deletes a stored sensitive value and returns whether it existed.
   */
  async deleteSensitiveValue(vaultPassword, key) {
    return await wrapped("delete_sensitive_value", { vaultPassword, key });
  },
  /**
   * Lists all registered workspaces ordered by most recently opened.
   */
  async listWorkspaces() {
    return await wrapped("list_workspaces");
  },
  /**
   * Creates a workspace, or opens it when the selected directory already contains `.tamrix`.
   */
  async createWorkspace(name, parentPath) {
    return await wrapped("create_workspace", { name, parentPath });
  },
  /**
   * Registers an existing local directory as a workspace and marks it as recently opened.
   */
  async openWorkspace(localPath) {
    return await wrapped("open_workspace", { localPath });
  },
  /**
   * Marks a workspace as the current active workspace by refreshing its last-opened timestamp.
   */
  async activateWorkspace(workspaceId) {
    return await wrapped("activate_workspace", { workspaceId });
  },
  /**
   * Renames a workspace display name without changing its underlying local directory.
   */
  async renameWorkspace(workspaceId, nextName) {
    return await wrapped("rename_workspace", { workspaceId, nextName });
  },
  /**
   * Archives a workspace record so it no longer appears in the workspace list.
   */
  async deleteWorkspace(workspaceId) {
    return await wrapped("delete_workspace", { workspaceId });
  },
  /**
   * Shows the workspace selector window and hides the main editor window.
   */
  async showWorkspaceSelector() {
    return await wrapped("show_workspace_selector");
  },
  /**
   * Returns the current workspace file tree snapshot for explorer rendering.
   */
  async listWorkspaceTree(workspaceId) {
    return await wrapped("list_workspace_tree", { workspaceId });
  },
  /**
   * Searches the current workspace file tree and returns a filtered snapshot with matching paths.
   */
  async searchWorkspaceTree(workspaceId, query) {
    return await wrapped("search_workspace_tree", { workspaceId, query });
  },
  /**
   * Renames a file or directory inside the current workspace and returns the refreshed tree.
   */
  async renameWorkspaceTreeEntry(workspaceId, relativePath, nextName) {
    return await wrapped("rename_workspace_tree_entry", { workspaceId, relativePath, nextName });
  },
  /**
   * Deletes a file or directory inside the current workspace and returns the refreshed tree.
   */
  async deleteWorkspaceTreeEntry(workspaceId, relativePath) {
    return await wrapped("delete_workspace_tree_entry", { workspaceId, relativePath });
  },
  /**
   * Moves a file or directory into another workspace directory and returns the refreshed tree.
   */
  async moveWorkspaceTreeEntry(workspaceId, sourceRelativePath, targetDirectoryRelativePath, targetName) {
    return await wrapped("move_workspace_tree_entry", { workspaceId, sourceRelativePath, targetDirectoryRelativePath, targetName: targetName ?? null });
  },
  /**
   * Creates media indexes for supported workspace files that are not indexed yet.
   */
  async createWorkspaceIndexes(workspaceId) {
    return await wrapped("create_workspace_indexes", { workspaceId });
  },
  /**
   * Creates or refreshes media index data for a single supported workspace file.
   */
  async createWorkspaceFileIndex(workspaceId, relativePath) {
    return await wrapped("create_workspace_file_index", { workspaceId, relativePath });
  },
  /**
   * Quickly prepares selected media files for playback without enqueueing a task.
   *
   * This records media information, derived video audio, and waveform peaks only.
   */
  async createWorkspaceLightweightIndexes(workspaceId, relativePaths) {
    return await wrapped("create_workspace_lightweight_indexes", { workspaceId, relativePaths });
  },
  /**
   * Returns the relative paths of media files that already have index rows.
   */
  async listIndexedWorkspaceMediaPaths(workspaceId) {
    return await wrapped("list_indexed_workspace_media_paths", { workspaceId });
  },
  /**
   * Returns indexed asset paths for a specific workspace media file.
   */
  async getWorkspaceMediaIndexAsset(workspaceId, relativePath) {
    return await wrapped("get_workspace_media_index_asset", { workspaceId, relativePath });
  },
  /**
   * Speech intervals for pre-export clip preparation, in source-media seconds.
   */
  async getWorkspaceMediaVadRanges(workspaceId, relativePath) {
    return await wrapped("get_workspace_media_vad_ranges", { workspaceId, relativePath });
  },
  async listWorkspaceCategoryVideos(workspaceId) {
    return await wrapped("list_workspace_category_videos", { workspaceId });
  },
  /**
   * Returns analyzed shots for a specific indexed workspace video.
   */
  async listWorkspaceVideoShots(workspaceId, relativePath) {
    return await wrapped("list_workspace_video_shots", { workspaceId, relativePath });
  },
  async listWorkspaceVideoHighlights(workspaceId, relativePath) {
    return await wrapped("list_workspace_video_highlights", { workspaceId, relativePath });
  },
  async listWorkspaceHighlightFiles(workspaceId) {
    return await wrapped("list_workspace_highlight_files", { workspaceId });
  },
  async deleteWorkspaceVideoHighlights(workspaceId, relativePath, highlightIds) {
    return await wrapped("delete_workspace_video_highlights", { workspaceId, relativePath, highlightIds });
  },
  /**
   * Marks selected shots as highlights in a specific indexed workspace video.
   */
  async markWorkspaceVideoShotsHighlighted(workspaceId, relativePath, shotIds) {
    return await wrapped("mark_workspace_video_shots_highlighted", { workspaceId, relativePath, shotIds });
  },
  /**
   * Searches indexed shots by visual and spoken-content similarity.
   */
  async searchWorkspaceVideoShots(workspaceId, relativePath, query) {
    return await wrapped("search_workspace_video_shots", { workspaceId, relativePath, query });
  },
  /**
   * Removes the highlight mark from selected shots in a specific indexed workspace video.
   */
  async unmarkWorkspaceVideoShotsHighlighted(workspaceId, relativePath, shotIds) {
    return await wrapped("unmark_workspace_video_shots_highlighted", { workspaceId, relativePath, shotIds });
  },
  /**
   * Returns detected sound-event time ranges for a specific indexed media file.
   */
  async listWorkspaceSoundEvents(workspaceId, relativePath) {
    return await wrapped("list_workspace_sound_events", { workspaceId, relativePath });
  },
  /**
   * Returns voice segments with recognized emotions for a specific indexed media file.
   */
  async listWorkspaceEmotionClips(workspaceId, relativePath) {
    return await wrapped("list_workspace_emotion_clips", { workspaceId, relativePath });
  },
  /**
   * Returns the normalized waveform payload for a specific indexed workspace media file.
   */
  async getWorkspaceMediaWaveform(workspaceId, relativePath) {
    return await wrapped("get_workspace_media_waveform", { workspaceId, relativePath });
  },
  async getWorkspaceMediaDurationSeconds(workspaceId, mediaFilePath) {
    return await wrapped("get_workspace_media_duration_seconds", { workspaceId, mediaFilePath });
  },
  /**
   * Returns the most compatible local playback path for a workspace video file.
   */
  async getWorkspaceVideoPlaybackPath(workspaceId, relativePath) {
    return await wrapped("get_workspace_video_playback_path", { workspaceId, relativePath });
  },
  /**
   * Opens the workspace root directory or reveals a workspace item in the system file manager.
   */
  async openWorkspaceInFileManager(workspaceId, relativePath) {
    return await wrapped("open_workspace_in_file_manager", { workspaceId, relativePath: relativePath ?? null });
  },
  /**
   * Closes the selector window and reveals the main editor window.
   */
  async completeWorkspaceSelection(workspaceId, openFirstMedia) {
    return await wrapped("complete_workspace_selection", { workspaceId, openFirstMedia });
  },
  async getTranscriptSpeakerRecognitionContext(workspaceId, mediaFilePath) {
    return await wrapped("get_transcript_speaker_recognition_context", { workspaceId, mediaFilePath });
  },
  async getMediaTranscript(workspaceId, mediaFilePath) {
    return await wrapped("get_media_transcript", { workspaceId, mediaFilePath });
  },
  /**
   * Vectorizes subtitle passages with multilingual-e5-small. Consumers can
   * subscribe to `subtitle-vectorization-progress` and
   * `subtitle-vectorization-log` for live execution updates.
   */
  async vectorizeSubtitleTexts(subtitleTexts) {
    return await wrapped("vectorize_subtitle_texts", { subtitleTexts });
  },
  async searchSubtitleSegmentsByEmbedding(workspaceId, mediaFilePath, query, limit) {
    return await wrapped("search_subtitle_segments_by_embedding", { workspaceId, mediaFilePath, query, limit });
  },
  async listWorkspaceSpeakers(workspaceId) {
    return await wrapped("list_workspace_speakers", { workspaceId });
  },
  async listWorkspaceFaceClusters(workspaceId) {
    return await wrapped("list_workspace_face_clusters", { workspaceId });
  },
  async assignFaceClusterSpeaker(workspaceId, videoId, clusterId, speakerId) {
    return await wrapped("assign_face_cluster_speaker", { workspaceId, videoId, clusterId, speakerId: speakerId ?? null });
  },
  async listRegisteredSpeakerProfiles(speakerModel) {
    return await wrapped("list_registered_speaker_profiles", { speakerModel: speakerModel ?? null });
  },
  async listWorkspaceRegisteredSpeakerProfiles(workspaceId, speakerModel) {
    return await wrapped("list_workspace_registered_speaker_profiles", { workspaceId, speakerModel: speakerModel ?? null });
  },
  async renameRegisteredSpeaker(oldName, newName, speakerModel) {
    return await wrapped("rename_registered_speaker", { oldName, newName, speakerModel: speakerModel ?? null });
  },
  async deleteRegisteredSpeaker(speakerName, speakerModel) {
    return await wrapped("delete_registered_speaker", { speakerName, speakerModel: speakerModel ?? null });
  },
  async createWorkspaceSpeaker(workspaceId, displayName) {
    return await wrapped("create_workspace_speaker", { workspaceId, displayName });
  },
  async createWorkspaceSpeakerFromSegment(workspaceId, mediaFilePath, segmentId, displayName) {
    return await wrapped("create_workspace_speaker_from_segment", { workspaceId, mediaFilePath, segmentId, displayName });
  },
  async renameWorkspaceSpeaker(workspaceId, speakerId, nextName) {
    return await wrapped("rename_workspace_speaker", { workspaceId, speakerId, nextName });
  },
  async deleteWorkspaceSpeaker(workspaceId, speakerId) {
    return await wrapped("delete_workspace_speaker", { workspaceId, speakerId });
  },
  async assignTranscriptSegmentSpeaker(workspaceId, mediaFilePath, segmentId, speakerName) {
    return await wrapped("assign_transcript_segment_speaker", { workspaceId, mediaFilePath, segmentId, speakerName });
  },
  async assignTranscriptSpeakerFromSegment(workspaceId, mediaFilePath, segmentId, speakerName) {
    return await wrapped("assign_transcript_speaker_from_segment", { workspaceId, mediaFilePath, segmentId, speakerName });
  },
  async splitTranscriptSegmentAtWord(workspaceId, mediaFilePath, wordId) {
    return await wrapped("split_transcript_segment_at_word", { workspaceId, mediaFilePath, wordId });
  },
  async mergeTranscriptSegments(workspaceId, mediaFilePath, leftSegmentId, rightSegmentId) {
    return await wrapped("merge_transcript_segments", { workspaceId, mediaFilePath, leftSegmentId, rightSegmentId });
  },
  async getTranscriptDeletedGapKeys(workspaceId, mediaFilePath) {
    return await wrapped("get_transcript_deleted_gap_keys", { workspaceId, mediaFilePath });
  },
  async getTranscriptTimelineRegionTimes(workspaceId, mediaFilePath) {
    return await wrapped("get_transcript_timeline_region_times", { workspaceId, mediaFilePath });
  },
  async markTranscriptTextRangesDeleted(workspaceId, mediaFilePath, ranges) {
    return await wrapped("mark_transcript_text_ranges_deleted", { workspaceId, mediaFilePath, ranges });
  },
  async unmarkTranscriptTextRangesDeleted(workspaceId, mediaFilePath, ranges) {
    return await wrapped("unmark_transcript_text_ranges_deleted", { workspaceId, mediaFilePath, ranges });
  },
  async markTranscriptGapsDeleted(workspaceId, mediaFilePath, gapKeys) {
    return await wrapped("mark_transcript_gaps_deleted", { workspaceId, mediaFilePath, gapKeys });
  },
  async unmarkTranscriptGapsDeleted(workspaceId, mediaFilePath, gapKeys) {
    return await wrapped("unmark_transcript_gaps_deleted", { workspaceId, mediaFilePath, gapKeys });
  },
  async markTranscriptTextRangesHighlighted(workspaceId, mediaFilePath, ranges) {
    return await wrapped("mark_transcript_text_ranges_highlighted", { workspaceId, mediaFilePath, ranges });
  },
  async unmarkTranscriptTextRangesHighlighted(workspaceId, mediaFilePath, ranges) {
    return await wrapped("unmark_transcript_text_ranges_highlighted", { workspaceId, mediaFilePath, ranges });
  },
  async updateTranscriptTimelineRegionTimes(workspaceId, mediaFilePath, regions) {
    return await wrapped("update_transcript_timeline_region_times", { workspaceId, mediaFilePath, regions });
  },
  async smartRemoveTranscriptWords(workspaceId, mediaFilePath) {
    return await wrapped("smart_remove_transcript_words", { workspaceId, mediaFilePath });
  },
  async transcribeMediaFile(workspaceId, mediaFilePath) {
    return await wrapped("transcribe_media_file", { workspaceId, mediaFilePath });
  },
  async recognizeTranscriptSpeakers(workspaceId, mediaFilePath, audioPath, segments) {
    return await wrapped("recognize_transcript_speakers", { workspaceId, mediaFilePath, audioPath, segments });
  },
  async listTaskExecutions() {
    return await wrapped("list_task_executions");
  },
  async enqueueLocalTranscriptionTask(workspaceId, mediaFilePath, replaceExisting, runPostTranscriptionAudioAnalysis) {
    return await wrapped("enqueue_local_transcription_task", { workspaceId, mediaFilePath, replaceExisting, runPostTranscriptionAudioAnalysis });
  },
  async enqueueRemoteTranscriptionTask(workspaceId, mediaFilePath, options, authToken) {
    return await wrapped("enqueue_remote_transcription_task", { workspaceId, mediaFilePath, options, authToken });
  },
  async enqueueSpeakerRecognitionTask(workspaceId, mediaFilePath) {
    return await wrapped("enqueue_speaker_recognition_task", { workspaceId, mediaFilePath });
  },
  async enqueueAiDuplicateDetectionTask(workspaceId, mediaFilePath, authToken, customRules) {
    return await wrapped("enqueue_ai_duplicate_detection_task", { workspaceId, mediaFilePath, authToken, customRules });
  },
  async enqueueAiHighlightDetectionTask(workspaceId, mediaFilePath, authToken, customHighlightRules) {
    return await wrapped("enqueue_ai_highlight_detection_task", { workspaceId, mediaFilePath, authToken, customHighlightRules });
  },
  async enqueueWorkspaceIndexTask(workspaceId, relativePath, lightweight) {
    return await wrapped("enqueue_workspace_index_task", { workspaceId, relativePath: relativePath ?? null, lightweight });
  },
  async enqueueSpeakerEmotionRecognitionTask(workspaceId, mediaFilePath, relativePath) {
    return await wrapped("enqueue_speaker_emotion_recognition_task", { workspaceId, mediaFilePath, relativePath });
  },
  async enqueueShotVisualUnderstandingTask(workspaceId, relativePath, analysisMode) {
    return await wrapped("enqueue_shot_visual_understanding_task", { workspaceId, relativePath, analysisMode: analysisMode ?? null });
  },
  async enqueueFaceRecognitionTask(workspaceId, relativePath) {
    return await wrapped("enqueue_face_recognition_task", { workspaceId, relativePath });
  },
  async enqueueTranscriptSelectionExportTask(workspaceId, request) {
    return await wrapped("enqueue_transcript_selection_export_task", { workspaceId, request });
  },
  async enqueueClipCompositionTask(workspaceId, request) {
    return await wrapped("enqueue_clip_composition_task", { workspaceId, request });
  },
  async enqueueClipMultipleExportTask(workspaceId, request) {
    return await wrapped("enqueue_clip_multiple_export_task", { workspaceId, request });
  },
  async deleteTaskExecution(taskId) {
    return await wrapped("delete_task_execution", { taskId });
  },
  async abortTaskExecution(taskId) {
    return await wrapped("abort_task_execution", { taskId });
  },
  async pauseTaskExecution(taskId) {
    return await wrapped("pause_task_execution", { taskId });
  },
  async resumeTaskExecution(taskId) {
    return await wrapped("resume_task_execution", { taskId });
  },
  /**
   * Sends a native system notification.
   * On mobile platforms, returns an error as notifications are not yet supported.
   */
  async sendNativeNotification(title, body) {
    return await wrapped("send_native_notification", { title, body: body ?? null });
  },
  /**
   * Saves emergency data to a JSON file for later recovery.
   * Validates filename and enforces a 10MB size limit.
   */
  async saveEmergencyData(filename, data) {
    return await wrapped("save_emergency_data", { filename, data });
  },
  /**
   * Loads emergency data from a previously saved JSON file.
   * Returns FileNotFound if the file doesn't exist.
   */
  async loadEmergencyData(filename) {
    return await wrapped("load_emergency_data", { filename });
  },
  /**
   * Removes recovery files older than 7 days.
   * Returns the count of removed files.
   */
  async cleanupOldRecoveryFiles() {
    return await wrapped("cleanup_old_recovery_files");
  },
  async searchWorkspaceSubtitles(request) {
    return await wrapped("search_workspace_subtitles", { request });
  },
  async getWorkspaceSubtitleSearchFacets(workspaceId) {
    return await wrapped("get_workspace_subtitle_search_facets", { workspaceId });
  },
  /**
   * Shows the quick pane window and makes it the key window (for keyboard input).
   */
  async showQuickPane() {
    return await wrapped("show_quick_pane");
  },
  /**
   * Dismisses the quick pane window.
   * On macOS, resigns key window status before hiding to avoid activating main window.
   */
  async dismissQuickPane() {
    return await wrapped("dismiss_quick_pane");
  },
  /**
   * Toggles the quick pane window visibility.
   */
  async toggleQuickPane() {
    return await wrapped("toggle_quick_pane");
  },
  /**
   * Returns the default shortcut constant for frontend use.
   */
  async getDefaultQuickPaneShortcut() {
    return await invoke("get_default_quick_pane_shortcut");
  },
  /**
   * Updates the global shortcut for the quick pane.
   * Pass None to reset to default.
   */
  async updateQuickPaneShortcut(shortcut) {
    return await wrapped("update_quick_pane_shortcut", { shortcut: shortcut ?? null });
  },
};

// The commands that answer {status, data|error}; the others answer their value as it is.
export const answersResult = new Set(["greet", "loadPreferences", "savePreferences", "identifyDuplicateSegments", "prepareAgentCorrection", "readAgentCorrection", "cancelAgentCorrection", "importAgentCorrection", "enqueueAiCorrectionTask", "listPendingAiCorrections", "applyAiCorrection", "prepareAgentHighlights", "prepareAgentDuplicates", "applyAgentDuplicates", "readAgentHighlights", "applyAgentHighlights", "cancelAgentHighlights", "takePendingAuthCallbackUrl", "getConfigValue", "setConfigValue", "translateProgramText", "sendClipsToDavinci", "createDavinciTimeline", "getDavinciPluginStatus", "closeDavinciPluginProcesses", "getDavinciPluginInstallation", "isDavinciPluginInstalled", "installDavinciPlugin", "deleteDavinciPlugin", "openDavinciPluginDirectory", "initAvPlayer", "loadAvPlayerMedia", "destroyAvPlayer", "setAvPlayerPlaying", "seekAvPlayer", "setAvPlayerVolume", "setAvPlayerRate", "setAvPlayerMarginRatio", "getAvPlayerState", "getPublicEnv", "getPublicEnvValue", "getAppVersion", "exportMedia", "exportVideoFrame", "exportTimeline", "exportShots", "revealExportedFileInFileManager", "loadZentikHotwords", "allowLocalModelDirectory", "getSignedModelDownloadUrl", "openLocalModelDirectory", "deleteLocalModelFile", "isVekasrCudaEngineInstalled", "installVekasrCudaEngineZip", "deleteVekasrCudaEngine", "setSensitiveValue", "getSensitiveValue", "deleteSensitiveValue", "listWorkspaces", "createWorkspace", "openWorkspace", "activateWorkspace", "renameWorkspace", "deleteWorkspace", "showWorkspaceSelector", "listWorkspaceTree", "searchWorkspaceTree", "renameWorkspaceTreeEntry", "deleteWorkspaceTreeEntry", "moveWorkspaceTreeEntry", "createWorkspaceIndexes", "createWorkspaceFileIndex", "createWorkspaceLightweightIndexes", "listIndexedWorkspaceMediaPaths", "getWorkspaceMediaIndexAsset", "getWorkspaceMediaVadRanges", "listWorkspaceCategoryVideos", "listWorkspaceVideoShots", "listWorkspaceVideoHighlights", "listWorkspaceHighlightFiles", "deleteWorkspaceVideoHighlights", "markWorkspaceVideoShotsHighlighted", "searchWorkspaceVideoShots", "unmarkWorkspaceVideoShotsHighlighted", "listWorkspaceSoundEvents", "listWorkspaceEmotionClips", "getWorkspaceMediaWaveform", "getWorkspaceMediaDurationSeconds", "getWorkspaceVideoPlaybackPath", "openWorkspaceInFileManager", "completeWorkspaceSelection", "getTranscriptSpeakerRecognitionContext", "getMediaTranscript", "vectorizeSubtitleTexts", "searchSubtitleSegmentsByEmbedding", "listWorkspaceSpeakers", "listWorkspaceFaceClusters", "assignFaceClusterSpeaker", "listRegisteredSpeakerProfiles", "listWorkspaceRegisteredSpeakerProfiles", "renameRegisteredSpeaker", "deleteRegisteredSpeaker", "createWorkspaceSpeaker", "createWorkspaceSpeakerFromSegment", "renameWorkspaceSpeaker", "deleteWorkspaceSpeaker", "assignTranscriptSegmentSpeaker", "assignTranscriptSpeakerFromSegment", "splitTranscriptSegmentAtWord", "mergeTranscriptSegments", "getTranscriptDeletedGapKeys", "getTranscriptTimelineRegionTimes", "markTranscriptTextRangesDeleted", "unmarkTranscriptTextRangesDeleted", "markTranscriptGapsDeleted", "unmarkTranscriptGapsDeleted", "markTranscriptTextRangesHighlighted", "unmarkTranscriptTextRangesHighlighted", "updateTranscriptTimelineRegionTimes", "smartRemoveTranscriptWords", "transcribeMediaFile", "recognizeTranscriptSpeakers", "listTaskExecutions", "enqueueLocalTranscriptionTask", "enqueueRemoteTranscriptionTask", "enqueueSpeakerRecognitionTask", "enqueueAiDuplicateDetectionTask", "enqueueAiHighlightDetectionTask", "enqueueWorkspaceIndexTask", "enqueueSpeakerEmotionRecognitionTask", "enqueueShotVisualUnderstandingTask", "enqueueFaceRecognitionTask", "enqueueTranscriptSelectionExportTask", "enqueueClipCompositionTask", "enqueueClipMultipleExportTask", "deleteTaskExecution", "abortTaskExecution", "pauseTaskExecution", "resumeTaskExecution", "sendNativeNotification", "saveEmergencyData", "loadEmergencyData", "cleanupOldRecoveryFiles", "searchWorkspaceSubtitles", "getWorkspaceSubtitleSearchFacets", "showQuickPane", "dismissQuickPane", "toggleQuickPane", "updateQuickPaneShortcut"]);
