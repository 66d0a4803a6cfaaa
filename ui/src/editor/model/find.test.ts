import { describe, expect, it } from 'vitest';
import { findMatches, nextMatch } from './find';
import { transcriptOf } from './testTranscripts';

describe('find in the transcript', () => {
  const record = transcriptOf(
    { id: 1, words: null, text: 'Straße und STRASSE? a.b (x)' },
    { id: 2, words: null, text: '🐕 dog DOG 狗' },
    { id: 3, words: null, text: 'İstanbul' },
  );

  it('matches ignoring letter case, at UTF-16 offsets, taking the query literally', () => {
    expect(findMatches(record, 'dog')).toEqual([
      { segment: 1, start: 3, end: 6 },
      { segment: 1, start: 7, end: 10 },
    ]);
    expect(findMatches(record, 'a.b')).toEqual([{ segment: 0, start: 20, end: 23 }]);
    expect(findMatches(record, '(x)')).toEqual([{ segment: 0, start: 24, end: 27 }]);
    expect(findMatches(record, '狗')).toEqual([{ segment: 1, start: 11, end: 12 }]);
    expect(findMatches(record, 'straße')).toEqual([{ segment: 0, start: 0, end: 6 }]);
    expect(findMatches(record, '  ')).toEqual([]);
  });

  it('steps forward and back from a place, wrapping round', () => {
    const matches = findMatches(record, 'dog');
    expect(nextMatch(matches, 1, 3, true)).toBe(1);
    expect(nextMatch(matches, 1, 7, true)).toBe(0);
    expect(nextMatch(matches, 1, 3, false)).toBe(1);
    expect(nextMatch(matches, 0, 0, true)).toBe(0);
  });
});
