// Where the cut lies on the media's timeline: the deleted words and gaps as sorted, disjoint time
// spans. "Play the edit" jumps over them, the waveform shades them, and the transcript's timeline
// region times (what the back end keeps for exports) are these spans and the highlighted ones.
//
// A word counts as deleted when its own span is wholly marked. The silence between two words goes
// with them when the white space between them is marked, and when both are marked with nothing the
// transcript shows between them (they touch, or the silence is too short for a gap chip): marked one
// by one, neighbouring words would otherwise keep a frame or two of the silence between them. A gap
// chip the transcript shows stays until it is marked itself. The time from a segment's start to its
// first word goes with that word, the time after its last word with the last word. A gap between
// segments goes when its key is deleted, or, when no chip shows it, with the words on both sides.
import type { TranscriptTimelineRegionTime } from './records';
import { covers, unionOf } from './textRanges';
import { gapKeyBefore, type SegmentLayout, type TranscriptDoc } from './transcriptDoc';

export interface TimeSpan {
  startMs: number;
  endMs: number;
}

function joined(spans: TimeSpan[]): TimeSpan[] {
  spans.sort((a, b) => a.startMs - b.startMs || a.endMs - b.endMs);
  const out: TimeSpan[] = [];
  for (const s of spans) {
    if (s.endMs <= s.startMs) continue;
    const last = out[out.length - 1];
    if (last && s.startMs <= last.endMs) last.endMs = Math.max(last.endMs, s.endMs);
    else out.push({ ...s });
  }
  return out;
}

type Mark = 'deletedRanges' | 'highlightedRanges';

// Which words of a segment are wholly marked.
function markedWords(layout: SegmentLayout, union: ReturnType<typeof unionOf>): boolean[] {
  return layout.words.map((w) => union.length > 0 && covers(union, w.start, w.end));
}

// The words followed by a gap chip, by their place among the segment's words.
function wordsBeforeChips(layout: SegmentLayout): Set<number> {
  const before = new Set<number>();
  let word = -1;
  for (const token of layout.tokens) {
    if (token.kind === 'word') word++;
    else if (word >= 0) before.add(word);
  }
  return before;
}

// What one segment's marks of a kind take: its spans, and whether its first and its last word are
// marked (for the time between two segments).
interface MarkedParts {
  spans: readonly TimeSpan[];
  first: boolean;
  last: boolean;
}

function markedParts(layout: SegmentLayout, mark: Mark): MarkedParts {
  const union = unionOf(layout.segment[mark]);
  if (union.length === 0) return { spans: [], first: false, last: false };
  const words = layout.words;
  const marked = markedWords(layout, union);
  const chips = wordsBeforeChips(layout);
  const spans: TimeSpan[] = [];
  words.forEach((w, i) => {
    if (!marked[i]) return;
    spans.push({
      startMs: i === 0 ? Math.min(layout.segment.startMs, w.startMs) : w.startMs,
      endMs: i === words.length - 1 ? Math.max(layout.segment.endMs, w.endMs) : w.endMs,
    });
    const next = words[i + 1];
    if (next && marked[i + 1] && (next.start <= w.end || !chips.has(i))) spans.push({ startMs: w.endMs, endMs: next.startMs });
  });
  words.forEach((w, i) => {
    const next = words[i + 1];
    if (next && next.start > w.end && covers(union, w.end, next.start)) spans.push({ startMs: w.endMs, endMs: next.startMs });
  });
  return { spans, first: marked[0] ?? false, last: marked[marked.length - 1] ?? false };
}

// A layout is never changed (a changed segment is laid out anew, transcriptDoc.ts), so what its marks
// take is worked out once per layout: after an edit only the segments it changed are read again,
// not the whole transcript, which the editor asks for on every keystroke.
const partsCache: Record<Mark, WeakMap<SegmentLayout, MarkedParts>> = { deletedRanges: new WeakMap(), highlightedRanges: new WeakMap() };

function partsOf(layout: SegmentLayout, mark: Mark): MarkedParts {
  let parts = partsCache[mark].get(layout);
  if (!parts) {
    parts = markedParts(layout, mark);
    partsCache[mark].set(layout, parts);
  }
  return parts;
}

function spansOf(doc: TranscriptDoc, mark: Mark, into: TimeSpan[]): void {
  doc.layouts.forEach((layout, i) => {
    const parts = partsOf(layout, mark);
    // The time between two segments when the last word of the one and the first of the next are both
    // marked and no gap chip stands between them.
    const previous = doc.layouts[i - 1];
    if (previous && parts.first && layout.tokens[0]?.kind !== 'gap' && partsOf(previous, mark).last) {
      into.push({ startMs: previous.segment.endMs, endMs: layout.segment.startMs });
    }
    for (const s of parts.spans) into.push(s);
  });
}

export function deletedSpans(doc: TranscriptDoc, gapKeys: readonly string[]): TimeSpan[] {
  const spans: TimeSpan[] = [];
  const keys = new Set(gapKeys);
  if (keys.size > 0)
    doc.layouts.forEach((layout, i) => {
      const previous = i > 0 ? doc.layouts[i - 1]!.segment : null;
      if (keys.has(gapKeyBefore(layout.segment, previous))) {
        spans.push({ startMs: previous ? previous.endMs : 0, endMs: layout.segment.startMs });
      }
    });
  spansOf(doc, 'deletedRanges', spans);
  return joined(spans);
}

export function highlightedSpans(doc: TranscriptDoc): TimeSpan[] {
  const spans: TimeSpan[] = [];
  spansOf(doc, 'highlightedRanges', spans);
  return joined(spans);
}

// The time "play the edit" jumps to when playback stands at `timeMs`: the end of the deleted span
// that starts within `leadMs` from now or already holds the play head (and of the spans that
// follow it without kept time between), or null when nothing is to be skipped. Jumping a little
// before the span starts keeps the first moment of the deleted sound from being heard.
export function skipTarget(spans: readonly TimeSpan[], timeMs: number, leadMs: number): number | null {
  let lo = 0;
  let hi = spans.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (spans[mid]!.endMs <= timeMs) lo = mid + 1;
    else hi = mid;
  }
  const hit = spans[lo];
  if (!hit || hit.startMs - leadMs > timeMs) return null;
  let target = hit.endMs;
  for (let next = spans[lo + 1], i = lo + 1; next && next.startMs - leadMs <= target; next = spans[++i]) target = next.endMs;
  return target;
}

// The region times to store for the transcript: one region per deleted and per highlighted span,
// named by its type and its times.
export function timelineRegions(doc: TranscriptDoc, gapKeys: readonly string[]): TranscriptTimelineRegionTime[] {
  const regions = (type: 'deleted' | 'highlighted', spans: TimeSpan[]): TranscriptTimelineRegionTime[] =>
    spans.filter((s) => s.startMs >= 0).map((s) => ({ regionType: type, regionId: `${type}-${s.startMs}-${s.endMs}`, startMs: s.startMs, endMs: s.endMs }));
  return [...regions('deleted', deletedSpans(doc, gapKeys)), ...regions('highlighted', highlightedSpans(doc))];
}

// How much of the media the spans take, in ms.
export const spansLengthMs = (spans: readonly TimeSpan[]): number => spans.reduce((sum, s) => sum + (s.endMs - s.startMs), 0);
