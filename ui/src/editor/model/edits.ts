// Edits as the back end's commands. An edit is a list of steps, each one command; what each kind of
// step runs, predicts and inverts is its entry in stepKinds.ts. Undoing runs the inverses in reverse
// order, and undoing an undo is derived the same way, so redo needs no record of its own.
//
// Marking never stores a range over one already stored: the new range is cut down to what is not
// yet marked, so unmarking the pieces undoes it exactly. Restoring part of a stored mark removes the
// mark and marks again the parts outside the selection. A mark removed and marked again by an undo
// is a manual one: the back end marks every range it is sent as manual.
import type { StoredTranscriptRecord, StoredTranscriptSegment, TranscriptTextRangeInput, TranscriptTextRangeRecord } from './records';
import { subtract, unionOf } from './textRanges';
import type { SelectionTargets } from './selection';

export interface DocState {
  record: StoredTranscriptRecord;
  gapKeys: string[];
}

export type MarkKind = 'deleted' | 'highlighted';

export type Step =
  | { kind: 'mark'; mark: MarkKind; ranges: TranscriptTextRangeInput[] }
  | { kind: 'unmark'; mark: MarkKind; ranges: TranscriptTextRangeInput[] }
  | { kind: 'markGaps'; keys: string[] }
  | { kind: 'unmarkGaps'; keys: string[] }
  // `formerRightId`: the id the right part had before an earlier merge (known when the split undoes
  // one), so that steps naming that id can be pointed at the new segment. `rightSpeaker` and
  // `gapDeleted` restore what the merge took from the right part.
  | { kind: 'split'; wordId: number; formerRightId?: number; rightSpeaker?: string; gapDeleted?: boolean }
  | { kind: 'merge'; leftSegmentId: number; rightSegmentId: number }
  | { kind: 'assignSpeaker'; segmentId: number; speakerName: string }
  | { kind: 'assignSpeakerFromSegment'; segmentId: number; speakerName: string };

export const rangesOf = (segment: StoredTranscriptSegment, mark: MarkKind): TranscriptTextRangeRecord[] =>
  mark === 'deleted' ? segment.deletedRanges : segment.highlightedRanges;

export const asInput = (r: TranscriptTextRangeInput): TranscriptTextRangeInput => ({
  segmentId: r.segmentId,
  startOffset: r.startOffset,
  endOffset: r.endOffset,
  text: r.text,
});

export const sameSpot = (a: TranscriptTextRangeInput, b: TranscriptTextRangeInput): boolean =>
  a.segmentId === b.segmentId && a.startOffset === b.startOffset && a.endOffset === b.endOffset;

export function segmentById(record: StoredTranscriptRecord, id: number): StoredTranscriptSegment | undefined {
  return record.segments.find((s) => s.id === id);
}

// The index of the segment holding the stored word `wordId`, or -1.
export function segmentHoldingWord(record: StoredTranscriptRecord, wordId: number): number {
  return record.segments.findIndex((s) => (s.words ?? []).some((w) => w.id === wordId));
}

// The steps that mark the selection: the parts of each range not yet marked, and the gaps not yet
// deleted (gaps only for deletion).
export function markSteps(state: DocState, targets: SelectionTargets, mark: MarkKind): Step[] {
  const ranges: TranscriptTextRangeInput[] = [];
  for (const r of targets.ranges) {
    const segment = segmentById(state.record, r.segmentId);
    if (!segment) continue;
    for (const piece of subtract(r.startOffset, r.endOffset, unionOf(rangesOf(segment, mark)))) {
      ranges.push({ segmentId: r.segmentId, startOffset: piece.start, endOffset: piece.end, text: segment.text.slice(piece.start, piece.end) });
    }
  }
  const steps: Step[] = [];
  if (ranges.length > 0) steps.push({ kind: 'mark', mark, ranges });
  if (mark === 'deleted') {
    const keys = targets.gapKeys.filter((k) => !state.gapKeys.includes(k));
    if (keys.length > 0) steps.push({ kind: 'markGaps', keys });
  }
  return steps;
}

// The steps that clear the selection's marks: every stored mark it touches goes, and the parts of
// those marks outside the selection are marked again.
export function unmarkSteps(state: DocState, targets: SelectionTargets, mark: MarkKind): Step[] {
  const removed: TranscriptTextRangeInput[] = [];
  const kept: TranscriptTextRangeInput[] = [];
  for (const r of targets.ranges) {
    const segment = segmentById(state.record, r.segmentId);
    if (!segment) continue;
    const cut = [{ start: r.startOffset, end: r.endOffset }];
    for (const stored of rangesOf(segment, mark)) {
      if (stored.endOffset <= r.startOffset || stored.startOffset >= r.endOffset) continue;
      if (removed.some((x) => sameSpot(x, stored))) continue;
      removed.push(asInput(stored));
      for (const piece of subtract(stored.startOffset, stored.endOffset, cut)) {
        kept.push({ segmentId: segment.id, startOffset: piece.start, endOffset: piece.end, text: segment.text.slice(piece.start, piece.end) });
      }
    }
  }
  const steps: Step[] = [];
  if (removed.length > 0) steps.push({ kind: 'unmark', mark, ranges: removed });
  if (kept.length > 0) steps.push({ kind: 'mark', mark, ranges: kept });
  if (mark === 'deleted') {
    const keys = targets.gapKeys.filter((k) => state.gapKeys.includes(k));
    if (keys.length > 0) steps.push({ kind: 'unmarkGaps', keys });
  }
  return steps;
}

// Merging is offered only where it can be undone: the split that undoes it needs a word on each side.
export function canMerge(left: StoredTranscriptSegment, right: StoredTranscriptSegment): boolean {
  return (left.words?.length ?? 0) > 0 && (right.words?.length ?? 0) > 0 && right.segmentIndex === left.segmentIndex + 1;
}
