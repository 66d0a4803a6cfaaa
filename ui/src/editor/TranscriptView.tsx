// The transcript, virtualised: only the segments in view (and a few around them) are on the page,
// so a two-hour transcript costs what a screenful does. The mouse selects (drag, shift+click) and a
// plain click seeks to the word; the keys are handled by the editor (see FileEditor).
//
// The spoken word is lit by touching the one element concerned each frame, not by rendering, and
// the list scrolls to it while following is on; a wheel turn by the user stops following.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, type Ref } from 'react';
import { useViewShown } from '../common/viewProps';
import type { FindMatch } from './model/find';
import { extendTo, caret, ordered, type Selection } from './model/selection';
import { gapKeyBefore, placeOf, tokenAtTime, type TranscriptDoc } from './model/transcriptDoc';
import type { MediaPlayer } from './player/mediaPlayer';
import { SegmentRow } from './SegmentRow';
import { TRANSCRIPT_PAINTED_MARK } from './editorSession';
import type { MediaClock } from '../common/timecode';

export interface TranscriptHandle {
  scrollToSegment(index: number): void;
  focus(): void;
}

export interface TranscriptViewProps {
  doc: TranscriptDoc;
  gapKeys: readonly string[];
  selection: Selection | null;
  hits: readonly FindMatch[];
  currentHit: FindMatch | null;
  player: MediaPlayer | null;
  follow: boolean;
  speakerLabel: (name: string | null) => string;
  onSelect: (selection: Selection) => void;
  onSeekToken: (token: number) => void;
  onStopFollowing: () => void;
  onSpeaker: (segmentIndex: number, anchor: HTMLElement) => void;
  label: string;
  clock: MediaClock;
  handle: Ref<TranscriptHandle>;
}

const NO_HITS: readonly FindMatch[] = [];

function tokenOf(target: EventTarget | null): number | null {
  const el = (target as HTMLElement | null)?.closest?.('[data-t]');
  return el ? Number(el.getAttribute('data-t')) : null;
}

export function TranscriptView(props: TranscriptViewProps) {
  const { doc, selection } = props;
  const scroller = useRef<HTMLDivElement>(null);
  // While another view is shown the list is out of the layout: its rows would measure nothing and its
  // scroll would be lost. The rows keep the sizes they had, and the list comes back where it was left.
  const shown = useViewShown();
  const virtualizer = useVirtualizer({
    count: doc.layouts.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 72,
    overscan: 6,
    getItemKey: (i) => doc.layouts[i]?.segment.id ?? i,
    useCachedMeasurements: !shown,
  });
  const scrolledTo = useRef(0);
  const onScroll = useCallback(() => {
    const el = scroller.current;
    if (shown && el && el.clientHeight > 0) scrolledTo.current = el.scrollTop;
  }, [shown]);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!shown || !el) return;
    if (el.scrollTop !== scrolledTo.current) el.scrollTop = scrolledTo.current;
    // The list took the hidden box's scroll of 0 for where it stands, and a box given back its scroll
    // says nothing: the list reads it again, so it draws the rows that are in view.
    el.dispatchEvent(new Event('scroll'));
  }, [shown]);

  useImperativeHandle(
    props.handle,
    () => ({
      scrollToSegment: (index) => virtualizer.scrollToIndex(index, { align: 'center' }),
      focus: () => scroller.current?.focus(),
    }),
    [virtualizer],
  );

  // Lighting the spoken word, and following it, on every report of the player (and after every
  // render, since the lit element may have been rendered anew).
  const lit = useRef<Element | null>(null);
  const live = useRef({ doc, follow: props.follow, token: null as number | null });
  live.current.doc = doc;
  live.current.follow = props.follow;
  const light = useCallback(
    (token: number | null, scroll: boolean) => {
      const el = token === null ? null : (scroller.current?.querySelector(`[data-t="${token}"]`) ?? null);
      if (lit.current !== el) {
        lit.current?.classList.remove('active');
        el?.classList.add('active');
        lit.current = el;
      }
      if (!scroll || !live.current.follow || token === null) return;
      const place = placeOf(live.current.doc, token);
      const box = scroller.current?.getBoundingClientRect();
      const at = el?.getBoundingClientRect();
      if (place && (!el || !box || !at || at.top < box.top || at.bottom > box.bottom)) {
        virtualizer.scrollToIndex(place.segment, { align: 'center' });
      }
    },
    [virtualizer],
  );
  useEffect(() => {
    const player = props.player;
    if (!player) return;
    return player.subscribe((snapshot) => {
      const token = tokenAtTime(live.current.doc, snapshot.currentTime * 1000);
      if (token === live.current.token) return;
      live.current.token = token;
      light(token, snapshot.playing);
    });
  }, [props.player, light]);
  useEffect(() => light(live.current.token, false));

  // The transcript takes the keyboard when it first shows (unless the user is typing elsewhere), and
  // the first paint of its rows is marked (a task queued from the frame runs after its paint).
  useEffect(() => {
    if (!document.activeElement || document.activeElement === document.body) scroller.current?.focus();
    requestAnimationFrame(() => {
      const after = new MessageChannel();
      after.port1.onmessage = () => performance.mark(TRANSCRIPT_PAINTED_MARK);
      after.port2.postMessage(null);
    });
  }, []);

  const dragging = useRef<{ anchor: number; moved: boolean; shift: boolean } | null>(null);
  const onMouseDown = useCallback(
    (e: React.MouseEvent) => {
      const t = tokenOf(e.target);
      if (t === null || e.button !== 0) return;
      e.preventDefault();
      scroller.current?.focus();
      const shift = e.shiftKey && selection !== null;
      props.onSelect(shift ? extendTo(selection!, t) : caret(t));
      dragging.current = { anchor: shift ? selection!.anchor : t, moved: false, shift };
    },
    [props, selection],
  );
  const onMouseOver = useCallback(
    (e: React.MouseEvent) => {
      const drag = dragging.current;
      const t = tokenOf(e.target);
      if (!drag || t === null || (e.buttons & 1) === 0) return;
      if (t !== drag.anchor) drag.moved = true;
      props.onSelect({ anchor: drag.anchor, focus: t });
    },
    [props],
  );
  const onMouseUp = useCallback(
    (e: React.MouseEvent) => {
      const drag = dragging.current;
      dragging.current = null;
      const t = tokenOf(e.target);
      if (drag && !drag.moved && !drag.shift && t !== null) props.onSeekToken(t);
    },
    [props],
  );

  const [lo, hi] = selection ? ordered(selection) : [-1, -2];
  const gapKeys = new Set(props.gapKeys);
  const items = virtualizer.getVirtualItems();
  return (
    <div
      ref={scroller}
      className="transcript"
      tabIndex={0}
      role="textbox"
      aria-readonly="true"
      aria-multiline="true"
      aria-label={props.label}
      onMouseDown={onMouseDown}
      onMouseOver={onMouseOver}
      onMouseUp={onMouseUp}
      onScroll={onScroll}
      onWheel={props.follow ? props.onStopFollowing : undefined}
    >
      <div className="transcript-body" style={{ height: virtualizer.getTotalSize() }}>
        <div className="transcript-rows" style={{ transform: `translateY(${items[0]?.start ?? 0}px)` }}>
          {items.map((item) => {
            const layout = doc.layouts[item.index]!;
            const first = doc.firstToken[item.index]!;
            const last = first + layout.tokens.length - 1;
            const previous = doc.layouts[item.index - 1]?.segment ?? null;
            const hits = props.hits.length > 0 ? props.hits.filter((h) => h.segment === item.index) : NO_HITS;
            return (
              <div key={item.key} data-index={item.index} ref={virtualizer.measureElement}>
                <SegmentRow
                  layout={layout}
                  index={item.index}
                  first={first}
                  selected={hi >= first && lo <= last ? [Math.max(lo, first), Math.min(hi, last)] : null}
                  leadingGapDeleted={gapKeys.has(gapKeyBefore(layout.segment, previous))}
                  hits={hits.length > 0 ? hits : NO_HITS}
                  currentHit={props.currentHit?.segment === item.index ? props.currentHit : null}
                  speakerLabel={props.speakerLabel(layout.segment.speakerName)}
                  onSpeaker={props.onSpeaker}
                  clock={props.clock}
                />
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
