// Where a tooltip stands beside the element it describes, so that all of it is in sight: under the
// element, starting at its left edge, moved left as far as it must to end inside the room it has (the
// window, and every box around it that clips what overflows), and over the element when there is no
// room under it. A tip wider than its room wraps to the room's width.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface TipPlace {
  x: number; // from the element's left edge
  above: boolean;
  maxWidth: number;
}

const GAP = 6; // between the element and its tip
const MARGIN = 4; // between the tip and the edge of its room

export function tipPlace(anchor: Box, tip: { width: number; height: number }, room: Box): TipPlace {
  const maxWidth = Math.max(0, room.right - room.left - 2 * MARGIN);
  const width = Math.min(tip.width, maxWidth);
  const left = Math.max(room.left + MARGIN, Math.min(anchor.left, room.right - MARGIN - width));
  const fitsUnder = anchor.bottom + GAP + tip.height <= room.bottom - MARGIN;
  const fitsOver = anchor.top - GAP - tip.height >= room.top + MARGIN;
  return { x: Math.round(left - anchor.left), above: !fitsUnder && fitsOver, maxWidth };
}

// The part of the window that nothing around `element` clips.
export function roomOf(element: HTMLElement): Box {
  const room = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  for (let el: HTMLElement | null = element; el; el = el.parentElement) {
    const style = getComputedStyle(el);
    if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
    const b = el.getBoundingClientRect();
    room.left = Math.max(room.left, b.left + el.clientLeft);
    room.top = Math.max(room.top, b.top + el.clientTop);
    room.right = Math.min(room.right, b.left + el.clientLeft + el.clientWidth);
    room.bottom = Math.min(room.bottom, b.top + el.clientTop + el.clientHeight);
  }
  return room;
}

// Places `tip`, an absolutely placed child of `anchor` that the style sheet shows on hover or focus,
// through the variables --tip-x and --tip-max-width and the attribute data-above. The tip is laid out
// unseen for the measure, whether it is showing or not.
export function placeTip(anchor: HTMLElement, tip: HTMLElement): void {
  tip.style.setProperty('--tip-max-width', 'none');
  tip.style.setProperty('display', 'block');
  tip.style.setProperty('visibility', 'hidden');
  const size = tip.getBoundingClientRect();
  const place = tipPlace(anchor.getBoundingClientRect(), size, roomOf(anchor));
  tip.style.removeProperty('display');
  tip.style.removeProperty('visibility');
  // The tip is placed from the anchor's padding edge, inside its border.
  tip.style.setProperty('--tip-x', `${place.x - anchor.clientLeft}px`);
  tip.style.setProperty('--tip-max-width', `${place.maxWidth}px`);
  tip.toggleAttribute('data-above', place.above);
}
