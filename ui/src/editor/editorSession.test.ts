import { describe, expect, it, vi } from 'vitest';
import type { StoredTranscriptRecord } from '@generated/bindings';
import { EditorSession } from './editorSession';
import { caret } from './model/selection';
import { transcriptOf } from './model/testTranscripts';
import { TranscriptStandIn } from './testCommands';

// One segment of two words that touch ("one two"), so token 0 is "one" and token 1 is "two".
const twoWords = (): StoredTranscriptRecord =>
  transcriptOf({
    id: 1,
    words: [
      ['one ', 0, 400],
      ['two', 400, 800],
    ],
  });

let files = 0;

// A session on a file of its own (the undo history of a file lasts the whole page), loaded from the stand-in.
async function opened(record: StoredTranscriptRecord | null = twoWords()) {
  const store = new TranscriptStandIn(record);
  const failures: unknown[] = [];
  const session = new EditorSession({ workspaceId: 1, mediaFilePath: `/w/file-${++files}.mp4` }, (e) => failures.push(e), store.commands);
  await session.load();
  return { store, session, failures };
}

const shownDeleted = (session: EditorSession) => session.snapshot().state!.record.segments[0]!.deletedRanges.map((r) => [r.text, r.id > 0]);
const storedDeleted = (store: TranscriptStandIn) => store.record!.segments[0]!.deletedRanges.map((r) => r.text);
const until = (condition: () => boolean) => vi.waitFor(() => expect(condition()).toBe(true));

describe('EditorSession', () => {
  it('shows an edit at once as predicted, then as the back end stored it, and stores the cut', async () => {
    const { store, session, failures } = await opened();
    expect(store.calls).not.toContain('updateTranscriptTimelineRegionTimes'); // nothing cut yet: nothing to store
    session.setSelection(caret(0));
    const release = store.hold('markTranscriptTextRangesDeleted');
    const done = session.changeMarks('deleted', true);
    await until(() => store.calls.includes('markTranscriptTextRangesDeleted'));
    expect([session.snapshot().busy, shownDeleted(session), storedDeleted(store)]).toEqual([true, [['one', false]], []]);
    release();
    await done;
    expect([session.snapshot().busy, shownDeleted(session), storedDeleted(store)]).toEqual([false, [['one', true]], ['one']]);
    expect(store.regions).toEqual([{ regionType: 'deleted', regionId: 'deleted-0-400', startMs: 0, endMs: 400 }]);
    expect(failures).toEqual([]);
  });

  it('runs edits one after another in the order they were asked for', async () => {
    const { store, session } = await opened();
    session.setSelection(caret(0));
    const release = store.hold('markTranscriptTextRangesDeleted');
    const first = session.changeMarks('deleted', true);
    const second = session.assignSpeaker(1, 'Ana', false);
    session.setSelection(caret(1));
    const third = session.changeMarks('highlighted', true);
    await until(() => store.calls.includes('markTranscriptTextRangesDeleted'));
    expect(store.calls).not.toContain('assignTranscriptSegmentSpeaker');
    release();
    await Promise.all([first, second, third]);
    const edits = store.calls.filter((c) => c.startsWith('mark') || c.startsWith('assign'));
    expect(edits).toEqual(['markTranscriptTextRangesDeleted', 'assignTranscriptSegmentSpeaker', 'markTranscriptTextRangesHighlighted']);
    const segment = session.snapshot().state!.record.segments[0]!;
    expect([segment.speakerName, segment.deletedRanges.map((r) => r.text), segment.highlightedRanges.map((r) => r.text)]).toEqual(['Ana', ['one'], ['two']]);
  });

  it('merges what a split still under way cut, when M follows S at once, and undoes both', async () => {
    const { store, session, failures } = await opened();
    const texts = () => store.record!.segments.map((s) => s.text);
    session.setSelection(caret(0));
    const release = store.hold('splitTranscriptSegmentAtWord');
    const split = session.splitAtFocus();
    const merge = session.mergeWithNext();
    await until(() => store.calls.includes('splitTranscriptSegmentAtWord'));
    release();
    await Promise.all([split, merge]);
    expect([failures, session.snapshot().notice, texts()]).toEqual([[], null, ['one two']]);
    await session.undo();
    expect(texts()).toEqual(['one', 'two']);
    await session.undo();
    expect([failures, texts()]).toEqual([[], ['one two']]);
  });

  it('shows a refusal as the back end worded it and the transcript read again, and keeps no undo of it', async () => {
    const { store, session, failures } = await opened();
    session.setSelection(caret(0));
    store.refuse('markTranscriptTextRangesDeleted', 'The text range 0..3 lies outside segment 1');
    const reads = store.calls.filter((c) => c === 'getMediaTranscript').length;
    await session.changeMarks('deleted', true);
    expect(failures.map((f) => (f as Error).message)).toEqual(['The text range 0..3 lies outside segment 1']);
    expect(store.calls.filter((c) => c === 'getMediaTranscript').length).toBe(reads + 1);
    expect([shownDeleted(session), session.snapshot().canUndo, session.snapshot().busy]).toEqual([[], false, false]);
  });

  it('undoes through the inverse command and redoes through it again', async () => {
    const { store, session } = await opened();
    session.setSelection(caret(0));
    await session.changeMarks('deleted', true);
    await session.undo();
    expect([storedDeleted(store), shownDeleted(session), store.regions]).toEqual([[], [], []]);
    expect(store.calls).toContain('unmarkTranscriptTextRangesDeleted');
    expect([session.snapshot().canUndo, session.snapshot().canRedo]).toEqual([false, true]);
    await session.redo();
    expect([storedDeleted(store), shownDeleted(session), session.snapshot().canRedo]).toEqual([['one'], [['one', true]], false]);
  });

  it('takes a transcript saved anew on a re-read: the history is cleared and the marks the save lost are named', async () => {
    const { store, session } = await opened();
    session.setSelection(caret(0));
    await session.changeMarks('deleted', true);
    store.record = transcriptOf({
      id: 5,
      words: [
        ['one ', 0, 400],
        ['two', 400, 800],
      ],
    });
    await session.reread(true);
    const snap = session.snapshot();
    expect([snap.state!.record.segments.map((s) => s.id), snap.canUndo, snap.lost]).toEqual([[5], false, { deleted: ['one'], highlighted: [], gaps: 0 }]);
    expect(store.regions).toEqual([]);
  });

  // What another view stored while the editor was hidden, as the editor finds it when shown again.
  it.each([
    [
      'saved anew (every segment a new id)',
      { id: 5, words: twoWords().segments[0]!.words!.map((w) => [w.word, w.startMs, w.endMs] as [string, number, number]) },
      true,
    ],
    [
      'its text rewritten (a correction)',
      {
        id: 1,
        words: [
          ['one ', 0, 400],
          ['too', 400, 800],
        ] as [string, number, number][],
      },
      true,
    ],
    [
      'a speaker named',
      {
        id: 1,
        words: [
          ['one ', 0, 400],
          ['two', 400, 800],
        ] as [string, number, number][],
        speaker: [3, 'Ana'] as [number, string],
      },
      false,
    ],
  ])('on a return, the history and the selection go only when the words changed: %s', async (_what, segment, anew) => {
    const { store, session } = await opened();
    session.setSelection(caret(1));
    await session.changeMarks('highlighted', true);
    store.record = transcriptOf(segment);
    await session.refresh();
    const snap = session.snapshot();
    expect([snap.canUndo, snap.selection]).toEqual(anew ? [false, null] : [true, caret(1)]);
  });

  it('offers no edit on a file without a transcript', async () => {
    const { store, session } = await opened(null);
    await session.changeMarks('deleted', true);
    expect([session.snapshot().state, session.snapshot().loading]).toEqual([null, false]);
    expect(store.calls).toEqual(['getMediaTranscript', 'getConfigValue']);
  });
});
