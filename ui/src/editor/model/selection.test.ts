import { describe, expect, it } from 'vitest';
import { buildDoc, placeOf, reconcileRecord, tokenAtTime, tokenCount, type Token } from './transcriptDoc';
import { caret, extendTo, step, targetsOf } from './selection';
import { transcriptOf } from './testTranscripts';

const wordTexts = (tokens: Token[]) => tokens.map((t) => (t.kind === 'word' ? t.text : `<${t.endMs - t.startMs}>`));

describe('selection to ranges in UTF-16 offsets', () => {
  // Each case: the words of one segment, the selected word numbers, the range expected.
  const cases: [string, string[], [number, number], [number, number, string]][] = [
    ['latin words leave out the space after the last one', ['Hello ', 'world, ', 'how ', 'are ', 'you'], [1, 2], [6, 16, 'world, how']],
    ['an emoji with a variation selector and one outside the basic plane', ['I ', '❤️ ', '🐕 ', 'a ', 'lot'], [1, 2], [2, 7, '❤️ 🐕']],
    ['a surrogate pair alone', ['I ', '❤️ ', '🐕 ', 'a ', 'lot'], [2, 2], [5, 7, '🐕']],
    ['Chinese words with their punctuation', ['你好，', '世界。'], [1, 1], [3, 6, '世界。']],
    ['combining marks stay with their letters', ['cafe\u0301 ', 'nai\u0308ve'], [1, 1], [6, 12, 'nai\u0308ve']],
    ['a character beyond the basic plane in Chinese', ['𠮷野', '家'], [0, 0], [0, 3, '𠮷野']],
  ];
  it.each(cases)('%s', (_what, words, [from, to], [start, end, text]) => {
    const doc = buildDoc(transcriptOf({ id: 7, words: words.map((w, i) => [w, i * 100, i * 100 + 90]) }));
    const targets = targetsOf(doc, extendTo(caret(from), to));
    expect(targets.ranges).toEqual([{ segmentId: 7, startOffset: start, endOffset: end, text }]);
    expect(doc.record.segments[0]!.text.slice(start, end)).toBe(text);
  });

  it('a selection across a segment boundary gives a range in each segment and the gap between them, short or long', () => {
    const record = transcriptOf(
      {
        id: 1,
        words: [
          ['one ', 0, 100],
          ['two', 100, 200],
        ],
      },
      {
        id: 2,
        words: [
          ['three ', 250, 300],
          ['four', 300, 400],
        ],
      },
      { id: 3, words: [['five', 2000, 2100]] },
    );
    const doc = buildDoc(record);
    expect(wordTexts(doc.layouts[2]!.tokens)).toEqual(['<1600>', 'five']);
    // From "two" (token 1) to "five" (the last token): the gap token of segment 3 is inside.
    const targets = targetsOf(doc, extendTo(caret(1), tokenCount(doc) - 1));
    expect(targets.ranges).toEqual([
      { segmentId: 1, startOffset: 4, endOffset: 7, text: 'two' },
      { segmentId: 2, startOffset: 0, endOffset: 10, text: 'three four' },
      { segmentId: 3, startOffset: 0, endOffset: 4, text: 'five' },
    ]);
    expect(targets.gapKeys).toEqual(['1-2', '2-3']);
  });

  it('backwards selections and shift+arrow steps name the same ranges', () => {
    const doc = buildDoc(
      transcriptOf({
        id: 1,
        words: [
          ['a ', 0, 10],
          ['b ', 10, 20],
          ['c', 20, 30],
        ],
      }),
    );
    let sel = caret(2);
    sel = step(doc, sel, -1, true);
    sel = step(doc, sel, -1, true);
    expect(sel).toEqual({ anchor: 2, focus: 0 });
    expect(targetsOf(doc, sel).ranges[0]).toMatchObject({ startOffset: 0, endOffset: 5, text: 'a b c' });
    expect(step(doc, sel, -1, false)).toEqual(caret(0));
  });

  it('a long pause inside a segment is a gap token: its white space when there is some, nothing to mark when the words touch', () => {
    const latin = buildDoc(
      transcriptOf({
        id: 1,
        words: [
          ['wait ', 0, 300],
          ['now', 1500, 1800],
        ],
      }),
    );
    expect(wordTexts(latin.layouts[0]!.tokens)).toEqual(['wait', '<1200>', 'now']);
    expect(targetsOf(latin, caret(1))).toEqual({ ranges: [{ segmentId: 1, startOffset: 4, endOffset: 5, text: ' ' }], gapKeys: [], leftOut: 0 });
    const chinese = buildDoc(
      transcriptOf({
        id: 2,
        words: [
          ['等等', 0, 300],
          ['现在', 1500, 1800],
        ],
      }),
    );
    expect(targetsOf(chinese, caret(1))).toEqual({ ranges: [], gapKeys: [], leftOut: 1 });
    // Inside a wider selection the touching gap is simply part of the range.
    expect(targetsOf(chinese, extendTo(caret(0), 2))).toEqual({
      ranges: [{ segmentId: 2, startOffset: 0, endOffset: 4, text: '等等现在' }],
      gapKeys: [],
      leftOut: 0,
    });
  });

  it('the silence before the first segment is keyed "start-<id>" and shown from the threshold on', () => {
    const record = transcriptOf({ id: 5, words: [['late', 900, 1200]] });
    expect(wordTexts(buildDoc(record).layouts[0]!.tokens)).toEqual(['<900>', 'late']);
    expect(wordTexts(buildDoc(record, 1000).layouts[0]!.tokens)).toEqual(['late']);
    expect(targetsOf(buildDoc(record), caret(0)).gapKeys).toEqual(['start-5']);
  });
});

describe('segments without stored words', () => {
  it('are cut into words without splitting a character, with times spread over the segment', () => {
    const doc = buildDoc(transcriptOf({ id: 1, words: null, text: '我们今天🐕开会。Then we 👍🏽 left.', startMs: 0, endMs: 3000 }));
    const words = doc.layouts[0]!.words;
    expect(words.every((w) => !w.timed && w.wordId === null)).toBe(true);
    const text = doc.record.segments[0]!.text;
    for (const w of words) {
      expect(text.slice(w.start, w.end)).toBe(w.text);
      // No word starts or ends inside a surrogate pair.
      for (const at of [w.start, w.end]) expect(/[\uDC00-\uDFFF]/.test(text[at] ?? '')).toBe(false);
    }
    expect(words.map((w) => w.text)).toContain('left.');
    expect(words[words.length - 1]!.endMs).toBe(3000);
  });
});

describe('positions', () => {
  it('finds the token of a global number and the word spoken at a time', () => {
    const doc = buildDoc(
      transcriptOf(
        {
          id: 1,
          words: [
            ['a ', 0, 100],
            ['b', 100, 200],
          ],
        },
        { id: 2, words: [['c', 1200, 1300]] },
      ),
    );
    expect(placeOf(doc, 3)).toMatchObject({ segment: 1, local: 1 });
    expect(tokenAtTime(doc, 150)).toBe(1);
    expect(tokenAtTime(doc, 700)).toBe(2); // inside the gap between the segments
    expect(tokenAtTime(doc, 1250)).toBe(3);
  });
});

describe('a new record from the back end', () => {
  it('keeps the objects (and layouts) of the segments that did not change', () => {
    const before = transcriptOf(
      {
        id: 1,
        words: [
          ['a ', 0, 10],
          ['b', 10, 20],
        ],
      },
      { id: 2, words: [['c', 30, 40]] },
    );
    const answer = structuredClone(before);
    answer.segments[1]!.deletedRanges = [{ id: 9, segmentId: 2, startOffset: 0, endOffset: 1, text: 'c', removalType: 'manual' }];
    const next = reconcileRecord(before, answer);
    expect(next.segments[0]).toBe(before.segments[0]);
    expect(next.segments[1]).toBe(answer.segments[1]);
    expect(buildDoc(next).layouts[0]).toBe(buildDoc(before).layouts[0]);
  });
});
