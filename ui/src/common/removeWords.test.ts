import { describe, expect, it } from 'vitest';
import { readRemoveWords, removeWordsDefaults } from './removeWords';

const full = (pause: number, words: unknown, minLength = 4) => ({
  pause: { minDurationMs: pause, prefixPaddingMs: 0, suffixPaddingMs: 0 },
  filler: { words, prefixOffset: 0, suffixOffset: 0 },
  duplicate: { minLength, maxFrequency: 6, prefixOffset: 0, suffixOffset: 0 },
});

describe('smart removal settings read as the back end reads them', () => {
  const defaults = removeWordsDefaults();
  it.each([
    ['absent', null, defaults],
    ['not an object', 'text', defaults],
    // A record with a member missing is refused whole, not merged: the stored pause is not used.
    ['a member missing', { pause: { minDurationMs: 1200 } }, defaults],
    ['a fractional number', full(1.5, ['um']), defaults],
    ['a word that is no text', full(1200, ['um', 3]), defaults],
    ['numbers out of range, clamped', full(99999, ['um'], 1), { ...full(10000, ['um'], 2) }],
    ['below the range', full(-5, ['um']), full(0, ['um'])],
    ['words trimmed, blanks and case copies dropped', full(900, [' Um ', '', 'um', 'you know', 'UM']), full(900, ['Um', 'you know'])],
    ['no word left: the default list', full(900, ['  ']), full(900, defaults.filler.words)],
  ])('%s', (_, stored, expected) => {
    expect(readRemoveWords(stored)).toEqual(expected);
  });
});
