// What a local transcription with the stored settings needs, as far as the page can see: the
// recognition model and the alignment model of the spoken language (modelPresence), and the
// follow-up analyses switched on in "settings.local_transcription" (speech emotions, sound events)
// with whether their model and program are where the program looks. The editor asks before a
// workspace's first transcription, and the follow-ups that cannot run are offered switched off.
import type { JsonValue } from '@generated/bindings';
import { backend } from '../../client/commands';
import { GUARDED_ANALYSES, type BooleanSwitch, type Presence, type Requirement } from './analyses';
import { probeAnalyses } from './probeAnalyses';
import { modelFolders, TRANSCRIPTION_SETTINGS_KEY } from './modelFolders';
import { summarizeModels, type ModelFolder, type ModelSummary } from './modelPresence';
import { objectOf } from '../storedValue';

/** The follow-up switches of "settings.local_transcription" that need files which may be missing. */
export type FollowUpKey = 'recognizeEmotions' | 'recognizeAudioEvents';

// The same analyses the indexing switches guard, by the transcription setting that turns each on.
const FOLLOW_UP_ANALYSIS: Record<FollowUpKey, BooleanSwitch> = {
  recognizeEmotions: 'autoRecognizeSpeakerEmotions',
  recognizeAudioEvents: 'autoAnalyzeSoundEvents',
};

export interface FollowUpCheck {
  key: FollowUpKey;
  /** Switched on in the stored settings (only an explicit false turns one off). */
  on: boolean;
  presence: Presence;
  missing: readonly Requirement[];
}

export interface TranscriptionCheck {
  /** The stored settings object, written back with the user's answer (unknown members kept). */
  stored: { [key: string]: JsonValue };
  language: string;
  folders: ModelFolder[];
  models: ModelSummary;
  followUps: FollowUpCheck[];
  /** The folder that holds the analyses' model files. */
  analysisFolder: string;
}

const storedObject = (value: JsonValue | null) => (objectOf(value) ?? {}) as { [key: string]: JsonValue };

export function followUpChecks(
  stored: { [key: string]: JsonValue },
  checks: readonly { key: BooleanSwitch; presence: Presence; missing: readonly Requirement[] }[],
): FollowUpCheck[] {
  return (Object.keys(FOLLOW_UP_ANALYSIS) as FollowUpKey[]).map((key) => {
    const check = checks.find((c) => c.key === FOLLOW_UP_ANALYSIS[key]);
    const guarded = GUARDED_ANALYSES.find((a) => a.key === FOLLOW_UP_ANALYSIS[key]);
    return { key, on: stored[key] !== false, presence: check?.presence ?? 'unknown', missing: check?.missing ?? guarded?.needs ?? [] };
  });
}

export async function checkTranscription(): Promise<TranscriptionCheck> {
  const [value, folders, probe] = await Promise.all([backend.getConfigValue(TRANSCRIPTION_SETTINGS_KEY), modelFolders(), probeAnalyses()]);
  const stored = storedObject(value);
  const language = typeof stored.language === 'string' && stored.language.trim() !== '' ? stored.language : 'auto';
  const model = typeof stored.model === 'string' ? stored.model : null;
  return {
    stored,
    language,
    folders,
    models: summarizeModels({ model, language }, folders),
    followUps: followUpChecks(stored, probe.checks),
    analysisFolder: probe.folder,
  };
}

/** The follow-ups switched on whose files are not there: what the check offers switched off. */
export function followUpsToOffer(check: TranscriptionCheck): FollowUpKey[] {
  return check.followUps.filter((f) => f.on && f.presence === 'absent').map((f) => f.key);
}

/** Whether the check has anything to say: a model the page cannot see, or a follow-up that cannot run. */
export function checkHasNews(check: TranscriptionCheck): boolean {
  return !check.models.ready || followUpsToOffer(check).length > 0;
}

/** Whether the follow-up analyses should be offered on: some switched-on one is not known to be missing. */
export function followUpsCanRun(check: TranscriptionCheck): boolean {
  return check.followUps.some((f) => f.on && f.presence !== 'absent');
}

// Workspaces whose first-transcription check was answered while this page lives.
const answered = new Set<number>();

/** Before a workspace's first transcription: no transcription task of it is listed and none was answered here. */
export async function isFirstTranscription(workspaceId: number): Promise<boolean> {
  if (answered.has(workspaceId)) return false;
  const tasks = await backend.listTaskExecutions();
  return !tasks.some((t) => t.projectSpaceId === workspaceId && (t.taskType === 'local_transcription' || t.taskType === 'remote_transcription'));
}

export function markTranscriptionAnswered(workspaceId: number) {
  answered.add(workspaceId);
}
