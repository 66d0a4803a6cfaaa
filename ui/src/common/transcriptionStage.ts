// The steps of a local transcription task, read from its progress: recognition reports 0–85 % and
// the follow-up steps (speakers, subtitle vectors, sound events and emotions) start at 85 % only once
// the transcript is stored. The task list and the editor's transcription panel both read it.
export const TRANSCRIPT_STORED_PROGRESS = 0.85;

export type TranscriptionStage = 'speech' | 'speakers' | 'subtitles' | 'analysis';

/** The step a local transcription task is in, from its progress fraction. */
export function transcriptionStage(progress: number): TranscriptionStage {
  if (progress < TRANSCRIPT_STORED_PROGRESS) return 'speech';
  if (progress < 0.9) return 'speakers';
  if (progress < 0.95) return 'subtitles';
  return 'analysis';
}
