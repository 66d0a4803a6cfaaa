import { describe, expect, it } from 'vitest';
import type { DocState, Step } from './edits';
import { runStep, type StepCommands } from './stepKinds';
import { transcriptOf } from './testTranscripts';

// Commands that note what they were called with and answer as the back end does: a range or speaker
// command with the record, a gap command with the stored keys.
function recorder() {
  const calls: [string, ...unknown[]][] = [];
  const record = transcriptOf(
    {
      id: 1,
      words: [
        ['one ', 0, 100],
        ['two', 100, 200],
      ],
    },
    { id: 2, words: [['three', 300, 400]] },
  );
  const answer =
    (name: string, value: unknown) =>
    async (...args: unknown[]) => {
      calls.push([name, ...args.slice(2)]);
      return value;
    };
  const names = [
    'markTranscriptTextRangesDeleted',
    'markTranscriptTextRangesHighlighted',
    'unmarkTranscriptTextRangesDeleted',
    'unmarkTranscriptTextRangesHighlighted',
    'splitTranscriptSegmentAtWord',
    'mergeTranscriptSegments',
    'assignTranscriptSegmentSpeaker',
    'assignTranscriptSpeakerFromSegment',
  ];
  const commands = Object.fromEntries([
    ...names.map((n) => [n, answer(n, record)]),
    ['markTranscriptGapsDeleted', answer('markTranscriptGapsDeleted', ['1-2'])],
    ['unmarkTranscriptGapsDeleted', answer('unmarkTranscriptGapsDeleted', [])],
    ['getTranscriptDeletedGapKeys', answer('getTranscriptDeletedGapKeys', [])],
  ]) as unknown as StepCommands;
  return { calls, commands, state: { record, gapKeys: [] } as DocState };
}

const range = { segmentId: 1, startOffset: 0, endOffset: 3, text: 'one' };

describe('each kind of step runs its own command', () => {
  it.each([
    [{ kind: 'mark', mark: 'deleted', ranges: [range] }, [['markTranscriptTextRangesDeleted', [range]]]],
    [{ kind: 'mark', mark: 'highlighted', ranges: [range] }, [['markTranscriptTextRangesHighlighted', [range]]]],
    [{ kind: 'unmark', mark: 'deleted', ranges: [range] }, [['unmarkTranscriptTextRangesDeleted', [range]]]],
    [{ kind: 'unmark', mark: 'highlighted', ranges: [range] }, [['unmarkTranscriptTextRangesHighlighted', [range]]]],
    [{ kind: 'markGaps', keys: ['1-2'] }, [['markTranscriptGapsDeleted', ['1-2']]]],
    [{ kind: 'merge', leftSegmentId: 1, rightSegmentId: 2 }, [['mergeTranscriptSegments', 1, 2], ['getTranscriptDeletedGapKeys']]],
    [{ kind: 'assignSpeaker', segmentId: 2, speakerName: 'Ana' }, [['assignTranscriptSegmentSpeaker', 2, 'Ana']]],
    [{ kind: 'assignSpeakerFromSegment', segmentId: 2, speakerName: 'Ana' }, [['assignTranscriptSpeakerFromSegment', 2, 'Ana']]],
  ] as [Step, unknown[]][])('%j', async (step, expected) => {
    const { calls, commands, state } = recorder();
    await runStep(step, state, { file: { workspaceId: 7, mediaFilePath: '/w/a.mp4' }, commands });
    expect(calls).toEqual(expected);
  });

  it('a split that undoes a merge gives the right part its speaker and its deleted gap back', async () => {
    const { calls, commands, state } = recorder();
    const wordId = state.record.segments[0]!.words![0]!.id;
    const after = await runStep({ kind: 'split', wordId, rightSpeaker: 'Ana', gapDeleted: true }, state, {
      file: { workspaceId: 7, mediaFilePath: '/w/a.mp4' },
      commands,
    });
    expect(calls).toEqual([
      ['splitTranscriptSegmentAtWord', wordId],
      ['assignTranscriptSegmentSpeaker', 2, 'Ana'],
      ['getTranscriptDeletedGapKeys'],
      ['markTranscriptGapsDeleted', ['1-2']],
    ]);
    expect(after.gapKeys).toEqual(['1-2']);
  });
});
