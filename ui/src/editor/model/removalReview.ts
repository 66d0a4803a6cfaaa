// What a smart removal run marked, as the list the user reviews: each new deleted range (a filler
// or a repeat, by the type the back end stored) and each new deleted gap (a pause), in the order
// they occur. Restoring an item unmarks exactly what the run stored for it; the stored range may be
// longer than the found one, since a repeat takes its trailing punctuation with it.
import type { DocState, Step } from './edits';
import { gapKeyBefore, type SegmentLayout, type TranscriptDoc } from './transcriptDoc';

export interface ReviewItem {
  kind: 'filler' | 'repeat' | 'pause';
  key: string; // unique within one run's list
  segmentId: number;
  text: string;
  startMs: number;
  endMs: number;
  restore: Step;
}

const spotOf = (r: { segmentId: number; startOffset: number; endOffset: number }): string => `${r.segmentId}:${r.startOffset}:${r.endOffset}`;

// The media times of a text range: from the start of the first word it reaches into to the end of
// the last one (the segment's own times where it reaches no word).
function timesOf(layout: SegmentLayout, start: number, end: number): [number, number] {
  const words = layout.words.filter((w) => w.end > start && w.start < end);
  const first = words[0];
  const last = words[words.length - 1];
  return first && last ? [first.startMs, last.endMs] : [layout.segment.startMs, layout.segment.endMs];
}

// `after` is the run's record laid out; `before` the state the run started from.
export function reviewItems(before: DocState, after: TranscriptDoc, newGapKeys: readonly string[]): ReviewItem[] {
  const had = new Set<string>();
  for (const s of before.record.segments) for (const r of s.deletedRanges) had.add(spotOf(r));
  const keys = new Set(newGapKeys);
  const items: ReviewItem[] = [];
  after.layouts.forEach((layout, i) => {
    const segment = layout.segment;
    const previous = i > 0 ? after.layouts[i - 1]!.segment : null;
    const key = gapKeyBefore(segment, previous);
    if (keys.has(key)) {
      items.push({
        kind: 'pause',
        key: `gap:${key}`,
        segmentId: segment.id,
        text: '',
        startMs: previous ? previous.endMs : 0,
        endMs: segment.startMs,
        restore: { kind: 'unmarkGaps', keys: [key] },
      });
    }
    for (const r of segment.deletedRanges) {
      if (had.has(spotOf(r))) continue;
      const [startMs, endMs] = timesOf(layout, r.startOffset, r.endOffset);
      items.push({
        kind: r.removalType === 'filler' ? 'filler' : 'repeat',
        key: `range:${spotOf(r)}`,
        segmentId: segment.id,
        text: r.text,
        startMs,
        endMs,
        restore: { kind: 'unmark', mark: 'deleted', ranges: [{ segmentId: r.segmentId, startOffset: r.startOffset, endOffset: r.endOffset, text: r.text }] },
      });
    }
  });
  return items.sort((a, b) => a.startMs - b.startMs);
}

// The whole run as one undo entry: everything it stored, unmarked.
export function undoOfRun(items: readonly ReviewItem[]): Step[] {
  const ranges = items.flatMap((i) => (i.restore.kind === 'unmark' ? i.restore.ranges : []));
  const keys = items.flatMap((i) => (i.restore.kind === 'unmarkGaps' ? i.restore.keys : []));
  const steps: Step[] = [];
  if (ranges.length > 0) steps.push({ kind: 'unmark', mark: 'deleted', ranges });
  if (keys.length > 0) steps.push({ kind: 'unmarkGaps', keys });
  return steps;
}
