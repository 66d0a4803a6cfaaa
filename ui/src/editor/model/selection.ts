// The selection: an anchor token and a focus token (global numbers, both inclusive), as a mouse
// drag, a shift+click or shift+arrow keys leave it; and what a selection names in the back end's
// terms: per segment one text range (UTF-16 offsets from the first selected token's start to the
// last one's end) and the keys of the gaps it takes in.
//
// A selection that runs from one segment into the next takes the silence between them too, long or
// short, so deleting across a boundary leaves no stray pause. A long silence between two words of a
// segment is the white space between them; where the words touch (Chinese has no space) there is
// nothing to mark on its own, and the selection reports it as left out.
import type { TimeSpanMs } from '../../common/openExport';
import type { TranscriptTextRangeInput } from './records';
import { gapKeyBefore, placeOf, tokenCount, type TranscriptDoc } from './transcriptDoc';

export interface Selection {
  anchor: number;
  focus: number;
}

export const caret = (index: number): Selection => ({ anchor: index, focus: index });

export function ordered(sel: Selection): [number, number] {
  return sel.anchor <= sel.focus ? [sel.anchor, sel.focus] : [sel.focus, sel.anchor];
}

/** The stretch of the media a selection covers: its first token's start to its last token's end. */
export function selectedSpan(doc: TranscriptDoc, sel: Selection): TimeSpanMs | null {
  const [first, last] = ordered(sel);
  const from = placeOf(doc, first);
  const to = placeOf(doc, last);
  return from && to && to.token.endMs > from.token.startMs ? { startMs: from.token.startMs, endMs: to.token.endMs } : null;
}

// Shift+click and a drag move the focus; the anchor stays.
export const extendTo = (sel: Selection, index: number): Selection => ({ anchor: sel.anchor, focus: index });

// An arrow key: one token left or right, the selection collapsing onto it, or (with shift) growing
// or shrinking from the anchor.
export function step(doc: TranscriptDoc, sel: Selection, delta: number, extend: boolean): Selection {
  const total = tokenCount(doc);
  if (total === 0) return sel;
  const focus = Math.max(0, Math.min(total - 1, sel.focus + delta));
  return extend ? { anchor: sel.anchor, focus } : caret(focus);
}

export interface SelectionTargets {
  ranges: TranscriptTextRangeInput[];
  gapKeys: string[];
  // Long silences inside a segment that were selected on their own but have no text to mark.
  leftOut: number;
}

export function targetsOf(doc: TranscriptDoc, sel: Selection): SelectionTargets {
  const out: SelectionTargets = { ranges: [], gapKeys: [], leftOut: 0 };
  const [lo, hi] = ordered(sel);
  const first = placeOf(doc, lo);
  const last = placeOf(doc, hi);
  if (!first || !last) return out;
  for (let s = first.segment; s <= last.segment; s++) {
    const layout = doc.layouts[s]!;
    const segment = layout.segment;
    if (s > first.segment) out.gapKeys.push(gapKeyBefore(segment, doc.layouts[s - 1]!.segment));
    const from = s === first.segment ? first.local : 0;
    const to = s === last.segment ? last.local : layout.tokens.length - 1;
    let start = Infinity;
    let end = -Infinity;
    const touching: number[] = [];
    for (let i = from; i <= to; i++) {
      const t = layout.tokens[i]!;
      if (t.kind === 'gap' && t.gapKey !== null) {
        if (!out.gapKeys.includes(t.gapKey)) out.gapKeys.push(t.gapKey);
        continue;
      }
      if (t.end <= t.start) {
        touching.push(t.start);
        continue;
      }
      start = Math.min(start, t.start);
      end = Math.max(end, t.end);
    }
    out.leftOut += touching.filter((at) => !(start < at && at < end)).length;
    if (end > start) out.ranges.push({ segmentId: segment.id, startOffset: start, endOffset: end, text: segment.text.slice(start, end) });
  }
  return out;
}
