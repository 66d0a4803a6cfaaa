// Where the cut lies on the media's timeline: the deleted words and gaps as sorted, disjoint time
// spans. "Play the edit" jumps over them, the waveform shades them, and the transcript's timeline
// region times (what the back end keeps for exports) are these spans and the highlighted ones.
//
// A word counts as deleted when its own span is wholly marked. The silence between two words goes
// with them: when the white space between them is marked, or, where they touch, when both are
// deleted. The time from a segment's start to its first word goes with that word, the time after
// its last word with the last word. A gap between segments goes when its key is deleted.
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

function markedSpans(layout: SegmentLayout, mark: 'deletedRanges' | 'highlightedRanges', into: TimeSpan[]): void {
  const union = unionOf(layout.segment[mark]);
  if (union.length === 0) return;
  const words = layout.words;
  const marked = words.map((w) => covers(union, w.start, w.end));
  words.forEach((w, i) => {
    if (!marked[i]) return;
    into.push({
      startMs: i === 0 ? Math.min(layout.segment.startMs, w.startMs) : w.startMs,
      endMs: i === words.length - 1 ? Math.max(layout.segment.endMs, w.endMs) : w.endMs,
    });
    const next = words[i + 1];
    if (next && marked[i + 1] && next.start <= w.end) into.push({ startMs: w.endMs, endMs: next.startMs });
  });
  words.forEach((w, i) => {
    const next = words[i + 1];
    if (next && next.start > w.end && covers(union, w.end, next.start)) into.push({ startMs: w.endMs, endMs: next.startMs });
  });
}

export function deletedSpans(doc: TranscriptDoc, gapKeys: readonly string[]): TimeSpan[] {
  const spans: TimeSpan[] = [];
  const keys = new Set(gapKeys);
  doc.layouts.forEach((layout, i) => {
    const previous = i > 0 ? doc.layouts[i - 1]!.segment : null;
    if (keys.has(gapKeyBefore(layout.segment, previous))) {
      spans.push({ startMs: previous ? previous.endMs : 0, endMs: layout.segment.startMs });
    }
    markedSpans(layout, 'deletedRanges', spans);
  });
  return joined(spans);
}

export function highlightedSpans(doc: TranscriptDoc): TimeSpan[] {
  const spans: TimeSpan[] = [];
  for (const layout of doc.layouts) markedSpans(layout, 'highlightedRanges', spans);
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
