// Which recognition and alignment models the program will find for the chosen model and language, and
// what each file in the model folders is for. The file names come from the lookup itself (the generated
// MODEL_LOOKUP); this module only matches them against folder listings, so it holds no naming rule.
import { MODEL_LOOKUP } from '@generated/model-lookup';

/** One model folder as listed: its path and the paths inside it that exist ("name" or "sub/name"). */
export interface ModelFolder {
  path: string;
  files: ReadonlySet<string>;
}

export type ModelKind = 'recognition' | 'alignment';

export interface ModelNeed {
  kind: ModelKind;
  /** The model id (recognition) or language (alignment) asked for. */
  key: string;
  /** Paths inside a model folder that would serve, in the order the lookup tries them; empty when
   * the key is not one the page knows (a model id typed by hand, say). */
  wanted: readonly string[];
  found: { folder: string; file: string } | null;
}

export interface ModelFileUse {
  folder: string;
  file: string;
  uses: { kind: ModelKind; key: string }[];
}

export interface ModelSummary {
  recognition: ModelNeed;
  alignment: ModelNeed;
  /** Both models found; false also when the page cannot tell (an unknown key). */
  ready: boolean;
  /** Every file of the folders, with what the lookup would use it for (nothing for files it ignores). */
  files: ModelFileUse[];
}

export interface ModelChoice {
  /** The configured model id; absent or blank means the default. */
  model?: string | null;
  /** The configured language; absent or blank means automatic detection. */
  language?: string | null;
}

export function recognitionFiles(modelId: string): readonly string[] {
  return MODEL_LOOKUP.recognition.find((r) => r.id === modelId)?.files ?? [];
}

export function alignmentFiles(language: string): readonly string[] {
  return MODEL_LOOKUP.alignment.find((a) => a.language === language)?.files ?? [];
}

function blankOr(value: string | null | undefined, fallback: string): string {
  const trimmed = (value ?? '').trim();
  return trimmed === '' ? fallback : trimmed;
}

function need(kind: ModelKind, key: string, wanted: readonly string[], folders: readonly ModelFolder[]): ModelNeed {
  for (const folder of folders) {
    const file = wanted.find((w) => folder.files.has(w));
    if (file) return { kind, key, wanted, found: { folder: folder.path, file } };
  }
  return { kind, key, wanted, found: null };
}

export function summarizeModels(choice: ModelChoice, folders: readonly ModelFolder[]): ModelSummary {
  const modelId = blankOr(choice.model, MODEL_LOOKUP.defaultModelId);
  const language = blankOr(choice.language, 'auto');
  const recognition = need('recognition', modelId, recognitionFiles(modelId), folders);
  const alignment = need('alignment', language, alignmentFiles(language), folders);
  const files = folders.flatMap((folder) =>
    [...folder.files].sort().map((file) => ({
      folder: folder.path,
      file,
      uses: [
        ...MODEL_LOOKUP.recognition.filter((r) => (r.files as readonly string[]).includes(file)).map((r) => ({ kind: 'recognition' as const, key: r.id })),
        ...MODEL_LOOKUP.alignment.filter((a) => (a.files as readonly string[]).includes(file)).map((a) => ({ kind: 'alignment' as const, key: a.language })),
      ],
    })),
  );
  return { recognition, alignment, ready: recognition.found !== null && alignment.found !== null, files };
}

/** The name to give a missing recognition model: the published whisper.cpp form (".bin") where the
 * lookup accepts one, else its first GGUF name. */
export function suggestedRecognitionName(wanted: readonly string[]): string | undefined {
  const plain = wanted.filter((w) => !w.includes('/'));
  return plain.find((w) => w.endsWith('.bin')) ?? plain.find((w) => w.endsWith('.gguf')) ?? plain[0];
}

/** The converter command that makes a missing alignment model from a published checkpoint folder. */
export function converterCommand(folder: string, file: string): string {
  return `/usr/bin/python3 tools/speechkit/convert_wav2vec2_ctc.py CHECKPOINT_DIR ${folder}/${file} --q8_0`;
}
