import { describe, expect, it } from 'vitest';
import type { DocState, Step } from './edits';
import { predict } from './stepKinds';
import { Histories, perform, type StepRunner } from './history';
import { transcriptOf } from './testTranscripts';

// The stored state a step leaves, for the steps whose result the editor can foresee; a step the test
// names is refused with a text, as the back end refuses a range outside its segment.
const storeThat =
  (refuse: (step: Step) => string | null): StepRunner =>
  async (step, state) => {
    const text = refuse(step);
    if (text) throw text;
    return predict(state, step)!;
  };

const start = (): DocState => ({
  record: transcriptOf({
    id: 1,
    words: [
      ['one ', 0, 100],
      ['two', 100, 200],
    ],
  }),
  gapKeys: [],
});
const deletedTexts = (s: DocState) => s.record.segments[0]!.deletedRanges.map((r) => r.text);
const one = { segmentId: 1, startOffset: 0, endOffset: 3, text: 'one' };
const two = { segmentId: 1, startOffset: 4, endOffset: 7, text: 'two' };

describe('undo and redo', () => {
  it('undo runs the inverse, redo the inverse of the undo, and a new edit clears redo', async () => {
    const history = new Histories().of(1, '/w/a.mp4');
    const run = storeThat(() => null);
    const shown: DocState[] = [];
    let state = (
      await perform(
        history,
        run,
        start(),
        'edit',
        'delete',
        [
          { kind: 'mark', mark: 'deleted', ranges: [one] },
          { kind: 'markGaps', keys: ['start-1'] },
        ],
        (s) => shown.push(s),
      )
    ).state;
    expect(deletedTexts(state)).toEqual(['one']);
    state = (await perform(history, run, state, 'undo', '', [], () => {})).state;
    expect([deletedTexts(state), state.gapKeys]).toEqual([[], []]);
    expect(history.canRedo).toBe(true);
    state = (await perform(history, run, state, 'redo', '', [], () => {})).state;
    expect([deletedTexts(state), state.gapKeys]).toEqual([['one'], ['start-1']]);
    await perform(history, run, state, 'edit', 'delete', [{ kind: 'mark', mark: 'deleted', ranges: [two] }], () => {});
    expect([history.undoStack.length, history.canRedo]).toEqual([2, false]);
  });

  it('a refused step puts the view back, keeps what ran, and the history holds only what is stored', async () => {
    const history = new Histories().of(1, '/w/a.mp4');
    const refusal = 'The text range 4..7 lies outside segment 1';
    const shown: DocState[] = [];
    const result = await perform(
      history,
      storeThat((s) => (s.kind === 'mark' && s.ranges[0] === two ? refusal : null)),
      start(),
      'edit',
      'delete',
      [
        { kind: 'mark', mark: 'deleted', ranges: [one] },
        { kind: 'mark', mark: 'deleted', ranges: [two] },
      ],
      (s) => shown.push(s),
    );
    expect(result.failure).toEqual({ error: refusal });
    // Shown: one predicted, one stored, two predicted, then back to the stored state without two.
    expect(shown.map(deletedTexts)).toEqual([['one'], ['one'], ['one', 'two'], ['one']]);
    expect(deletedTexts(result.state)).toEqual(['one']);
    expect(history.undoStack).toEqual([{ label: 'delete', steps: [{ kind: 'unmark', mark: 'deleted', ranges: [one] }] }]);
  });

  it('a refused undo stays on the stack', async () => {
    const history = new Histories().of(1, '/w/a.mp4');
    const state = (
      await perform(
        history,
        storeThat(() => null),
        start(),
        'edit',
        'delete',
        [{ kind: 'mark', mark: 'deleted', ranges: [one] }],
        () => {},
      )
    ).state;
    const refused = await perform(
      history,
      storeThat(() => 'Transcript was not found for this media file'),
      state,
      'undo',
      '',
      [],
      () => {},
    );
    expect([refused.failure, deletedTexts(refused.state), history.undoStack.length, history.canRedo]).toEqual([
      { error: 'Transcript was not found for this media file' },
      ['one'],
      1,
      false,
    ]);
  });

  it('each file keeps its own stacks for the session', async () => {
    const histories = new Histories();
    await perform(
      histories.of(1, '/w/a.mp4'),
      storeThat(() => null),
      start(),
      'edit',
      'delete',
      [{ kind: 'mark', mark: 'deleted', ranges: [one] }],
      () => {},
    );
    expect(histories.of(1, '/w/b.mp4').canUndo).toBe(false);
    expect(histories.of(1, '/w/a.mp4').canUndo).toBe(true);
    expect(histories.of(2, '/w/a.mp4').canUndo).toBe(false);
    // A file renamed keeps its stacks under the new name, and the old name starts afresh.
    histories.move('/w/a.mp4', '/w/c.mp4');
    expect(histories.of(1, '/w/c.mp4').canUndo).toBe(true);
    expect(histories.of(1, '/w/a.mp4').canUndo).toBe(false);
  });
});
