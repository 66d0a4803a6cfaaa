// One segment of the transcript: its speaker, its time and its words. Deleted text stays in place,
// struck through (what smart removal marked, a filler or a repeat, differently from the user's own
// deletions); highlighted text is marked; a long silence shows as a chip with its length. Every
// word and gap is an element numbered with its token number (data-t), which is how the transcript
// finds what the mouse is on. A row renders again only when its segment, its part of the selection
// or its find hits change.
import { memo, type ReactNode } from 'react';
import { covers, runsOf, unionOf, type Run } from './model/textRanges';
import type { FindMatch } from './model/find';
import type { SegmentLayout } from './model/transcriptDoc';
import { formatSpan, formatTime, type MediaClock } from '../common/timecode';

export interface SegmentRowProps {
  layout: SegmentLayout;
  index: number;
  first: number; // token number of the row's first token
  selected: readonly [number, number] | null; // the selection's token numbers inside this row
  leadingGapDeleted: boolean;
  hits: readonly FindMatch[];
  currentHit: FindMatch | null;
  speakerLabel: string;
  onSpeaker: (index: number, anchor: HTMLElement) => void;
  clock: MediaClock;
}

const inside = (sel: readonly [number, number] | null, t: number): boolean => sel !== null && t >= sel[0] && t <= sel[1];

function gapChip(key: string, t: number, ms: number, deleted: boolean, selected: boolean, clock: MediaClock): ReactNode {
  return (
    <span key={key} data-t={t} className={`tok gap${deleted ? ' deleted' : ''}${selected ? ' sel' : ''}`} role="button" tabIndex={-1}>
      {formatTime(ms / 1000, clock)}
    </span>
  );
}

export const SegmentRow = memo(function SegmentRow(props: SegmentRowProps) {
  const { layout, first, selected, hits, currentHit } = props;
  const segment = layout.segment;
  const text = segment.text;
  const deleted = unionOf(segment.deletedRanges);
  const smart = unionOf(segment.deletedRanges.filter((r) => r.removalType != null && r.removalType !== 'manual'));
  const deletedClass = (r: Run) => (r.deleted ? (covers(smart, r.start, r.end) ? 'deleted smart' : 'deleted') : '');
  const highlighted = unionOf(segment.highlightedRanges);
  const parts: ReactNode[] = [];
  let cursor = 0;
  const plain = (from: number, to: number, key: string): void => {
    if (to <= from) return;
    for (const r of runsOf(from, to, deleted, highlighted)) {
      parts.push(
        <span key={`${key}:${r.start}`} className={`sep ${deletedClass(r)}${r.highlighted ? ' highlighted' : ''}`}>
          {text.slice(r.start, r.end)}
        </span>,
      );
    }
  };
  layout.tokens.forEach((token, i) => {
    const t = first + i;
    if (token.kind === 'gap') {
      const isDeleted = token.gapKey !== null ? props.leadingGapDeleted : token.end > token.start && covers(deleted, token.start, token.end);
      if (token.gapKey === null) {
        plain(cursor, token.start, `s${i}`);
        cursor = Math.max(cursor, token.end);
      }
      parts.push(gapChip(`g${i}`, t, token.endMs - token.startMs, isDeleted, inside(selected, t), props.clock));
      return;
    }
    plain(cursor, token.start, `s${i}`);
    cursor = token.end;
    const hit = hits.some((h) => h.start < token.end && h.end > token.start);
    const current = currentHit !== null && currentHit.start < token.end && currentHit.end > token.start;
    const cls = `tok word${inside(selected, t) ? ' sel' : ''}${hit ? ' hit' : ''}${current ? ' current-hit' : ''}${token.timed ? '' : ' untimed'}`;
    parts.push(
      <span key={`w${i}`} data-t={t} className={cls}>
        {runsOf(token.start, token.end, deleted, highlighted).map((r) => (
          <span key={r.start} className={`${deletedClass(r)}${r.highlighted ? ' highlighted' : ''}`}>
            {text.slice(r.start, r.end)}
          </span>
        ))}
      </span>,
    );
  });
  plain(cursor, text.length, 'tail');
  return (
    <div className="segment" data-index={props.index}>
      <div className="segment-head">
        <button type="button" className="quiet speaker" onClick={(e) => props.onSpeaker(props.index, e.currentTarget)}>
          {props.speakerLabel}
        </button>
        <span className="muted segment-time">{formatSpan(segment.startMs / 1000, segment.endMs / 1000, props.clock)}</span>
      </div>
      <p className="segment-text">{parts}</p>
    </div>
  );
});
