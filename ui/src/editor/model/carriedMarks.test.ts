import { describe, expect, it } from 'vitest';
import { anyLost, lostMarks } from './carriedMarks';
import { transcriptOf } from './testTranscripts';
import type { DocState } from './edits';

const withMarks = (deleted: string[], highlighted: string[], gapKeys: string[]): DocState => {
  const record = transcriptOf({ id: 1, words: null, text: 'x' });
  const range = (text: string, id: number) => ({ id, segmentId: 1, startOffset: 0, endOffset: 1, text, removalType: null });
  record.segments[0]!.deletedRanges = deleted.map(range);
  record.segments[0]!.highlightedRanges = highlighted.map(range);
  return { record, gapKeys };
};

describe('marks a new save could not carry', () => {
  it('names each mark whose text did not come back, counting repeats, and the gaps that went', () => {
    const lost = lostMarks(withMarks(['um', 'um', 'the cat'], ['great'], ['1-2', '2-3']), withMarks(['um', 'the cat '], [], ['5-6']));
    expect(lost).toEqual({ deleted: ['um'], highlighted: ['great'], gaps: 1 });
    expect(anyLost(lostMarks(withMarks(['a'], [], []), withMarks(['a'], [], [])))).toBe(false);
  });
});
