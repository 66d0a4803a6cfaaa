import { describe, expect, it } from 'vitest';
import { localTranscriptionOf, UNSET_TRANSCRIPTION_SETTINGS as empty } from './LocalTranscriptionSection';

describe('stored local transcription settings', () => {
  it.each([
    [null, null],
    ['x', empty],
    [
      { language: 'en', hotwords: ['a', 'b'], recognizeEmotions: false, maxSubtitleLength: 30 },
      { ...empty, language: 'en', hotwords: ['a', 'b'], recognizeEmotions: false, maxSubtitleLength: 30 },
    ],
    [
      { language: ['en'], hotwords: 'a b', model: 7, recognizeSpeakers: 'no', enableCuda: 1, futureStep: { on: true } },
      { ...empty, futureStep: { on: true } },
    ],
  ])('%j is read as %j', (stored, settings) => expect(localTranscriptionOf(stored)).toEqual(settings));
});
