// Every kind of edit step, written in one place: the command it runs and the stored state that
// command answers with, what the view shows meanwhile, its inverse from the states before and after
// it, and how it follows segments that got new ids. The table is a mapped type over `Step['kind']`,
// so a new kind of step is one more entry here and the compiler refuses a table that lacks it.
//
// Range commands answer with the whole record; gap commands with the stored gap keys. Split and merge
// also move the deleted gap keys in the back end (a gap names segment ids), so the keys are read
// again after them. A split that undoes a merge puts back what the merge took from the right part:
// its speaker and the deleted gap between the two.
import type { Backend } from '../../client/commands';
import { asInput, rangesOf, sameSpot, segmentById, segmentHoldingWord, type DocState, type MarkKind, type Step } from './edits';
import type { StoredTranscriptRecord, TranscriptTextRangeInput } from './records';
import { reconcileRecord } from './transcriptDoc';

// The file the steps edit and the back end's commands they run.
export interface OpenFile {
  workspaceId: number;
  mediaFilePath: string;
}

export type StepCommands = Pick<
  Backend,
  | 'markTranscriptTextRangesDeleted'
  | 'markTranscriptTextRangesHighlighted'
  | 'unmarkTranscriptTextRangesDeleted'
  | 'unmarkTranscriptTextRangesHighlighted'
  | 'markTranscriptGapsDeleted'
  | 'unmarkTranscriptGapsDeleted'
  | 'getTranscriptDeletedGapKeys'
  | 'splitTranscriptSegmentAtWord'
  | 'mergeTranscriptSegments'
  | 'assignTranscriptSegmentSpeaker'
  | 'assignTranscriptSpeakerFromSegment'
>;

export interface StepContext {
  file: OpenFile;
  commands: StepCommands;
}

export interface StepOutcome {
  inverse: Step[];
  // Segment ids the step replaced by new ones (the right part of a split that undoes a merge).
  renamed: Map<number, number>;
}

type StepOf<K extends Step['kind']> = Extract<Step, { kind: K }>;

interface StepKind<S extends Step> {
  // Runs the step's command(s); answers with the stored state afterwards, or rejects with the back
  // end's text.
  run(step: S, state: DocState, context: StepContext): Promise<DocState>;
  // What the view shows while the command is under way; null where only the answer can say (split
  // and merge). A refused command puts the state from before the step back.
  predict(step: S, state: DocState): DocState | null;
  // The inverse of `step`, which turned `before` into `after`.
  inverse(step: S, before: DocState, after: DocState): StepOutcome;
  // The step with every segment id of `renamed` pointed at its new segment.
  rename(step: S, renamed: Map<number, number>): S;
}

const withRecord = (state: DocState, record: StoredTranscriptRecord, gapKeys = state.gapKeys): DocState => ({
  record: reconcileRecord(state.record, record),
  gapKeys,
});

const outcome = (inverse: Step[], renamed = new Map<number, number>()): StepOutcome => ({ inverse, renamed });

const idIn =
  (renamed: Map<number, number>) =>
  (n: number): number =>
    renamed.get(n) ?? n;

const renameRanges = <S extends { ranges: TranscriptTextRangeInput[] }>(step: S, renamed: Map<number, number>): S => ({
  ...step,
  ranges: step.ranges.map((r) => ({ ...r, segmentId: idIn(renamed)(r.segmentId) })),
});

const renameKeys = <S extends { keys: string[] }>(step: S, renamed: Map<number, number>): S => ({
  ...step,
  keys: step.keys.map((k) => k.replace(/\d+/g, (id) => String(renamed.get(Number(id)) ?? id))),
});

type RangeCommand = StepCommands['markTranscriptTextRangesDeleted'];

// A range step runs the command of its kind of mark; it answers with the whole record.
const runRanges =
  (commandOf: (c: StepCommands) => Record<MarkKind, RangeCommand>) =>
  async (step: StepOf<'mark'> | StepOf<'unmark'>, state: DocState, { file, commands }: StepContext): Promise<DocState> =>
    withRecord(state, await commandOf(commands)[step.mark](file.workspaceId, file.mediaFilePath, step.ranges));

// The ranges of `step` placed into (or taken out of) the stored marks of their segments.
function predictRanges(step: StepOf<'mark'> | StepOf<'unmark'>, state: DocState): DocState {
  const bySegment = new Map<number, TranscriptTextRangeInput[]>();
  for (const r of step.ranges) bySegment.set(r.segmentId, [...(bySegment.get(r.segmentId) ?? []), r]);
  let tempId = -1;
  const segments = state.record.segments.map((segment) => {
    const ranges = bySegment.get(segment.id);
    if (!ranges) return segment;
    const current = rangesOf(segment, step.mark);
    const next =
      step.kind === 'mark'
        ? [
            ...current.filter((c) => !ranges.some((r) => sameSpot(r, c))),
            ...ranges.map((r) => ({ ...asInput(r), id: tempId--, removalType: step.mark === 'deleted' ? 'manual' : null })),
          ].sort((a, b) => a.startOffset - b.startOffset || a.endOffset - b.endOffset)
        : current.filter((c) => !ranges.some((r) => sameSpot(r, c)));
    return step.mark === 'deleted' ? { ...segment, deletedRanges: next } : { ...segment, highlightedRanges: next };
  });
  return { ...state, record: { ...state.record, segments } };
}

// A speaker step's inverse: every segment whose speaker changed gets its former one back.
function speakerInverse(before: DocState, after: DocState): StepOutcome {
  const inverse: Step[] = [];
  for (const was of before.record.segments) {
    const now = segmentById(after.record, was.id);
    if (now && now.speakerId !== was.speakerId) inverse.push({ kind: 'assignSpeaker', segmentId: was.id, speakerName: was.speakerName ?? '' });
  }
  return outcome(inverse);
}

const predictSpeaker = (step: StepOf<'assignSpeaker'> | StepOf<'assignSpeakerFromSegment'>, state: DocState): DocState | null => {
  // From a segment on, the back end decides which later segments follow.
  if (step.kind === 'assignSpeakerFromSegment') return null;
  const name = step.speakerName.trim();
  const segments = state.record.segments.map((s) => (s.id === step.segmentId ? { ...s, speakerName: name === '' ? null : name } : s));
  return { ...state, record: { ...state.record, segments } };
};

type SpeakerCommand = StepCommands['assignTranscriptSegmentSpeaker'];

// The two speaker steps differ in their command only: this segment, or it and the later segments
// of its speaker.
const speakerKind = <S extends StepOf<'assignSpeaker'> | StepOf<'assignSpeakerFromSegment'>>(commandOf: (c: StepCommands) => SpeakerCommand): StepKind<S> => ({
  run: async (step, state, { file, commands }) =>
    withRecord(state, await commandOf(commands)(file.workspaceId, file.mediaFilePath, step.segmentId, step.speakerName)),
  predict: predictSpeaker,
  inverse: (_step, before, after) => speakerInverse(before, after),
  rename: (step, renamed) => ({ ...step, segmentId: idIn(renamed)(step.segmentId) }),
});

export const stepKinds: { [K in Step['kind']]: StepKind<StepOf<K>> } = {
  mark: {
    run: runRanges((c) => ({ deleted: c.markTranscriptTextRangesDeleted, highlighted: c.markTranscriptTextRangesHighlighted })),
    predict: predictRanges,
    inverse: (step, before) => {
      const added = step.ranges.filter((r) => {
        const segment = segmentById(before.record, r.segmentId);
        return !segment || !rangesOf(segment, step.mark).some((c) => sameSpot(c, r));
      });
      return outcome(added.length > 0 ? [{ kind: 'unmark', mark: step.mark, ranges: added.map(asInput) }] : []);
    },
    rename: renameRanges,
  },
  unmark: {
    run: runRanges((c) => ({ deleted: c.unmarkTranscriptTextRangesDeleted, highlighted: c.unmarkTranscriptTextRangesHighlighted })),
    predict: predictRanges,
    inverse: (step, before) => {
      const removed: TranscriptTextRangeInput[] = [];
      for (const r of step.ranges) {
        const segment = segmentById(before.record, r.segmentId);
        const stored = segment && rangesOf(segment, step.mark).find((c) => sameSpot(c, r));
        if (stored) removed.push(asInput(stored));
      }
      return outcome(removed.length > 0 ? [{ kind: 'mark', mark: step.mark, ranges: removed }] : []);
    },
    rename: renameRanges,
  },
  markGaps: {
    run: async (step, state, { file, commands: c }) => ({
      ...state,
      gapKeys: await c.markTranscriptGapsDeleted(file.workspaceId, file.mediaFilePath, step.keys),
    }),
    predict: (step, state) => ({ ...state, gapKeys: [...state.gapKeys, ...step.keys.filter((k) => !state.gapKeys.includes(k))] }),
    inverse: (step, before, after) => {
      const added = step.keys.filter((k) => !before.gapKeys.includes(k) && after.gapKeys.includes(k));
      return outcome(added.length > 0 ? [{ kind: 'unmarkGaps', keys: added }] : []);
    },
    rename: renameKeys,
  },
  unmarkGaps: {
    run: async (step, state, { file, commands: c }) => ({
      ...state,
      gapKeys: await c.unmarkTranscriptGapsDeleted(file.workspaceId, file.mediaFilePath, step.keys),
    }),
    predict: (step, state) => ({ ...state, gapKeys: state.gapKeys.filter((k) => !step.keys.includes(k)) }),
    inverse: (step, before, after) => {
      const removed = step.keys.filter((k) => before.gapKeys.includes(k) && !after.gapKeys.includes(k));
      return outcome(removed.length > 0 ? [{ kind: 'markGaps', keys: removed }] : []);
    },
    rename: renameKeys,
  },
  split: {
    run: async (step, state, { file: { workspaceId: ws, mediaFilePath: path }, commands: c }) => {
      let record = await c.splitTranscriptSegmentAtWord(ws, path, step.wordId);
      const at = segmentHoldingWord(record, step.wordId);
      const left = record.segments[at];
      const right = record.segments[at + 1];
      if (left && right && step.rightSpeaker !== undefined && (right.speakerName ?? '') !== step.rightSpeaker) {
        record = await c.assignTranscriptSegmentSpeaker(ws, path, right.id, step.rightSpeaker);
      }
      let gapKeys = await c.getTranscriptDeletedGapKeys(ws, path);
      if (left && right && step.gapDeleted) gapKeys = await c.markTranscriptGapsDeleted(ws, path, [`${left.id}-${right.id}`]);
      return withRecord(state, record, gapKeys);
    },
    predict: () => null,
    inverse: (step, _before, after) => {
      const at = segmentHoldingWord(after.record, step.wordId);
      const left = after.record.segments[at];
      const right = after.record.segments[at + 1];
      if (!left || !right) return outcome([]);
      const renamed = new Map<number, number>();
      if (step.formerRightId !== undefined) renamed.set(step.formerRightId, right.id);
      return outcome([{ kind: 'merge', leftSegmentId: left.id, rightSegmentId: right.id }], renamed);
    },
    rename: (step, renamed) => (step.formerRightId === undefined ? step : { ...step, formerRightId: idIn(renamed)(step.formerRightId) }),
  },
  merge: {
    run: async (step, state, { file: { workspaceId: ws, mediaFilePath: path }, commands: c }) => {
      const record = await c.mergeTranscriptSegments(ws, path, step.leftSegmentId, step.rightSegmentId);
      return withRecord(state, record, await c.getTranscriptDeletedGapKeys(ws, path));
    },
    predict: () => null,
    inverse: (step, before) => {
      const left = segmentById(before.record, step.leftSegmentId);
      const right = segmentById(before.record, step.rightSegmentId);
      const lastWord = left?.words?.[left.words.length - 1];
      if (!left || !right || !lastWord) return outcome([]);
      return outcome([
        {
          kind: 'split',
          wordId: lastWord.id,
          formerRightId: right.id,
          rightSpeaker: right.speakerName ?? '',
          gapDeleted: before.gapKeys.includes(`${left.id}-${right.id}`),
        },
      ]);
    },
    rename: (step, renamed) => ({ ...step, leftSegmentId: idIn(renamed)(step.leftSegmentId), rightSegmentId: idIn(renamed)(step.rightSegmentId) }),
  },
  assignSpeaker: speakerKind<StepOf<'assignSpeaker'>>((c) => c.assignTranscriptSegmentSpeaker),
  assignSpeakerFromSegment: speakerKind<StepOf<'assignSpeakerFromSegment'>>((c) => c.assignTranscriptSpeakerFromSegment),
};

// The entry of a step's own kind. TypeScript cannot follow that `stepKinds[step.kind]` belongs to
// `step`'s member of the union, so the one widening cast is here; the table itself is checked.
const kindOf = (step: Step): StepKind<Step> => stepKinds[step.kind] as unknown as StepKind<Step>;

export const runStep = (step: Step, state: DocState, context: StepContext): Promise<DocState> => kindOf(step).run(step, state, context);

export const predict = (state: DocState, step: Step): DocState | null => kindOf(step).predict(step, state);

export const inverseOf = (step: Step, before: DocState, after: DocState): StepOutcome => kindOf(step).inverse(step, before, after);

export function renameSegments(steps: Step[], renamed: Map<number, number>): Step[] {
  return renamed.size === 0 ? steps : steps.map((s) => kindOf(s).rename(s, renamed));
}
