import { describe, expect, it } from 'vitest';
import { reviewItems, undoOfRun } from './removalReview';
import { buildDoc } from './transcriptDoc';
import { transcriptOf } from './testTranscripts';
import type { DocState } from './edits';

describe('the smart removal review list', () => {
  it('lists what the run stored, in time order, each with the step that restores it', () => {
    const before: DocState = {
      record: transcriptOf(
        {
          id: 1,
          words: [
            ['um, ', 0, 200],
            ['the ', 300, 400],
            ['the ', 400, 500],
            ['cat', 500, 700],
          ],
        },
        { id: 2, words: [['sat.', 2000, 2400]] },
      ),
      gapKeys: [],
    };
    before.record.segments[0]!.deletedRanges = [{ id: 1, segmentId: 1, startOffset: 13, endOffset: 16, text: 'cat', removalType: 'manual' }];
    const after = structuredClone(before.record);
    after.segments[0]!.deletedRanges = [
      { id: 2, segmentId: 1, startOffset: 0, endOffset: 4, text: 'um, ', removalType: 'filler' },
      { id: 3, segmentId: 1, startOffset: 4, endOffset: 8, text: 'the ', removalType: 'duplicate' },
      { id: 1, segmentId: 1, startOffset: 13, endOffset: 16, text: 'cat', removalType: 'manual' },
    ];
    const items = reviewItems(before, buildDoc(after), ['1-2']);
    expect(items.map((i) => [i.kind, i.text, i.startMs, i.endMs])).toEqual([
      ['filler', 'um, ', 0, 200],
      ['repeat', 'the ', 300, 400],
      ['pause', '', 700, 2000],
    ]);
    expect(items[1]!.restore).toEqual({ kind: 'unmark', mark: 'deleted', ranges: [{ segmentId: 1, startOffset: 4, endOffset: 8, text: 'the ' }] });
    expect(undoOfRun(items)).toEqual([
      {
        kind: 'unmark',
        mark: 'deleted',
        ranges: [
          { segmentId: 1, startOffset: 0, endOffset: 4, text: 'um, ' },
          { segmentId: 1, startOffset: 4, endOffset: 8, text: 'the ' },
        ],
      },
      { kind: 'unmarkGaps', keys: ['1-2'] },
    ]);
  });
});
