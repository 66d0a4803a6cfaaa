import { describe, expect, it } from 'vitest';
import catalogueText from '../../../../src/i18n/catalogue/messages.json?raw';
import {
  GUARDED_ANALYSES,
  SWITCH_DEFAULTS,
  analysesNamedIn,
  analysesToOffer,
  checkAnalyses,
  isFirstIndex,
  modelFolder,
  probeFromListings,
  readSwitches,
  writeSwitches,
  type Presence,
} from './analyses';

describe('indexing switches', () => {
  it.each([
    ['nothing stored', null, SWITCH_DEFAULTS],
    ['an array', [false], SWITCH_DEFAULTS],
    ['a text', 'off', SWITCH_DEFAULTS],
    ['one member off', { autoVideoUnderstanding: false }, { ...SWITCH_DEFAULTS, autoVideoUnderstanding: false }],
    ['members of the wrong type', { autoAnalyzeSoundEvents: 1, autoRecognizeSpeakerEmotions: 'false' }, SWITCH_DEFAULTS],
    ['precise scenes', { sceneDetectionMode: 'precise' }, { ...SWITCH_DEFAULTS, sceneDetectionMode: 'precise' }],
  ])('reads %s as the back end does', (_, stored, expected) => {
    expect(readSwitches(stored)).toEqual(expected);
  });

  it('writes the switches over the stored object, keeping members it does not know', () => {
    expect(writeSwitches({ future: 1, autoVideoUnderstanding: true }, { ...SWITCH_DEFAULTS, autoVideoUnderstanding: false })).toEqual({
      ...SWITCH_DEFAULTS,
      future: 1,
      autoVideoUnderstanding: false,
    });
  });
});

describe('first-run analyses', () => {
  const probeOf = (found: Record<string, Presence>) => (r: { name: string }) => found[r.name] ?? 'absent';

  it('offers off the switched-on analyses whose model or program is absent', () => {
    // A fresh machine: the program is out of the page's reach, no model is in the model folder.
    const checks = checkAnalyses(probeOf({ 'vek-onnx': 'unknown' }));
    expect(checks.map((c) => [c.key, c.presence])).toEqual([
      ['autoVideoUnderstanding', 'absent'],
      ['autoRecognizeSpeakerEmotions', 'absent'],
      ['autoAnalyzeSoundEvents', 'absent'],
    ]);
    expect(analysesToOffer(SWITCH_DEFAULTS, checks).map((c) => c.key)).toEqual(['autoVideoUnderstanding', 'autoRecognizeSpeakerEmotions']);
    expect(checks[1]!.missing.map((m) => m.name)).toEqual(['wav2vec2-base-superb-er_q4.onnx']);
  });

  it('cannot tell when a requirement is out of reach and the rest is present', () => {
    const checks = checkAnalyses(
      probeOf({
        'vek-onnx': 'unknown',
        'wav2vec2-base-superb-er_q4.onnx': 'present',
        'LFM2.5-VL-3B-Q4_K_M.gguf': 'present',
        'mmproj-LFM2.5-VL-3B-Q8_0.gguf': 'present',
      }),
    );
    expect(checks.map((c) => c.presence)).toEqual(['present', 'unknown', 'absent']);
    expect(analysesToOffer(SWITCH_DEFAULTS, checks)).toEqual([]);
  });

  it.each([
    [
      'Emotion analysis failed for /w/a.mp4: Emotion recognition model was not found. Download wav2vec2-base-superb-er_q4.onnx first.',
      ['autoRecognizeSpeakerEmotions'],
    ],
    ['/w/a.mp4 的情绪分析失败：启动情绪识别进程失败：No such file or directory', ['autoRecognizeSpeakerEmotions']],
    ['Video understanding failed for /w/a.mp4: LFM2.5-VL model not found: LFM2.5-VL-3B-Q4_K_M.gguf', ['autoVideoUnderstanding']],
    ['Media file is unsupported, corrupt, or incomplete: /w/broken.mp4', []],
  ])('names in %j the analyses %j', (failure, keys) => {
    expect(analysesNamedIn(failure, SWITCH_DEFAULTS)).toEqual(keys);
  });

  it('uses failure texts the message catalogue really has', () => {
    const catalogue = JSON.parse(catalogueText) as Record<string, { en: string; zh: string }>;
    const texts = Object.values(catalogue).flatMap((m) => [m.en, m.zh]);
    for (const analysis of GUARDED_ANALYSES)
      for (const mark of analysis.failureMarks.filter((m) => !analysis.needs.some((n) => n.name === m)))
        expect(
          texts.some((t) => t.startsWith(mark)),
          mark,
        ).toBe(true);
  });

  it('looks for models where the back end does, and knows nothing of folders it cannot list', () => {
    expect(modelFolder('  /opt/models ', '/d/com.norva.tamrix')).toBe('/opt/models');
    expect(modelFolder('   ', '/d/com.norva.tamrix/')).toBe('/d/com.norva.tamrix/models');
    expect(modelFolder(7, '/d/x')).toBe('/d/x/models');
    const probe = probeFromListings(['ced-base.onnx'], null);
    expect([probe({ kind: 'model', name: 'ced-base.onnx' }), probe({ kind: 'model', name: 'x.gguf' }), probe({ kind: 'program', name: 'vek-onnx' })]).toEqual([
      'present',
      'absent',
      'unknown',
    ]);
  });

  it('is made before a workspace has had a full index', () => {
    const task = (projectSpaceId: number, lightweight: boolean) => ({
      projectSpaceId,
      taskType: 'workspace_index',
      parametersJson: JSON.stringify({ workspaceId: projectSpaceId, relativePath: 'a.mp4', lightweight }),
    });
    expect(isFirstIndex([task(1, true), task(2, false)], 1)).toBe(true);
    expect(isFirstIndex([task(1, false)], 1)).toBe(false);
  });
});
