// Generated at build time from the command table and the event list. Do not edit.
//
// The types of the bindings module beside this file: every record, enum and event payload that
// crosses between the interface and the back end, and every command.

/** The answer of a command that can fail: its value, or its failure (a text in the message language). */
export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

/** The value of an answer, or a throw of its failure. */
export declare function unwrap<T, E>(result: Result<T, E>): T;

/**
 * Application preferences that persist to disk.
 * Only contains settings that should be saved between sessions.
 */
export interface AppPreferences {
  theme: string;
  /**
   * Width of the main window when the left sidebar is hidden.
   */
  compact_window_width?: number;
  /**
   * Global shortcut for quick pane (e.g., "CommandOrControl+Shift+.")
   * If None, uses the default shortcut
   */
  quick_pane_shortcut: string | null;
  /**
   * User's preferred language (e.g., "en", "es", "de")
   * If None, uses system locale detection
   */
  language: string | null;
}

export interface IdentifyDuplicateSegmentsRequest {
  customRules: string | null;
  manuscript: string | null;
  refineRetainedText: boolean | null;
  segments: AiDuplicateSegmentInput[];
  endpoint: string;
  apiKey: string;
  model: string;
  authToken: string | null;
  taskType: string | null;
  useCustomLlmEndpoint: boolean | null;
  thinking: boolean | null;
  maxChunkChars: number | null;
  chunkOverlap: number | null;
  locale: string | null;
}

export interface AiDuplicateSegmentInput {
  text: string;
  startMs: number | null;
  endMs: number | null;
}

export interface IdentifyDuplicateSegmentsResult {
  duplicateSentenceIndexes: number[];
  duplicateTextRanges: AiDuplicateTextRange[];
  chunkCount: number;
  tokens: number;
  inputTokens: number;
  outputTokens: number;
}

export interface AiDuplicateTextRange {
  sentenceIndex: number;
  startOffset: number;
  endOffset: number;
  text: string;
}

export interface CorrectionReview {
  taskId: string;
  workspaceId: number;
  mediaFilePath: string;
  relativePath: string;
  rows: CorrectionReviewRow[];
  inputTokens: number;
  outputTokens: number;
}

export interface CorrectionReviewRow {
  key: string;
  segmentId: number;
  originalText: string;
  wrong: string;
  correct: string;
  start: number;
  end: number;
}

export type JsonValue =
  | null
  | boolean
  | number
  | string
  | JsonValue[]
  | { [key: string]: JsonValue };

export interface DavinciInsertClipsRequest {
  sourceFilePath: string;
  clips: DavinciClip[];
  compactTimeline?: boolean;
  autoAddSubtitles?: boolean;
}

export interface DavinciClip {
  startSeconds: number;
  endSeconds: number;
  text: string;
  subtitles?: DavinciSubtitle[];
}

export interface DavinciSubtitle {
  startSeconds: number;
  endSeconds: number;
  text: string;
}

export interface SocketSendResult {
  clientCount: number;
  clipCount: number;
}

export interface DavinciCreateTimelineRequest {
  name: string;
  highlights: DavinciTimelineHighlight[];
}

export interface DavinciTimelineHighlight {
  clipPath: string;
  inSeconds: number;
  outSeconds: number;
}

export type DavinciConnectionStatus =
  | "connected"
  | "disconnected";

export interface DavinciPluginInstallation {
  latestVersion: string | null;
  downloadUrl: string | null;
  installedVersions: string[];
  pluginDirectory: string;
}

export interface VideoMarginRatio {
  left: number | null;
  right: number | null;
  top: number | null;
  bottom: number | null;
}

export interface AvPlayerState {
  isReadyToPlay: boolean;
  durationSeconds: number;
  currentTimeSeconds: number;
  isPlaying: boolean;
  volume: number;
  playbackRate: number;
  naturalWidth: number;
  naturalHeight: number;
}

export interface AppEnvSnapshot {
  profile: string;
  values: { [key: string]: string };
}

export interface ExportMediaRequest {
  mediaFilePath: string;
  outputFilePath: string | null;
  mode: ExportMode;
  segments: ExportSegmentInput[];
  resolution: string | null;
  bitrate: string | null;
  format: string;
}

export type ExportMode =
  | "highlight"
  | "delete";

export interface ExportSegmentInput {
  start: string;
  end: string;
}

export interface ExportMediaResult {
  outputFilePath: string;
  format: string;
}

export interface ExportVideoFrameRequest {
  mediaFilePath: string;
  outputDirectory: string;
  timestampSeconds: number;
}

export interface ExportTimelineRequest {
  mediaFilePath: string;
  outputFilePath: string | null;
  timelineName: string;
  mode: ExportMode;
  segments: ExportSegmentInput[];
  format: string;
}

export interface ExportTimelineResult {
  outputFilePath: string;
  format: string;
}

export interface ExportShotsRequest {
  mediaFilePath: string;
  outputDirectory: string;
  fileName: string;
  mergeShots: boolean;
  shots: ExportShotInput[];
}

export interface ExportShotInput {
  shotIndex: number;
  startMs: number;
  endMs: number;
}

export interface ExportShotsResult {
  outputFilePaths: string[];
}

export interface ZentikHotwordSyncResult {
  filePath: string;
  hotwords: string[];
}

export interface WorkspaceRecord {
  id: number;
  name: string;
  localPath: string;
  description: string | null;
  createdAt: number;
  updatedAt: number;
}

export interface CreateWorkspaceResult {
  workspace: WorkspaceRecord;
  openedExisting: boolean;
}

export interface WorkspaceTreeSnapshot {
  rootName: string;
  rootPath: string;
  generatedAt: number;
  nodes: WorkspaceTreeNode[];
}

export interface WorkspaceTreeNode {
  id: string;
  name: string;
  relativePath: string;
  absolutePath: string;
  isDirectory: boolean;
  size: number | null;
  createdAt?: number | null;
  modifiedAt: number | null;
  children: WorkspaceTreeNode[];
}

export interface WorkspaceTreeSearchResult {
  query: string;
  snapshot: WorkspaceTreeSnapshot;
  matchCount: number;
  matchedIds: string[];
  expandedIds: string[];
}

export interface BatchIndexResult {
  workspaceId: number;
  discoveredCount: number;
  indexedCount: number;
  createdCount: number;
  updatedCount: number;
  failedCount: number;
  failures: IndexingFailure[];
  items: IndexedMediaFile[];
}

export interface IndexingFailure {
  filePath: string;
  message: string;
}

export interface IndexedMediaFile {
  mediaFileId: number;
  relativePath: string;
  mediaType: string;
  status: string;
  derivedAudioPath: string | null;
}

export interface IndexedMediaAsset {
  mediaFileId: number;
  relativePath: string;
  mediaType: string;
  durationMs: number | null;
  derivedAudioPath: string | null;
  peaksJsonPath: string | null;
  metadata: { [key: string]: string };
}

export interface WorkspaceCategoryVideo {
  mediaFileId: number;
  relativePath: string;
  fileName: string;
  thumbnailPath: string | null;
  fileSizeBytes: number | null;
  durationMs: number | null;
  contentType: string | null;
  categories: string[];
  scenes: string[];
}

export interface WorkspaceVideoShot {
  id: number;
  shotIndex: number;
  startMs: number;
  endMs: number;
  asrText: string | null;
  isHighlighted: boolean;
  segmentSource?: string | null;
  summary?: string | null;
  scenePrimary?: string | null;
  primaryAction?: string | null;
  shotSize?: string | null;
  ocrText?: string | null;
  schemaVersion?: string | null;
  visualModel?: string | null;
  thumbnailPath: string | null;
  faceClusterIds: number[];
}

export interface WorkspaceVideoHighlight {
  id: number;
  startMs: number;
  endMs: number;
  score: number;
  highlightType: string;
  title: string | null;
  reason: string | null;
  contentScore: number | null;
  emotionScore: number | null;
  audioScore: number | null;
  visualScore: number | null;
  noveltyScore: number | null;
  contextScore: number | null;
  socialScore: number | null;
  reactionScore: number | null;
  source: string;
}

export interface WorkspaceHighlightFile {
  mediaFileId: number;
  relativePath: string;
  fileName: string;
  filePath: string;
  highlights: WorkspaceVideoHighlight[];
}

export interface WorkspaceSoundEvent {
  id: number;
  startTime: number;
  endTime: number;
  eventId: string;
  eventIndex: number;
  label: string;
  confidence: number;
}

export interface WorkspaceEmotionClip {
  id: number;
  startTime: number;
  endTime: number;
  emotion: string;
  confidence: number;
  valence: number | null;
  arousal: number | null;
  dominance: number | null;
}

export interface WaveformPeaksPayload {
  peaks: number[];
  durationSeconds: number | null;
}

export interface SpeakerRecognitionContext {
  audioPath: string;
}

export interface StoredTranscriptRecord {
  transcriptId: number;
  mediaFileId: number;
  language: string | null;
  status: string;
  plainText: string;
  speakers: StoredSpeakerRecord[];
  segments: StoredTranscriptSegment[];
  updatedAt: number;
}

export interface StoredSpeakerRecord {
  id: number;
  displayName: string;
}

export interface StoredTranscriptSegment {
  id: number;
  segmentIndex: number;
  speakerId: number | null;
  speakerName: string | null;
  startMs: number;
  endMs: number;
  text: string;
  words: StoredTranscriptWord[] | null;
  deletedRanges: TranscriptTextRangeRecord[];
  highlightedRanges: TranscriptTextRangeRecord[];
}

export interface StoredTranscriptWord {
  id: number;
  word: string;
  startMs: number;
  endMs: number;
  confidence: number | null;
}

export interface TranscriptTextRangeRecord {
  id: number;
  segmentId: number;
  startOffset: number;
  endOffset: number;
  text: string;
  removalType?: string | null;
}

export interface SubtitleVectorizationResult {
  modelPath: string;
  dimension: number;
  elapsedMs: number;
  embeddings: SubtitleTextEmbedding[];
}

export interface SubtitleTextEmbedding {
  text: string;
  embedding: number[];
}

export interface SubtitleSemanticSearchResult {
  segmentId: number;
  distance: number;
}

export interface WorkspaceSpeakerRecord {
  id: number;
  displayName: string;
  segmentCount: number;
}

export interface WorkspaceFaceClusterRecord {
  videoId: number;
  clusterId: number;
  thumbnailPath: string;
  occurrenceCount: number;
  personId: number | null;
}

export interface RegisteredSpeakerProfile {
  name: string;
  samplePath: string | null;
  speakerModel: string;
}

export interface TranscriptTimelineRegionTime {
  regionType: string;
  regionId: string;
  startMs: number;
  endMs: number;
}

export interface TranscriptTextRangeInput {
  segmentId: number;
  startOffset: number;
  endOffset: number;
  text: string;
}

export interface SmartRemoveTranscriptWordsResult {
  record: StoredTranscriptRecord;
  deletedTextRanges: TranscriptTextRangeInput[];
  deletedGapKeys: string[];
  persistedDeletedGapKeys: string[];
}

export interface TaskExecutionListItem {
  id: string;
  projectSpaceId: number | null;
  taskType: string;
  status: string;
  engineName: string | null;
  parametersJson: string | null;
  resultJson: string | null;
  errorMessage: string | null;
  progress: number | null;
  queuedAt: number | null;
  startedAt: number | null;
  completedAt: number | null;
  createdAt: number;
  updatedAt: number;
  pausable: boolean;
}

export interface RemoteTranscriptionOptions {
  language: string;
  maxLineLength: number;
  hotwordsEnabled: boolean;
  recognizeSpeakers: boolean;
  startTime: number | null;
  endTime: number | null;
}

export type ShotVisualAnalysisMode =
  | "deep"
  | "light";

/**
 * Error types for recovery operations (typed for frontend matching)
 */
export type RecoveryError =
  | { type: "FileNotFound";
  }
  | { type: "ValidationError";
    message: string;
  }
  | { type: "DataTooLarge";
    max_bytes: number;
  }
  | { type: "IoError";
    message: string;
  }
  | { type: "ParseError";
    message: string;
  };

export interface WorkspaceSubtitleSearchRequest {
  workspaceId: number;
  query: string;
  speakerId: number | null;
  emotion: string | null;
  audioEventId: string | null;
  onlyHighlights: boolean;
  limit: number | null;
}

export interface WorkspaceSubtitleSearchResult {
  segmentId: number;
  mediaFileId: number;
  relativePath: string;
  fileName: string;
  startMs: number;
  endMs: number;
  text: string;
  speakerId: number | null;
  speakerName: string | null;
  emotions: string[];
  audioEvents: WorkspaceSubtitleSearchAudioEvent[];
  vectorDistance: number;
  rerankScore: number;
}

export interface WorkspaceSubtitleSearchAudioEvent {
  id: string;
  label: string;
}

export interface WorkspaceSubtitleSearchFacets {
  speakers: WorkspaceSubtitleSearchSpeakerFacet[];
  emotions: WorkspaceSubtitleSearchValueFacet[];
  audioEvents: WorkspaceSubtitleSearchValueFacet[];
}

export interface WorkspaceSubtitleSearchSpeakerFacet {
  id: number;
  label: string;
}

export interface WorkspaceSubtitleSearchValueFacet {
  value: string;
  label: string;
}

export interface TaskExecutionUpdatedEvent {
  taskId: string;
  progress: number | null;
  status: string;
}

export interface TaskExecutionCompletedEvent {
  taskId: string;
  taskType: string;
  workspaceId: number | null;
  mediaFilePath: string | null;
  relativePath: string | null;
  outcome: string | null;
}

export interface TaskExecutionFailedEvent {
  taskId: string;
  errorMessage: string;
}

export interface WorkspaceIndexProgressEvent {
  workspaceId: number;
  phase: string;
  discoveredCount: number;
  indexedCount: number;
  failedCount: number;
  totalSteps: number;
  completedSteps: number;
  progressPercent: number;
  currentFilePath: string | null;
  currentMediaType: string | null;
  currentStepLabel: string | null;
  message: string | null;
}

export interface ProxyVideoProgressEvent {
  workspaceId: number;
  relativePath: string;
  progressPercent: number;
  phase: string;
}

export interface WorkspaceTreeChangedEvent {
  workspaceId: number;
  changeType: string;
  relativePath: string;
  node: WorkspaceTreeNode | null;
  generatedAt: number;
}

export interface WorkspaceSelectionCompletedEvent {
  openFirstMedia: boolean;
  workspaceId: number;
}

export interface LogLineEvent {
  level: string;
  message: string;
  timestamp: string;
}

export interface SubtitleVectorizationProgressEvent {
  completed: number;
  total: number;
  progressPercent: number;
  elapsedMs: number;
}

export interface SubtitleVectorizationLogEvent {
  level: string;
  message: string;
  elapsedMs: number;
}

export interface MediaExportProgressEvent {
  progressPercent: number;
  phase: string;
  message: string;
  outputFilePath: string | null;
}

export interface ShotExportProgressEvent {
  progressPercent: number;
  currentShot: number;
  totalShots: number;
  message: string;
}

export interface AiDuplicateDetectionCompletedEvent {
  workspaceId: number;
  mediaFilePath: string;
  ranges: TranscriptTextRangeInput[];
}

export interface AgentHighlightsResultEvent {
  count: number;
  error: string | null;
  mediaFilePath: string;
  workspaceId: number;
}

export interface DavinciConnectionEvent {
  status: DavinciConnectionStatus;
}

export interface DavinciPluginErrorEvent {
  event: string;
  app: string | null;
  stage: string;
  id: number | null;
  method: string | null;
  error: string;
  timestamp: string | null;
  result: JsonValue;
}

export interface LocalTranscriptionSettings {
  enableCuda: boolean | null;
  model: string | null;
  language: string | null;
  maxSubtitleLength: number | null;
  hotwordsEnabled: boolean | null;
  hotwords: string[] | null;
}

export interface LocalTranscriptionTaskSettings {
  recognizeSpeakers: boolean | null;
  recognizeEmotions: boolean | null;
  recognizeAudioEvents: boolean | null;
}

export interface SpeakerRecognitionSettings {
  speakerModel: string | null;
  autoSpeakerCount: boolean | null;
  speakerCount: number | null;
  enableVoiceprint: boolean | null;
}

export interface RemoveWordsSettings {
  pause: PauseSettings;
  filler: FillerSettings;
  duplicate: DuplicateSettings;
}

export interface PauseSettings {
  minDurationMs: number;
  prefixPaddingMs: number;
  suffixPaddingMs: number;
}

export interface FillerSettings {
  words: string[];
  prefixOffset: number;
  suffixOffset: number;
}

export interface DuplicateSettings {
  minLength: number;
  maxFrequency: number;
  prefixOffset: number;
  suffixOffset: number;
}

export interface StoredModelSupplierConfig {
  supplier_id: string;
  enabled: boolean;
  api_url: string;
  api_key: string;
  model: string | null;
  models: string[] | null;
}

export interface StoredActionModelSettings {
  ai_highlight_detection: ActionModelSelection | null;
  ai_detect_duplicate: ActionModelSelection | null;
}

export interface ActionModelSelection {
  supplier_id: string | null;
  model: string | null;
}

export interface StoredIndexingSettings {
  autoVideoUnderstanding: boolean;
  autoAnalyzeSoundEvents: boolean;
  sceneDetectionMode: string;
  autoRecognizeSpeakerEmotions: boolean;
  faceAnalysis: boolean;
}

/** Every command of the back end, as the bindings module calls it. */
export interface Commands {
  /**
   * Simple greeting command for demonstration purposes.
   */
  greet(name: string): Promise<Result<string, string>>;
  /**
   * Loads user preferences from disk.
   * Returns default preferences if the file doesn't exist.
   */
  loadPreferences(): Promise<Result<AppPreferences, string>>;
  /**
   * Saves user preferences to disk.
   * Uses atomic write (temp file + rename) to prevent corruption.
   */
  savePreferences(preferences: AppPreferences): Promise<Result<null, string>>;
  identifyDuplicateSegments(request: IdentifyDuplicateSegmentsRequest): Promise<Result<IdentifyDuplicateSegmentsResult, string>>;
  prepareAgentCorrection(workspaceId: number, mediaFilePath: string, manuscript: string): Promise<Result<string, string>>;
  readAgentCorrection(filePath: string): Promise<Result<string, string>>;
  cancelAgentCorrection(filePath: string): Promise<Result<null, string>>;
  importAgentCorrection(filePath: string, content: string): Promise<Result<CorrectionReview, string>>;
  enqueueAiCorrectionTask(workspaceId: number, mediaFilePath: string, authToken: string, model: string, language: string, supplierId: string, manuscript: string): Promise<Result<string, string>>;
  listPendingAiCorrections(): Promise<Result<CorrectionReview[], string>>;
  applyAiCorrection(taskId: string, selectedKeys: string[]): Promise<Result<null, string>>;
  prepareAgentHighlights(workspaceId: number, mediaFilePath: string, customHighlightRules: string): Promise<Result<string, string>>;
  prepareAgentDuplicates(workspaceId: number, mediaFilePath: string, customRules: string): Promise<Result<string, string>>;
  applyAgentDuplicates(filePath: string, resultContent: string): Promise<Result<number, string>>;
  readAgentHighlights(filePath: string): Promise<Result<string, string>>;
  applyAgentHighlights(filePath: string, resultContent: string): Promise<Result<number, string>>;
  cancelAgentHighlights(filePath: string): Promise<Result<null, string>>;
  takePendingAuthCallbackUrl(): Promise<Result<string | null, string>>;
  /**
   * Loads a config value from the application config store.
   */
  getConfigValue(key: string): Promise<Result<JsonValue | null, string>>;
  /**
   * Stores a config value in the application config store.
   */
  setConfigValue(key: string, value: JsonValue): Promise<Result<null, string>>;
  /**
   * Writes a text the program stored (a task's failure) in the current message language, where it
   * is one of the program's own texts; any other text comes back as it is.
   */
  translateProgramText(text: string): Promise<Result<string, string>>;
  sendClipsToDavinci(request: DavinciInsertClipsRequest): Promise<Result<SocketSendResult, string>>;
  createDavinciTimeline(request: DavinciCreateTimelineRequest): Promise<Result<SocketSendResult, string>>;
  getDavinciPluginStatus(): Promise<Result<DavinciConnectionStatus, string>>;
  closeDavinciPluginProcesses(): Promise<Result<number, string>>;
  getDavinciPluginInstallation(): Promise<Result<DavinciPluginInstallation, string>>;
  isDavinciPluginInstalled(): Promise<Result<boolean, string>>;
  installDavinciPlugin(): Promise<Result<DavinciPluginInstallation, string>>;
  deleteDavinciPlugin(): Promise<Result<null, string>>;
  openDavinciPluginDirectory(): Promise<Result<null, string>>;
  initAvPlayer(windowLabel: string): Promise<Result<null, string>>;
  loadAvPlayerMedia(filePath: string, windowLabel: string): Promise<Result<null, string>>;
  destroyAvPlayer(windowLabel: string): Promise<Result<null, string>>;
  setAvPlayerPlaying(windowLabel: string, playing: boolean): Promise<Result<null, string>>;
  seekAvPlayer(windowLabel: string, seconds: number): Promise<Result<null, string>>;
  setAvPlayerVolume(windowLabel: string, volume: number): Promise<Result<null, string>>;
  setAvPlayerRate(windowLabel: string, rate: number): Promise<Result<null, string>>;
  setAvPlayerMarginRatio(windowLabel: string, ratio: VideoMarginRatio): Promise<Result<null, string>>;
  getAvPlayerState(windowLabel: string): Promise<Result<AvPlayerState, string>>;
  /**
   * Returns the frontend-readable environment values of the active build profile.
   */
  getPublicEnv(): Promise<Result<AppEnvSnapshot, string>>;
  /**
   * Returns a single frontend-readable environment value.
   */
  getPublicEnvValue(key: string): Promise<Result<string | null, string>>;
  /**
   * Returns the desktop application version from the build's package metadata.
   */
  getAppVersion(): Promise<Result<string, string>>;
  exportMedia(request: ExportMediaRequest): Promise<Result<ExportMediaResult, string>>;
  exportVideoFrame(request: ExportVideoFrameRequest): Promise<Result<string, string>>;
  exportTimeline(request: ExportTimelineRequest): Promise<Result<ExportTimelineResult, string>>;
  exportShots(request: ExportShotsRequest): Promise<Result<ExportShotsResult, string>>;
  revealExportedFileInFileManager(path: string): Promise<Result<null, string>>;
  loadZentikHotwords(): Promise<Result<ZentikHotwordSyncResult, string>>;
  /**
   * Allows a local model directory in the frontend's current file-access scope so that
   * frontend file operations can reach external disks and other user-selected locations.
   */
  allowLocalModelDirectory(path: string): Promise<Result<null, string>>;
  getSignedModelDownloadUrl(filePath: string, apiToken: string): Promise<Result<string, string>>;
  /**
   * Opens a local model directory through the backend so that preparing the directory,
   * updating the file-access scope and the system file manager share one path handling.
   */
  openLocalModelDirectory(path: string): Promise<Result<null, string>>;
  /**
   * Deletes a local model file through the backend so that external model directories
   * do not depend on the frontend's file-system permissions.
   */
  deleteLocalModelFile(path: string): Promise<Result<null, string>>;
  isVekasrCudaEngineInstalled(): Promise<Result<boolean, string>>;
  installVekasrCudaEngineZip(zipPath: string): Promise<Result<null, string>>;
  deleteVekasrCudaEngine(): Promise<Result<null, string>>;
  /**
   * Stores a sensitive string value under a logical key in the encrypted store.
   */
  setSensitiveValue(vaultPassword: string, key: string, value: string): Promise<Result<null, string>>;
  /**
   * Loads a previously stored sensitive string value.
   */
  getSensitiveValue(vaultPassword: string, key: string): Promise<Result<string | null, string>>;
  /**
   * Deletes a stored sensitive value and returns whether it existed.
   */
  deleteSensitiveValue(vaultPassword: string, key: string): Promise<Result<boolean, string>>;
  /**
   * Lists all registered workspaces ordered by most recently opened.
   */
  listWorkspaces(): Promise<Result<WorkspaceRecord[], string>>;
  /**
   * Creates a workspace, or opens it when the selected directory already contains `.tamrix`.
   */
  createWorkspace(name: string, parentPath: string): Promise<Result<CreateWorkspaceResult, string>>;
  /**
   * Registers an existing local directory as a workspace and marks it as recently opened.
   */
  openWorkspace(localPath: string): Promise<Result<WorkspaceRecord, string>>;
  /**
   * Marks a workspace as the current active workspace by refreshing its last-opened timestamp.
   */
  activateWorkspace(workspaceId: number): Promise<Result<WorkspaceRecord, string>>;
  /**
   * Renames a workspace display name without changing its underlying local directory.
   */
  renameWorkspace(workspaceId: number, nextName: string): Promise<Result<WorkspaceRecord, string>>;
  /**
   * Archives a workspace record so it no longer appears in the workspace list.
   */
  deleteWorkspace(workspaceId: number): Promise<Result<null, string>>;
  /**
   * Shows the workspace selector window and hides the main editor window.
   */
  showWorkspaceSelector(): Promise<Result<null, string>>;
  /**
   * Returns the current workspace file tree snapshot for explorer rendering.
   */
  listWorkspaceTree(workspaceId: number): Promise<Result<WorkspaceTreeSnapshot, string>>;
  /**
   * Searches the current workspace file tree and returns a filtered snapshot with matching paths.
   */
  searchWorkspaceTree(workspaceId: number, query: string): Promise<Result<WorkspaceTreeSearchResult, string>>;
  /**
   * Renames a file or directory inside the current workspace and returns the refreshed tree.
   */
  renameWorkspaceTreeEntry(workspaceId: number, relativePath: string, nextName: string): Promise<Result<WorkspaceTreeSnapshot, string>>;
  /**
   * Deletes a file or directory inside the current workspace and returns the refreshed tree.
   */
  deleteWorkspaceTreeEntry(workspaceId: number, relativePath: string): Promise<Result<WorkspaceTreeSnapshot, string>>;
  /**
   * Moves a file or directory into another workspace directory and returns the refreshed tree.
   */
  moveWorkspaceTreeEntry(workspaceId: number, sourceRelativePath: string, targetDirectoryRelativePath: string, targetName?: string | null): Promise<Result<WorkspaceTreeSnapshot, string>>;
  /**
   * Creates media indexes for supported workspace files that are not indexed yet.
   */
  createWorkspaceIndexes(workspaceId: number): Promise<Result<BatchIndexResult, string>>;
  /**
   * Creates or refreshes media index data for a single supported workspace file.
   */
  createWorkspaceFileIndex(workspaceId: number, relativePath: string): Promise<Result<BatchIndexResult, string>>;
  /**
   * Quickly prepares selected media files for playback without enqueueing a task.
   *
   * This records media information, derived video audio, and waveform peaks only.
   */
  createWorkspaceLightweightIndexes(workspaceId: number, relativePaths: string[]): Promise<Result<BatchIndexResult, string>>;
  /**
   * Returns the relative paths of media files that already have index rows.
   */
  listIndexedWorkspaceMediaPaths(workspaceId: number): Promise<Result<string[], string>>;
  /**
   * Returns indexed asset paths for a specific workspace media file.
   */
  getWorkspaceMediaIndexAsset(workspaceId: number, relativePath: string): Promise<Result<IndexedMediaAsset | null, string>>;
  /**
   * Speech intervals for pre-export clip preparation, in source-media seconds.
   */
  getWorkspaceMediaVadRanges(workspaceId: number, relativePath: string): Promise<Result<[number, number][], string>>;
  listWorkspaceCategoryVideos(workspaceId: number): Promise<Result<WorkspaceCategoryVideo[], string>>;
  /**
   * Returns analyzed shots for a specific indexed workspace video.
   */
  listWorkspaceVideoShots(workspaceId: number, relativePath: string): Promise<Result<WorkspaceVideoShot[], string>>;
  listWorkspaceVideoHighlights(workspaceId: number, relativePath: string): Promise<Result<WorkspaceVideoHighlight[], string>>;
  listWorkspaceHighlightFiles(workspaceId: number): Promise<Result<WorkspaceHighlightFile[], string>>;
  deleteWorkspaceVideoHighlights(workspaceId: number, relativePath: string, highlightIds: number[]): Promise<Result<number, string>>;
  /**
   * Marks selected shots as highlights in a specific indexed workspace video.
   */
  markWorkspaceVideoShotsHighlighted(workspaceId: number, relativePath: string, shotIds: number[]): Promise<Result<number, string>>;
  /**
   * Searches indexed shots by visual and spoken-content similarity.
   */
  searchWorkspaceVideoShots(workspaceId: number, relativePath: string, query: string): Promise<Result<WorkspaceVideoShot[], string>>;
  /**
   * Removes the highlight mark from selected shots in a specific indexed workspace video.
   */
  unmarkWorkspaceVideoShotsHighlighted(workspaceId: number, relativePath: string, shotIds: number[]): Promise<Result<number, string>>;
  /**
   * Returns detected sound-event time ranges for a specific indexed media file.
   */
  listWorkspaceSoundEvents(workspaceId: number, relativePath: string): Promise<Result<WorkspaceSoundEvent[], string>>;
  /**
   * Returns voice segments with recognized emotions for a specific indexed media file.
   */
  listWorkspaceEmotionClips(workspaceId: number, relativePath: string): Promise<Result<WorkspaceEmotionClip[], string>>;
  /**
   * Returns the normalized waveform payload for a specific indexed workspace media file.
   */
  getWorkspaceMediaWaveform(workspaceId: number, relativePath: string): Promise<Result<WaveformPeaksPayload | null, string>>;
  getWorkspaceMediaDurationSeconds(workspaceId: number, mediaFilePath: string): Promise<Result<number, string>>;
  /**
   * Returns the most compatible local playback path for a workspace video file.
   */
  getWorkspaceVideoPlaybackPath(workspaceId: number, relativePath: string): Promise<Result<string, string>>;
  /**
   * Opens the workspace root directory or reveals a workspace item in the system file manager.
   */
  openWorkspaceInFileManager(workspaceId: number, relativePath?: string | null): Promise<Result<null, string>>;
  /**
   * Closes the selector window and reveals the main editor window.
   */
  completeWorkspaceSelection(workspaceId: number, openFirstMedia: boolean): Promise<Result<null, string>>;
  getTranscriptSpeakerRecognitionContext(workspaceId: number, mediaFilePath: string): Promise<Result<SpeakerRecognitionContext, string>>;
  getMediaTranscript(workspaceId: number, mediaFilePath: string): Promise<Result<StoredTranscriptRecord | null, string>>;
  /**
   * Vectorizes subtitle passages with multilingual-e5-small. Consumers can
   * subscribe to `subtitle-vectorization-progress` and
   * `subtitle-vectorization-log` for live execution updates.
   */
  vectorizeSubtitleTexts(subtitleTexts: string[]): Promise<Result<SubtitleVectorizationResult, string>>;
  searchSubtitleSegmentsByEmbedding(workspaceId: number, mediaFilePath: string, query: string, limit: number): Promise<Result<SubtitleSemanticSearchResult[], string>>;
  listWorkspaceSpeakers(workspaceId: number): Promise<Result<WorkspaceSpeakerRecord[], string>>;
  listWorkspaceFaceClusters(workspaceId: number): Promise<Result<WorkspaceFaceClusterRecord[], string>>;
  assignFaceClusterSpeaker(workspaceId: number, videoId: number, clusterId: number, speakerId?: number | null): Promise<Result<null, string>>;
  listRegisteredSpeakerProfiles(speakerModel?: string | null): Promise<Result<RegisteredSpeakerProfile[], string>>;
  listWorkspaceRegisteredSpeakerProfiles(workspaceId: number, speakerModel?: string | null): Promise<Result<RegisteredSpeakerProfile[], string>>;
  renameRegisteredSpeaker(oldName: string, newName: string, speakerModel?: string | null): Promise<Result<RegisteredSpeakerProfile, string>>;
  deleteRegisteredSpeaker(speakerName: string, speakerModel?: string | null): Promise<Result<null, string>>;
  createWorkspaceSpeaker(workspaceId: number, displayName: string): Promise<Result<WorkspaceSpeakerRecord, string>>;
  createWorkspaceSpeakerFromSegment(workspaceId: number, mediaFilePath: string, segmentId: number, displayName: string): Promise<Result<StoredTranscriptRecord, string>>;
  renameWorkspaceSpeaker(workspaceId: number, speakerId: number, nextName: string): Promise<Result<WorkspaceSpeakerRecord, string>>;
  deleteWorkspaceSpeaker(workspaceId: number, speakerId: number): Promise<Result<null, string>>;
  assignTranscriptSegmentSpeaker(workspaceId: number, mediaFilePath: string, segmentId: number, speakerName: string): Promise<Result<StoredTranscriptRecord, string>>;
  assignTranscriptSpeakerFromSegment(workspaceId: number, mediaFilePath: string, segmentId: number, speakerName: string): Promise<Result<StoredTranscriptRecord, string>>;
  splitTranscriptSegmentAtWord(workspaceId: number, mediaFilePath: string, wordId: number): Promise<Result<StoredTranscriptRecord, string>>;
  mergeTranscriptSegments(workspaceId: number, mediaFilePath: string, leftSegmentId: number, rightSegmentId: number): Promise<Result<StoredTranscriptRecord, string>>;
  getTranscriptDeletedGapKeys(workspaceId: number, mediaFilePath: string): Promise<Result<string[], string>>;
  getTranscriptTimelineRegionTimes(workspaceId: number, mediaFilePath: string): Promise<Result<TranscriptTimelineRegionTime[], string>>;
  markTranscriptTextRangesDeleted(workspaceId: number, mediaFilePath: string, ranges: TranscriptTextRangeInput[]): Promise<Result<StoredTranscriptRecord, string>>;
  unmarkTranscriptTextRangesDeleted(workspaceId: number, mediaFilePath: string, ranges: TranscriptTextRangeInput[]): Promise<Result<StoredTranscriptRecord, string>>;
  markTranscriptGapsDeleted(workspaceId: number, mediaFilePath: string, gapKeys: string[]): Promise<Result<string[], string>>;
  unmarkTranscriptGapsDeleted(workspaceId: number, mediaFilePath: string, gapKeys: string[]): Promise<Result<string[], string>>;
  markTranscriptTextRangesHighlighted(workspaceId: number, mediaFilePath: string, ranges: TranscriptTextRangeInput[]): Promise<Result<StoredTranscriptRecord, string>>;
  unmarkTranscriptTextRangesHighlighted(workspaceId: number, mediaFilePath: string, ranges: TranscriptTextRangeInput[]): Promise<Result<StoredTranscriptRecord, string>>;
  updateTranscriptTimelineRegionTimes(workspaceId: number, mediaFilePath: string, regions: TranscriptTimelineRegionTime[]): Promise<Result<TranscriptTimelineRegionTime[], string>>;
  smartRemoveTranscriptWords(workspaceId: number, mediaFilePath: string): Promise<Result<SmartRemoveTranscriptWordsResult, string>>;
  transcribeMediaFile(workspaceId: number, mediaFilePath: string): Promise<Result<StoredTranscriptRecord, string>>;
  recognizeTranscriptSpeakers(workspaceId: number, mediaFilePath: string, audioPath: string, segments: StoredTranscriptSegment[]): Promise<Result<StoredTranscriptRecord, string>>;
  listTaskExecutions(): Promise<Result<TaskExecutionListItem[], string>>;
  enqueueLocalTranscriptionTask(workspaceId: number, mediaFilePath: string, replaceExisting: boolean, runPostTranscriptionAudioAnalysis: boolean): Promise<Result<string, string>>;
  enqueueRemoteTranscriptionTask(workspaceId: number, mediaFilePath: string, options: RemoteTranscriptionOptions, authToken: string): Promise<Result<string, string>>;
  enqueueSpeakerRecognitionTask(workspaceId: number, mediaFilePath: string): Promise<Result<string, string>>;
  enqueueAiDuplicateDetectionTask(workspaceId: number, mediaFilePath: string, authToken: string, customRules: string): Promise<Result<string, string>>;
  enqueueAiHighlightDetectionTask(workspaceId: number, mediaFilePath: string, authToken: string, customHighlightRules: string): Promise<Result<string, string>>;
  enqueueWorkspaceIndexTask(workspaceId: number, relativePath: string | null, lightweight: boolean): Promise<Result<string, string>>;
  enqueueSpeakerEmotionRecognitionTask(workspaceId: number, mediaFilePath: string, relativePath: string): Promise<Result<string, string>>;
  enqueueShotVisualUnderstandingTask(workspaceId: number, relativePath: string, analysisMode?: ShotVisualAnalysisMode | null): Promise<Result<string, string>>;
  enqueueFaceRecognitionTask(workspaceId: number, relativePath: string): Promise<Result<string, string>>;
  enqueueTranscriptSelectionExportTask(workspaceId: number, request: ExportMediaRequest): Promise<Result<string, string>>;
  enqueueClipCompositionTask(workspaceId: number, request: ExportMediaRequest): Promise<Result<string, string>>;
  enqueueClipMultipleExportTask(workspaceId: number, request: ExportShotsRequest): Promise<Result<string, string>>;
  deleteTaskExecution(taskId: string): Promise<Result<null, string>>;
  abortTaskExecution(taskId: string): Promise<Result<null, string>>;
  pauseTaskExecution(taskId: string): Promise<Result<null, string>>;
  resumeTaskExecution(taskId: string): Promise<Result<null, string>>;
  /**
   * Sends a native system notification.
   * On mobile platforms, returns an error as notifications are not yet supported.
   */
  sendNativeNotification(title: string, body?: string | null): Promise<Result<null, string>>;
  /**
   * Saves emergency data to a JSON file for later recovery.
   * Validates filename and enforces a 10MB size limit.
   */
  saveEmergencyData(filename: string, data: JsonValue): Promise<Result<null, RecoveryError>>;
  /**
   * Loads emergency data from a previously saved JSON file.
   * Returns FileNotFound if the file doesn't exist.
   */
  loadEmergencyData(filename: string): Promise<Result<JsonValue, RecoveryError>>;
  /**
   * Removes recovery files older than 7 days.
   * Returns the count of removed files.
   */
  cleanupOldRecoveryFiles(): Promise<Result<number, RecoveryError>>;
  searchWorkspaceSubtitles(request: WorkspaceSubtitleSearchRequest): Promise<Result<WorkspaceSubtitleSearchResult[], string>>;
  getWorkspaceSubtitleSearchFacets(workspaceId: number): Promise<Result<WorkspaceSubtitleSearchFacets, string>>;
  /**
   * Shows the quick pane window and makes it the key window (for keyboard input).
   */
  showQuickPane(): Promise<Result<null, string>>;
  /**
   * Dismisses the quick pane window.
   * On macOS, resigns key window status before hiding to avoid activating main window.
   */
  dismissQuickPane(): Promise<Result<null, string>>;
  /**
   * Toggles the quick pane window visibility.
   */
  toggleQuickPane(): Promise<Result<null, string>>;
  /**
   * Returns the default shortcut constant for frontend use.
   */
  getDefaultQuickPaneShortcut(): Promise<string>;
  /**
   * Updates the global shortcut for the quick pane.
   * Pass None to reset to default.
   */
  updateQuickPaneShortcut(shortcut?: string | null): Promise<Result<null, string>>;
}

export declare const commands: Commands;

/** The commands that answer a Result; the others answer their value as it is. */
export declare const answersResult: ReadonlySet<keyof Commands>;

/** Every event the back end sends, by name, and the payload it carries. */
export interface EventPayloads {
  "task-execution-updated": TaskExecutionUpdatedEvent;
  "task-execution-completed": TaskExecutionCompletedEvent;
  "task-execution-failed": TaskExecutionFailedEvent;
  "workspace-index-progress": WorkspaceIndexProgressEvent;
  "workspace-proxy-video-progress": ProxyVideoProgressEvent;
  "workspace-tree-changed": WorkspaceTreeChangedEvent;
  "workspace-selection-completed": WorkspaceSelectionCompletedEvent;
  "transcription-progress": number;
  "transcription-log": LogLineEvent;
  "subtitle-vectorization-progress": SubtitleVectorizationProgressEvent;
  "subtitle-vectorization-log": SubtitleVectorizationLogEvent;
  "media-export-progress": MediaExportProgressEvent;
  "shot-export-progress": ShotExportProgressEvent;
  "ai-correction-ready": CorrectionReview;
  "ai-correction-applied": CorrectionReview;
  "ai-duplicate-detection-completed": AiDuplicateDetectionCompletedEvent;
  "agent-highlights-result": AgentHighlightsResultEvent;
  "auth-callback-received": string;
  "davinci-plugin-connection": DavinciConnectionEvent;
  "davinci-plugin-error": DavinciPluginErrorEvent;
}

export type EventName = keyof EventPayloads;
