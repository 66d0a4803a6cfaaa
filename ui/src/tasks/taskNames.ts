// The interface's names of the task types; a type it does not know shows as stored.
import type { MessageKey } from '../i18n/en';
import type { Translate } from '../i18n/language';

const TYPES: Record<string, MessageKey> = {
  workspace_index: 'taskType.workspace_index',
  local_transcription: 'taskType.local_transcription',
  remote_transcription: 'taskType.remote_transcription',
  speaker_recognition: 'taskType.speaker_recognition',
  ai_correction: 'taskType.ai_correction',
  ai_duplicate_detection: 'taskType.ai_duplicate_detection',
  ai_highlight_detection: 'taskType.ai_highlight_detection',
  speaker_emotion_recognition: 'taskType.speaker_emotion_recognition',
  shot_visual_understanding: 'taskType.shot_visual_understanding',
  face_recognition: 'taskType.face_recognition',
  transcript_selection_export: 'taskType.transcript_selection_export',
  clip_composition: 'taskType.clip_composition',
  clip_multiple_export: 'taskType.clip_multiple_export',
};

export function taskTypeName(t: Translate, taskType: string): string {
  const key = TYPES[taskType];
  return key ? t(key) : taskType;
}
