// A separator between two of the editor's panes, as a window splitter: drag it with the pointer, or
// focus it and move it with the arrow keys (Shift for bigger steps, Home and End for the smallest and
// largest size). Its value is the size of the pane it resizes, in pixels; the size is stored when the
// drag or the key press ends.
import { useRef, useSyncExternalStore } from 'react';
import { PANE_LIMITS, type Pane, type PaneLayout } from './paneLayout';

const STEP = 16;
const BIG_STEP = 64;

export interface PaneSeparatorProps {
  layout: PaneLayout;
  pane: Pane;
  // 'vertical': a bar between panes side by side; 'horizontal': between panes one above the other.
  orientation: 'vertical' | 'horizontal';
  // Where the resized pane lies: before the separator (left or above) or after it.
  paneIs: 'before' | 'after';
  label: string;
  controls: string; // the resized pane's element id
}

export function PaneSeparator({ layout, pane, orientation, paneIs, label, controls }: PaneSeparatorProps) {
  const size = useSyncExternalStore(layout.subscribe, () => layout.size(pane));
  const drag = useRef<{ from: number; size: number } | null>(null);
  const along = (e: { clientX: number; clientY: number }) => (orientation === 'vertical' ? e.clientX : e.clientY);
  // Moving the separator forward (right or down) grows a pane before it and shrinks one after it.
  const moved = (start: number, by: number) => (paneIs === 'before' ? start + by : start - by);
  const limits = PANE_LIMITS[pane];

  const onKeyDown = (e: React.KeyboardEvent) => {
    const step = e.shiftKey ? BIG_STEP : STEP;
    const back = orientation === 'vertical' ? 'ArrowLeft' : 'ArrowUp';
    const forth = orientation === 'vertical' ? 'ArrowRight' : 'ArrowDown';
    let next: number | null = null;
    if (e.key === back) next = moved(size, -step);
    else if (e.key === forth) next = moved(size, step);
    else if (e.key === 'Home') next = limits.min;
    else if (e.key === 'End') next = limits.max;
    if (next === null) return;
    // The editor's own keys (arrows move the selection) are not for the separator's.
    e.preventDefault();
    e.stopPropagation();
    layout.set(pane, next);
  };

  return (
    <div
      role="separator"
      tabIndex={0}
      aria-orientation={orientation}
      aria-label={label}
      aria-controls={controls}
      aria-valuenow={size}
      aria-valuemin={limits.min}
      aria-valuemax={limits.max}
      className={`pane-separator ${orientation}`}
      onKeyDown={onKeyDown}
      onKeyUp={() => void layout.store()}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.currentTarget.setPointerCapture(e.pointerId);
        drag.current = { from: along(e), size };
        e.preventDefault();
      }}
      onPointerMove={(e) => {
        if (drag.current) layout.set(pane, moved(drag.current.size, along(e) - drag.current.from));
      }}
      onPointerUp={(e) => {
        if (!drag.current) return;
        drag.current = null;
        e.currentTarget.releasePointerCapture(e.pointerId);
        void layout.store();
      }}
      onLostPointerCapture={() => {
        if (drag.current) {
          drag.current = null;
          void layout.store();
        }
      }}
    />
  );
}
