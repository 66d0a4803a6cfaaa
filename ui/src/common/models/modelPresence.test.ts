import { describe, expect, it } from 'vitest';
import { MODEL_LOOKUP } from '@generated/model-lookup';
import { alignmentFiles, recognitionFiles, suggestedRecognitionName, summarizeModels, type ModelFolder } from './modelPresence';

const folder = (path: string, ...files: string[]): ModelFolder => ({ path, files: new Set(files) });
const ENGLISH = 'wav2vec2-xlsr-en-q8_0.gguf';
const GENERAL = 'wav2vec2-large-xlsr-53-chinese-zh-cn-q8_0.gguf';
const FRENCH = 'wav2vec2-large-xlsr-53-french-q4_k.gguf';
const QWEN_BIN = 'ggml-qwen3-asr-0.6b-q8_0.bin';

describe('summarizeModels', () => {
  it.each([
    // choice, folders, recognition found, alignment found
    [{}, [folder('/m', QWEN_BIN, GENERAL)], QWEN_BIN, GENERAL],
    [{ model: ' ', language: '' }, [folder('/m', QWEN_BIN, GENERAL)], QWEN_BIN, GENERAL],
    [{ language: 'en' }, [folder('/m', QWEN_BIN, GENERAL)], QWEN_BIN, GENERAL], // English falls back to the general model
    [{ language: 'en' }, [folder('/a', GENERAL), folder('/b', QWEN_BIN, ENGLISH)], QWEN_BIN, GENERAL],
    [{ language: 'fr' }, [folder('/m', QWEN_BIN, GENERAL)], QWEN_BIN, null], // French has no fallback
    [{ language: 'fr' }, [folder('/m', FRENCH)], null, FRENCH],
    [
      { model: 'qwen3-asr-0.6b-q8_0' },
      [folder('/m', 'qwen3-asr-0.6b-q8_0/qwen3-asr-0.6b-q8_0.gguf', GENERAL)],
      'qwen3-asr-0.6b-q8_0/qwen3-asr-0.6b-q8_0.gguf',
      GENERAL,
    ],
    [{ model: 'qwen3-asr-1.7b-q8_0' }, [folder('/m', QWEN_BIN, GENERAL)], null, GENERAL],
  ])('%j in %j', (choice, folders, recognition, alignment) => {
    const summary = summarizeModels(choice, folders);
    expect(summary.recognition.found?.file ?? null).toBe(recognition);
    expect(summary.alignment.found?.file ?? null).toBe(alignment);
    expect(summary.ready).toBe(recognition !== null && alignment !== null);
  });

  it('cannot vouch for a model id or language it does not know', () => {
    const summary = summarizeModels({ model: 'my-own-model', language: 'xx' }, [folder('/m', 'my-own-model.gguf', GENERAL)]);
    expect(summary.recognition).toMatchObject({ key: 'my-own-model', wanted: [], found: null });
    expect(summary.alignment).toMatchObject({ key: 'xx', wanted: [], found: null });
    expect(summary.ready).toBe(false);
  });

  it('says what each file in the folders is for', () => {
    const summary = summarizeModels({ language: 'en' }, [folder('/m', 'notes.txt', ENGLISH, QWEN_BIN)]);
    const uses = Object.fromEntries(summary.files.map((f) => [f.file, f.uses]));
    expect(uses['notes.txt']).toEqual([]);
    expect(uses[ENGLISH]).toEqual([{ kind: 'alignment', key: 'en' }]);
    expect(uses[QWEN_BIN]).toEqual([{ kind: 'recognition', key: MODEL_LOOKUP.defaultModelId }]);
  });
});

describe('the generated lookup table', () => {
  it('names the files for the default model and the offered languages', () => {
    expect(recognitionFiles(MODEL_LOOKUP.defaultModelId)).toContain(QWEN_BIN);
    expect(alignmentFiles('auto')).toEqual([GENERAL]);
    expect(suggestedRecognitionName(recognitionFiles(MODEL_LOOKUP.defaultModelId))).toBe(QWEN_BIN);
    expect(suggestedRecognitionName(recognitionFiles('cohere-transcribe-q8_0'))).toBe('cohere-transcribe-q8_0.gguf');
  });
});
