import { describe, expect, it } from 'vitest';
import { markSteps, unmarkSteps, type DocState, type Step } from './edits';
import { inverseOf, predict, renameSegments } from './stepKinds';
import { segmentOf, transcriptOf } from './testTranscripts';
import { buildDoc } from './transcriptDoc';
import { caret, extendTo, targetsOf } from './selection';

const stateOf = (gapKeys: string[] = []): DocState => ({
  record: transcriptOf(
    {
      id: 1,
      words: [
        ['the ', 0, 100],
        ['quick ', 100, 300],
        ['brown ', 300, 500],
        ['fox', 500, 700],
      ],
      speaker: [3, 'Ann'],
    },
    {
      id: 2,
      words: [
        ['jumps ', 2000, 2300],
        ['over', 2300, 2600],
      ],
      speaker: [4, 'Bob'],
    },
  ),
  gapKeys,
});

const withDeleted = (state: DocState, segmentId: number, ranges: [number, number, string?][]): DocState => ({
  ...state,
  record: {
    ...state.record,
    segments: state.record.segments.map((s) =>
      s.id !== segmentId
        ? s
        : {
            ...s,
            deletedRanges: ranges.map(([startOffset, endOffset, removalType], i) => ({
              id: 100 + i,
              segmentId,
              startOffset,
              endOffset,
              text: s.text.slice(startOffset, endOffset),
              removalType: removalType ?? 'manual',
            })),
          },
    ),
  },
});

const select = (state: DocState, from: number, to: number) => targetsOf(buildDoc(state.record), extendTo(caret(from), to));

describe('planning marks', () => {
  it('marks only what is not marked yet, and the gaps not yet deleted', () => {
    // "quick" is stored; deleting "the quick brown" sends "the " and " brown".
    const state = withDeleted(stateOf(), 1, [[4, 9]]);
    expect(markSteps(state, select(state, 0, 2), 'deleted')).toEqual([
      {
        kind: 'mark',
        mark: 'deleted',
        ranges: [
          { segmentId: 1, startOffset: 0, endOffset: 4, text: 'the ' },
          { segmentId: 1, startOffset: 9, endOffset: 15, text: ' brown' },
        ],
      },
    ]);
    const across = stateOf(['1-2']);
    expect(markSteps(across, select(across, 3, 5), 'deleted').map((s) => s.kind)).toEqual(['mark']);
    expect(markSteps(stateOf(), select(stateOf(), 3, 5), 'deleted')[1]).toEqual({ kind: 'markGaps', keys: ['1-2'] });
  });

  it('restoring part of a stored mark removes it and marks again what lies outside the selection', () => {
    const state = withDeleted(stateOf(['1-2']), 1, [[0, 19, 'duplicate']]);
    expect(unmarkSteps(state, select(state, 1, 1), 'deleted')).toEqual([
      { kind: 'unmark', mark: 'deleted', ranges: [{ segmentId: 1, startOffset: 0, endOffset: 19, text: 'the quick brown fox' }] },
      {
        kind: 'mark',
        mark: 'deleted',
        ranges: [
          { segmentId: 1, startOffset: 0, endOffset: 4, text: 'the ' },
          { segmentId: 1, startOffset: 9, endOffset: 19, text: ' brown fox' },
        ],
      },
    ]);
  });
});

describe('the inverse of every edit', () => {
  const before = withDeleted(stateOf(['1-2']), 1, [[4, 9]]);
  const split = {
    ...before,
    record: {
      ...before.record,
      segments: [
        { ...before.record.segments[0]!, text: 'the quick', words: before.record.segments[0]!.words!.slice(0, 2) },
        { ...segmentOf({ id: 9, words: null, text: 'brown fox' }, 1), words: before.record.segments[0]!.words!.slice(2), speakerId: 3, speakerName: 'Ann' },
        { ...before.record.segments[1]!, segmentIndex: 2 },
      ],
    },
  };
  const merged: DocState = {
    gapKeys: [],
    record: {
      ...before.record,
      segments: [
        {
          ...before.record.segments[0]!,
          text: 'the quick brown fox jumps over',
          words: [...before.record.segments[0]!.words!, ...before.record.segments[1]!.words!],
        },
      ],
    },
  };
  const spoken = (s: DocState, speakers: ([number, string] | null)[]): DocState => ({
    ...s,
    record: {
      ...s.record,
      segments: s.record.segments.map((seg, i) => ({ ...seg, speakerId: speakers[i]?.[0] ?? null, speakerName: speakers[i]?.[1] ?? null })),
    },
  });
  const quick = { segmentId: 1, startOffset: 4, endOffset: 9, text: 'quick' };
  const fox = { segmentId: 1, startOffset: 16, endOffset: 19, text: 'fox' };
  const quickWord = before.record.segments[0]!.words![1]!.id;
  const lastLeftWord = before.record.segments[0]!.words![3]!.id;

  const cases: [string, Step, DocState, DocState, Step[]][] = [
    [
      'mark: unmark what was new',
      { kind: 'mark', mark: 'deleted', ranges: [quick, fox] },
      before,
      predict(before, { kind: 'mark', mark: 'deleted', ranges: [quick, fox] })!,
      [{ kind: 'unmark', mark: 'deleted', ranges: [fox] }],
    ],
    [
      'unmark: mark again what was stored',
      { kind: 'unmark', mark: 'deleted', ranges: [quick, fox] },
      before,
      predict(before, { kind: 'unmark', mark: 'deleted', ranges: [quick] })!,
      [{ kind: 'mark', mark: 'deleted', ranges: [quick] }],
    ],
    [
      'highlight: unhighlight',
      { kind: 'mark', mark: 'highlighted', ranges: [quick] },
      before,
      predict(before, { kind: 'mark', mark: 'highlighted', ranges: [quick] })!,
      [{ kind: 'unmark', mark: 'highlighted', ranges: [quick] }],
    ],
    [
      'gap delete: restore the new keys only',
      { kind: 'markGaps', keys: ['1-2', 'start-1'] },
      before,
      { ...before, gapKeys: ['1-2', 'start-1'] },
      [{ kind: 'unmarkGaps', keys: ['start-1'] }],
    ],
    ['gap restore: delete again', { kind: 'unmarkGaps', keys: ['1-2'] }, before, { ...before, gapKeys: [] }, [{ kind: 'markGaps', keys: ['1-2'] }]],
    ['split: merge the two parts', { kind: 'split', wordId: quickWord }, before, split, [{ kind: 'merge', leftSegmentId: 1, rightSegmentId: 9 }]],
    [
      'merge: split after the left part, with its speaker and gap back',
      { kind: 'merge', leftSegmentId: 1, rightSegmentId: 2 },
      before,
      merged,
      [{ kind: 'split', wordId: lastLeftWord, formerRightId: 2, rightSpeaker: 'Bob', gapDeleted: true }],
    ],
    [
      'speaker: the previous one',
      { kind: 'assignSpeaker', segmentId: 2, speakerName: 'Cy' },
      spoken(before, [
        [3, 'Ann'],
        [4, 'Bob'],
      ]),
      spoken(before, [
        [3, 'Ann'],
        [5, 'Cy'],
      ]),
      [{ kind: 'assignSpeaker', segmentId: 2, speakerName: 'Bob' }],
    ],
    [
      'speaker from a segment on: each changed segment its own',
      { kind: 'assignSpeakerFromSegment', segmentId: 1, speakerName: '' },
      spoken(before, [[3, 'Ann'], null]),
      spoken(before, [null, null]),
      [{ kind: 'assignSpeaker', segmentId: 1, speakerName: 'Ann' }],
    ],
  ];
  it.each(cases)('%s', (_what, step, from, to, inverse) => {
    expect(inverseOf(step, from, to).inverse).toEqual(inverse);
  });

  it('a split that undoes a merge points the waiting steps at the new right segment', () => {
    const undo = inverseOf({ kind: 'merge', leftSegmentId: 1, rightSegmentId: 2 }, before, merged).inverse[0]!;
    // The back end's answer to that split: the right part is segment 9 now.
    const again = { ...before, record: { ...before.record, segments: [before.record.segments[0]!, { ...before.record.segments[1]!, id: 9 }] } };
    const { renamed } = inverseOf(undo, merged, again);
    expect([...renamed]).toEqual([[2, 9]]);
    expect(
      renameSegments(
        [
          { kind: 'unmark', mark: 'deleted', ranges: [{ ...quick, segmentId: 2 }] },
          { kind: 'markGaps', keys: ['1-2'] },
        ],
        renamed,
      ),
    ).toEqual([
      { kind: 'unmark', mark: 'deleted', ranges: [{ ...quick, segmentId: 9 }] },
      { kind: 'markGaps', keys: ['1-9'] },
    ]);
  });
});
