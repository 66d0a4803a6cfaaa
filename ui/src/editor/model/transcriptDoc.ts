// The transcript as the editor lays it out: every segment becomes a row of tokens, each word one
// token and each long silence one gap token, numbered across the whole transcript so a selection
// is a pair of token numbers whatever segments it crosses.
//
// Word offsets come from the words themselves: the back end hands the words back realigned so that
// their texts joined reproduce the segment text, so a word's place is the sum of the lengths before
// it (a word that does not sit there is searched for further on). A segment without stored words is
// cut into words by the platform's word segmenter (Chinese included) and its words get times spread
// evenly over the segment, marked untimed. A word's own span leaves out the white space around it;
// punctuation stays with the word it follows.
//
// Gaps: the silence before the first segment and between two segments is the back end's gap (it has
// a key, "start-<id>" or "<id>-<next id>"); a long silence between two words of one segment is the
// white space between them. Either becomes a token when it lasts at least the pause threshold.
//
// Layouts are kept per segment object, so a new record that reuses unchanged segment objects (see
// reconcileRecord) lays out only the rows that changed.
import { REMOVE_WORDS } from '@generated/remove-words';
import type { StoredTranscriptRecord, StoredTranscriptSegment, StoredTranscriptWord } from './records';

// The shortest silence, in ms, that the back end's smart removal treats as a pause when its settings
// do not say otherwise; the editor shows gaps from the same length on.
export const DEFAULT_PAUSE_THRESHOLD_MS: number = REMOVE_WORDS.defaults.pause.minDurationMs;

export interface WordToken {
  kind: 'word';
  wordId: number | null; // null for a segment without stored words
  text: string; // the word's own span of the segment text
  start: number; // UTF-16 offsets of the word's own span in the segment text
  end: number;
  startMs: number;
  endMs: number;
  timed: boolean;
}

export interface GapToken {
  kind: 'gap';
  gapKey: string | null; // the back end's key for a gap before or between segments
  start: number; // the white space between two words of a segment; both -1 for a keyed gap
  end: number;
  startMs: number;
  endMs: number;
}

export type Token = WordToken | GapToken;

export interface SegmentLayout {
  segment: StoredTranscriptSegment;
  tokens: Token[];
  words: WordToken[]; // the word tokens alone, in order
}

export interface TranscriptDoc {
  record: StoredTranscriptRecord;
  layouts: SegmentLayout[];
  firstToken: Int32Array; // global number of each segment's first token; one more entry: the total
  pauseThresholdMs: number;
}

export interface TokenPlace {
  segment: number;
  local: number;
  token: Token;
}

export const gapKeyBefore = (segment: StoredTranscriptSegment, previous: StoredTranscriptSegment | null): string =>
  previous ? `${previous.id}-${segment.id}` : `start-${segment.id}`;

const SPACE = /\s/u;

function trimmed(text: string, start: number, end: number): [number, number] {
  while (start < end && SPACE.test(text.charAt(start))) start++;
  while (end > start && SPACE.test(text.charAt(end - 1))) end--;
  return [start, end];
}

let wordSegmenter: Intl.Segmenter | null = null;

function timedWords(segment: StoredTranscriptSegment, words: StoredTranscriptWord[]): WordToken[] {
  const text = segment.text;
  const out: WordToken[] = [];
  let cursor = 0;
  for (const w of words) {
    let at = text.startsWith(w.word, cursor) ? cursor : text.indexOf(w.word, cursor);
    if (at < 0) at = cursor;
    const slotEnd = Math.min(text.length, at + w.word.length);
    cursor = slotEnd;
    const [start, end] = trimmed(text, at, slotEnd);
    if (end <= start) continue;
    out.push({ kind: 'word', wordId: w.id, text: text.slice(start, end), start, end, startMs: w.startMs, endMs: w.endMs, timed: true });
  }
  return out;
}

function segmentedWords(segment: StoredTranscriptSegment): WordToken[] {
  const text = segment.text;
  wordSegmenter ??= new Intl.Segmenter(undefined, { granularity: 'word' });
  const spans: [number, number][] = [];
  for (const piece of wordSegmenter.segment(text)) {
    const [start, end] = trimmed(text, piece.index, piece.index + piece.segment.length);
    if (end <= start) continue;
    const last = spans[spans.length - 1];
    // Punctuation joins the word before it when nothing but the punctuation lies between them.
    if (!piece.isWordLike && last && last[1] === piece.index) last[1] = end;
    else spans.push([start, end]);
  }
  const length = Math.max(1, text.length);
  const span = segment.endMs - segment.startMs;
  return spans.map(([start, end]) => ({
    kind: 'word' as const,
    wordId: null,
    text: text.slice(start, end),
    start,
    end,
    startMs: Math.round(segment.startMs + (span * start) / length),
    endMs: Math.round(segment.startMs + (span * end) / length),
    timed: false,
  }));
}

function layoutSegment(segment: StoredTranscriptSegment, previous: StoredTranscriptSegment | null, thresholdMs: number): SegmentLayout {
  const words = segment.words && segment.words.length > 0 ? timedWords(segment, segment.words) : segmentedWords(segment);
  const tokens: Token[] = [];
  const before = previous ? segment.startMs - previous.endMs : segment.startMs;
  if (before > 0 && before >= thresholdMs) {
    tokens.push({ kind: 'gap', gapKey: gapKeyBefore(segment, previous), start: -1, end: -1, startMs: previous ? previous.endMs : 0, endMs: segment.startMs });
  }
  words.forEach((w, i) => {
    const next = words[i + 1];
    tokens.push(w);
    if (next && w.timed && next.timed && next.startMs - w.endMs >= thresholdMs && next.startMs > w.endMs) {
      tokens.push({ kind: 'gap', gapKey: null, start: w.end, end: next.start, startMs: w.endMs, endMs: next.startMs });
    }
  });
  return { segment, tokens, words };
}

interface CachedLayout {
  layout: SegmentLayout;
  previous: StoredTranscriptSegment | null;
  thresholdMs: number;
}
const layoutCache = new WeakMap<StoredTranscriptSegment, CachedLayout>();

export function buildDoc(record: StoredTranscriptRecord, pauseThresholdMs = DEFAULT_PAUSE_THRESHOLD_MS): TranscriptDoc {
  const layouts: SegmentLayout[] = new Array(record.segments.length);
  const firstToken = new Int32Array(record.segments.length + 1);
  let total = 0;
  record.segments.forEach((segment, i) => {
    const previous = record.segments[i - 1] ?? null;
    let cached = layoutCache.get(segment);
    if (!cached || cached.previous !== previous || cached.thresholdMs !== pauseThresholdMs) {
      cached = { layout: layoutSegment(segment, previous, pauseThresholdMs), previous, thresholdMs: pauseThresholdMs };
      layoutCache.set(segment, cached);
    }
    layouts[i] = cached.layout;
    firstToken[i] = total;
    total += cached.layout.tokens.length;
  });
  firstToken[record.segments.length] = total;
  return { record, layouts, firstToken, pauseThresholdMs };
}

export const tokenCount = (doc: TranscriptDoc): number => doc.firstToken[doc.layouts.length]!;

// The segment holding global token `index` (clamped into the transcript), found by bisection.
export function placeOf(doc: TranscriptDoc, index: number): TokenPlace | null {
  const total = tokenCount(doc);
  if (total === 0) return null;
  const at = Math.max(0, Math.min(total - 1, index));
  let lo = 0;
  let hi = doc.layouts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (doc.firstToken[mid]! <= at) lo = mid;
    else hi = mid - 1;
  }
  const local = at - doc.firstToken[lo]!;
  return { segment: lo, local, token: doc.layouts[lo]!.tokens[local]! };
}

export const globalIndex = (doc: TranscriptDoc, segment: number, local: number): number => doc.firstToken[segment]! + local;

// The token being spoken at `timeMs`: the last word that started at or before it (so the word stays
// lit through the short silence after it), or null before the first word.
export function tokenAtTime(doc: TranscriptDoc, timeMs: number): number | null {
  let lo = 0;
  let hi = doc.layouts.length - 1;
  let seg = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const layout = doc.layouts[mid]!;
    if ((layout.tokens[0]?.startMs ?? layout.segment.startMs) <= timeMs) {
      seg = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  for (let s = seg; s >= 0; s--) {
    const tokens = doc.layouts[s]!.tokens;
    for (let i = tokens.length - 1; i >= 0; i--) {
      const t = tokens[i]!;
      if (t.startMs <= timeMs && (t.kind === 'word' || timeMs < t.endMs)) return globalIndex(doc, s, i);
    }
  }
  return null;
}

function sameWords(a: StoredTranscriptWord[] | null, b: StoredTranscriptWord[] | null): boolean {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x.id !== y.id || x.word !== y.word || x.startMs !== y.startMs || x.endMs !== y.endMs) return false;
  }
  return true;
}

function sameRanges(a: StoredTranscriptSegment['deletedRanges'], b: StoredTranscriptSegment['deletedRanges']): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (
      x.id !== y.id ||
      x.startOffset !== y.startOffset ||
      x.endOffset !== y.endOffset ||
      x.text !== y.text ||
      (x.removalType ?? null) !== (y.removalType ?? null)
    )
      return false;
  }
  return true;
}

export function sameSegment(a: StoredTranscriptSegment, b: StoredTranscriptSegment): boolean {
  return (
    a.id === b.id &&
    a.segmentIndex === b.segmentIndex &&
    a.speakerId === b.speakerId &&
    a.speakerName === b.speakerName &&
    a.startMs === b.startMs &&
    a.endMs === b.endMs &&
    a.text === b.text &&
    sameWords(a.words, b.words) &&
    sameRanges(a.deletedRanges, b.deletedRanges) &&
    sameRanges(a.highlightedRanges, b.highlightedRanges)
  );
}

// `next` with every segment that equals its namesake in `previous` replaced by that object, so the
// rows of unchanged segments keep their identity (and their layout and rendering).
export function reconcileRecord(previous: StoredTranscriptRecord | null, next: StoredTranscriptRecord): StoredTranscriptRecord {
  if (!previous) return next;
  const byId = new Map<number, StoredTranscriptSegment>();
  for (const s of previous.segments) byId.set(s.id, s);
  let reused = 0;
  const segments = next.segments.map((s) => {
    const old = byId.get(s.id);
    if (old && sameSegment(old, s)) {
      reused++;
      return old;
    }
    return s;
  });
  return reused === 0 ? next : { ...next, segments };
}
