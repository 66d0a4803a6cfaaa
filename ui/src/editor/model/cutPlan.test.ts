import { describe, expect, it } from 'vitest';
import { deletedSpans, highlightedSpans, skipTarget, spansLengthMs, timelineRegions } from './cutPlan';
import { buildDoc } from './transcriptDoc';
import { transcriptOf } from './testTranscripts';
import type { StoredTranscriptRecord } from './records';

const marked = (record: StoredTranscriptRecord, segment: number, kind: 'deletedRanges' | 'highlightedRanges', spans: [number, number][]) => {
  const s = record.segments[segment]!;
  s[kind] = spans.map(([startOffset, endOffset], i) => ({
    id: i + 1,
    segmentId: s.id,
    startOffset,
    endOffset,
    text: s.text.slice(startOffset, endOffset),
    removalType: null,
  }));
  return record;
};

// "the quick brown fox" at 1000..1800, then "jumps over" at 3000..3600.
const talk = () =>
  transcriptOf(
    {
      id: 1,
      words: [
        ['the ', 1000, 1200],
        ['quick ', 1250, 1400],
        ['brown ', 1450, 1600],
        ['fox', 1650, 1800],
      ],
    },
    {
      id: 2,
      words: [
        ['jumps ', 3000, 3300],
        ['over', 3300, 3600],
      ],
    },
  );

describe('the cut on the timeline', () => {
  it.each([
    ['one word', [[4, 9]], [], [[1250, 1400]]],
    ['two words take the pause between them', [[4, 15]], [], [[1250, 1600]]],
    [
      'two neighbouring words marked apart take the silence no chip shows between them',
      [
        [4, 9],
        [10, 15],
      ],
      [],
      [[1250, 1600]],
    ],
    [
      'words with an unmarked word between them keep it',
      [
        [4, 9],
        [16, 19],
      ],
      [],
      [
        [1250, 1400],
        [1650, 1800],
      ],
    ],
    ['the first word takes the time before it in its segment', [[0, 3]], [], [[1000, 1200]]],
    ['part of a word is not cut', [[5, 7]], [], []],
    ['a deleted gap and the last word before it join', [[16, 19]], ['1-2'], [[1650, 3000]]],
    ['the silence before the first segment', [], ['start-1'], [[0, 1000]]],
  ] as [string, [number, number][], string[], [number, number][]][])('%s', (_what, ranges, keys, spans) => {
    const doc = buildDoc(marked(talk(), 0, 'deletedRanges', ranges));
    expect(deletedSpans(doc, keys).map((s) => [s.startMs, s.endMs])).toEqual(spans);
  });

  it('the white space between two words marked on its own cuts the pause between them', () => {
    const record = transcriptOf({
      id: 1,
      words: [
        ['wait ', 0, 300],
        ['now', 1500, 1800],
      ],
    });
    expect(deletedSpans(buildDoc(marked(record, 0, 'deletedRanges', [[4, 5]])), [])).toEqual([{ startMs: 300, endMs: 1500 }]);
  });

  it('a gap chip between two words marked apart stays, and a short pause between segments goes with the words on both sides', () => {
    const record = transcriptOf(
      {
        id: 1,
        words: [
          ['wait ', 0, 300],
          ['now ', 1500, 1800],
          ['please', 1850, 2000],
        ],
      },
      {
        id: 2,
        words: [['go', 2100, 2400]],
      },
    );
    const doc = buildDoc(
      marked(
        marked(record, 0, 'deletedRanges', [
          [0, 4],
          [5, 8],
          [9, 15],
        ]),
        1,
        'deletedRanges',
        [[0, 2]],
      ),
    );
    expect(deletedSpans(doc, []).map((s) => [s.startMs, s.endMs])).toEqual([
      [0, 300],
      [1500, 2400],
    ]);
  });

  it('follows each edit of a segment while the segments it did not touch keep their layout', () => {
    // As the editor edits: the changed segment is a new object, the others stay the same objects.
    const edited = (record: StoredTranscriptRecord, segment: number, ranges: [number, number][]): StoredTranscriptRecord => {
      const copy = { ...record, segments: record.segments.map((s) => ({ ...s })) };
      const next = marked(copy, segment, 'deletedRanges', ranges);
      return { ...record, segments: record.segments.map((s, i) => (i === segment ? next.segments[i]! : s)) };
    };
    const cut = (record: StoredTranscriptRecord) => deletedSpans(buildDoc(record), []).map((s) => [s.startMs, s.endMs]);
    const start = transcriptOf(
      {
        id: 1,
        words: [
          ['wait ', 0, 300],
          ['now', 400, 700],
        ],
      },
      {
        id: 2,
        words: [
          ['go ', 800, 1000],
          ['on', 1100, 1300],
        ],
      },
    );
    const last = edited(start, 0, [[5, 8]]);
    expect(cut(last)).toEqual([[400, 700]]);
    // The first word of the next segment too: the time between the two segments goes with them.
    const both = edited(last, 1, [[0, 2]]);
    expect(both.segments[0]).toBe(last.segments[0]);
    expect(cut(both)).toEqual([[400, 1000]]);
    // Undone: the next segment is its former object again, and the time between them comes back.
    const undone = { ...both, segments: [both.segments[0]!, last.segments[1]!] };
    expect(cut(undone)).toEqual([[400, 700]]);
    expect(cut(start)).toEqual([]);
  });

  it('play the edit jumps from just before a deleted span to its end, across spans that follow each other', () => {
    const spans = [
      { startMs: 1000, endMs: 1200 },
      { startMs: 1210, endMs: 1500 },
      { startMs: 4000, endMs: 4100 },
    ];
    expect(skipTarget(spans, 900, 40)).toBeNull();
    expect(skipTarget(spans, 965, 40)).toBe(1500);
    expect(skipTarget(spans, 1300, 40)).toBe(1500); // standing inside a deleted span
    expect(skipTarget(spans, 1500, 40)).toBeNull();
    expect(skipTarget(spans, 5000, 40)).toBeNull();
  });

  it('stores one region per deleted and highlighted span, and counts the cut length', () => {
    const record = marked(marked(talk(), 0, 'deletedRanges', [[4, 9]]), 1, 'highlightedRanges', [[0, 10]]);
    const doc = buildDoc(record);
    expect(timelineRegions(doc, ['1-2'])).toEqual([
      { regionType: 'deleted', regionId: 'deleted-1250-1400', startMs: 1250, endMs: 1400 },
      { regionType: 'deleted', regionId: 'deleted-1800-3000', startMs: 1800, endMs: 3000 },
      { regionType: 'highlighted', regionId: 'highlighted-3000-3600', startMs: 3000, endMs: 3600 },
    ]);
    expect(highlightedSpans(doc)).toEqual([{ startMs: 3000, endMs: 3600 }]);
    expect(spansLengthMs(deletedSpans(doc, ['1-2']))).toBe(150 + 1200);
  });
});
