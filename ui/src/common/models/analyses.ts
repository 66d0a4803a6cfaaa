// The indexing switches of "settings.indexing" and the analyses behind them that need something
// this machine may not have: the vision-language model, and the vek-onnx sidecar program with its
// emotion and sound-event models. Indexing with such an analysis switched on fails every file, so
// before a workspace's first index the library shows which of them cannot run and offers them
// switched off; when nothing could tell beforehand, the first failure's text names what is missing.

import type { JsonValue, StoredIndexingSettings } from '@generated/bindings';
import { isFlag, isText, membersOf, objectOf } from '../storedValue';

export type IndexingSwitches = StoredIndexingSettings;

export type BooleanSwitch = 'autoVideoUnderstanding' | 'autoAnalyzeSoundEvents' | 'autoRecognizeSpeakerEmotions' | 'faceAnalysis';

// The back end's reading of the stored value: a member of the wrong JSON type counts as absent.
export const SWITCH_DEFAULTS: Readonly<IndexingSwitches> = {
  autoVideoUnderstanding: true,
  autoAnalyzeSoundEvents: false,
  autoRecognizeSpeakerEmotions: true,
  faceAnalysis: true,
  sceneDetectionMode: 'lightweight',
};

const SWITCH_KINDS = {
  autoVideoUnderstanding: isFlag,
  autoAnalyzeSoundEvents: isFlag,
  autoRecognizeSpeakerEmotions: isFlag,
  faceAnalysis: isFlag,
  sceneDetectionMode: isText,
};

export const readSwitches = (stored: unknown): IndexingSwitches => membersOf(stored, SWITCH_KINDS, SWITCH_DEFAULTS);

// Written back over the stored object, so members this page does not know stay as they were.
export function writeSwitches(stored: JsonValue | null, switches: IndexingSwitches): { [key: string]: JsonValue } {
  return { ...(objectOf(stored) as { [key: string]: JsonValue } | null), ...switches };
}

export interface Requirement {
  readonly kind: 'model' | 'program';
  readonly name: string;
}

export interface GuardedAnalysis {
  readonly key: BooleanSwitch;
  readonly needs: readonly Requirement[];
  // Texts that only a failure of this analysis for want of its files contains: file names, and
  // the sidecar start failures in both message languages.
  readonly failureMarks: readonly string[];
}

const SIDECAR: Requirement = { kind: 'program', name: 'vek-onnx' };

export const GUARDED_ANALYSES: readonly GuardedAnalysis[] = [
  {
    key: 'autoVideoUnderstanding',
    needs: [
      { kind: 'model', name: 'LFM2.5-VL-3B-Q4_K_M.gguf' },
      { kind: 'model', name: 'mmproj-LFM2.5-VL-3B-Q8_0.gguf' },
    ],
    failureMarks: ['LFM2.5-VL model not found', '未找到 LFM2.5-VL 模型', 'LFM2.5-VL vision projector not found', '未找到 LFM2.5-VL 视觉投影文件'],
  },
  {
    key: 'autoRecognizeSpeakerEmotions',
    needs: [SIDECAR, { kind: 'model', name: 'wav2vec2-base-superb-er_q4.onnx' }],
    failureMarks: ['wav2vec2-base-superb-er_q4.onnx', 'Failed to start the emotion recognition process', '启动情绪识别进程失败'],
  },
  {
    key: 'autoAnalyzeSoundEvents',
    needs: [SIDECAR, { kind: 'model', name: 'ced-base.onnx' }],
    failureMarks: ['ced-base.onnx', 'Failed to start the sound-event recognition process', '启动声音事件识别进程失败'],
  },
];

// What the page could find out about one requirement: seen, looked for where it would be and not
// there, or out of the page's reach.
export type Presence = 'present' | 'absent' | 'unknown';

export type Probe = (requirement: Requirement) => Presence;

export interface AnalysisCheck {
  readonly key: BooleanSwitch;
  readonly presence: Presence;
  readonly missing: readonly Requirement[];
}

// An analysis cannot run when any of its requirements is absent; it can when all are present.
export function checkAnalyses(probe: Probe): AnalysisCheck[] {
  return GUARDED_ANALYSES.map((analysis) => {
    const found = analysis.needs.map((need) => ({ need, presence: probe(need) }));
    const missing = found.filter((f) => f.presence === 'absent').map((f) => f.need);
    const presence: Presence = missing.length > 0 ? 'absent' : found.every((f) => f.presence === 'present') ? 'present' : 'unknown';
    return { key: analysis.key, presence, missing };
  });
}

// The switches to offer off before indexing: those on whose analysis cannot run here.
export function analysesToOffer(switches: IndexingSwitches, checks: readonly AnalysisCheck[]): AnalysisCheck[] {
  return checks.filter((c) => c.presence === 'absent' && switches[c.key]);
}

// The switched-on analyses a failure text names as missing their files.
export function analysesNamedIn(failure: string, switches: IndexingSwitches): BooleanSwitch[] {
  return GUARDED_ANALYSES.filter((a) => switches[a.key] && a.failureMarks.some((m) => failure.includes(m))).map((a) => a.key);
}

// Before a workspace's first full index: no full index task of it is listed (the watcher's
// lightweight passes do not count).
export function isFirstIndex(
  tasks: readonly { projectSpaceId: number | null; taskType: string; parametersJson: string | null }[],
  workspaceId: number,
): boolean {
  return !tasks.some((t) => t.taskType === 'workspace_index' && t.projectSpaceId === workspaceId && !isLightweight(t.parametersJson));
}

function isLightweight(parametersJson: string | null): boolean {
  try {
    return parametersJson !== null && (JSON.parse(parametersJson) as { lightweight?: unknown }).lightweight === true;
  } catch {
    return false;
  }
}

// The folder the back end looks in for model files when no environment variable names another:
// "settings.local_model_directory" when it holds a non-blank text, else "models" in the
// application's local data folder.
export function modelFolder(storedSetting: unknown, localDataFolder: string): string {
  if (typeof storedSetting === 'string' && storedSetting.trim() !== '') return storedSetting.trim();
  return `${localDataFolder.replace(/\/+$/, '')}/models`;
}

// A probe from folder listings: the model folder's entry names, and those of the executable's
// folder where the sidecar program lives; null for a folder the page could not list.
export function probeFromListings(modelNames: readonly string[] | null, programNames: readonly string[] | null): Probe {
  return (requirement) => {
    const names = requirement.kind === 'model' ? modelNames : programNames;
    if (names === null) return 'unknown';
    return names.includes(requirement.name) ? 'present' : 'absent';
  };
}
