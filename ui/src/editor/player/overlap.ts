// Whether the page lays anything over the embedded player's box. The engine's picture is a native
// area above the whole web view, so whatever the page puts over the box (a dialog, a menu, a
// popover, a tooltip, the Problems strip) would be hidden under the picture and its clicks would go
// to the picture: while anything does, the picture is hidden.
//
// What the page lays over others is known by what it is: an open modal dialog puts its backdrop
// over the whole page, and the rest has the role of something shown above the page or announced on
// it — a dialog or popover, a menu or a list of choices, a tooltip, an alert (the Problems strip's
// notices) or a status (the connection banner). Such an element that meets the box lies over it
// when the page shows it on top there: asked of the page at a few points of the part they share,
// which also tells a notice scrolled out of sight in a list beside the box from one over it. A
// tooltip lets the pointer through, so the page would not name it at any point; its box is enough.
// The question is a few rectangle tests while nothing meets the box, cheap enough to ask again
// whenever the page changes.

export const OVERLAY_SELECTOR = [
  'dialog[open]',
  '[role="dialog"]',
  '[role="alertdialog"]',
  '[role="menu"]',
  '[role="listbox"]',
  '[role="tooltip"]',
  '[role="alert"]',
  '[role="status"]',
].join(', ');

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The part two rectangles share; null when they do not meet. */
export function shared(a: Rect, b: Rect): Rect | null {
  const r = { left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) };
  return r.right > r.left && r.bottom > r.top ? r : null;
}

/** The part of `box` inside a viewport of `width` by `height`; null when none of it is. */
export const visibleRect = (box: Rect, width: number, height: number): Rect | null => shared(box, { left: 0, top: 0, right: width, bottom: height });

/** The points of `r` the page is asked about: its middle and the middles of its four quarters. */
export function probesOf(r: Rect): [number, number][] {
  const x = (f: number) => r.left + (r.right - r.left) * f;
  const y = (f: number) => r.top + (r.bottom - r.top) * f;
  return [
    [x(0.5), y(0.5)],
    [x(0.25), y(0.25)],
    [x(0.75), y(0.25)],
    [x(0.25), y(0.75)],
    [x(0.75), y(0.75)],
  ];
}

const shown = (el: Element): boolean => (typeof el.checkVisibility === 'function' ? el.checkVisibility({ visibilityProperty: true }) : true);

/** Whether the page lays anything over `box` within `rect`, the part of the box in the viewport. */
export function overlaid(box: HTMLElement, rect: Rect): boolean {
  const doc = box.ownerDocument;
  if (doc.querySelector('dialog:modal') !== null) return true;
  for (const el of doc.querySelectorAll(OVERLAY_SELECTOR)) {
    // The box's own parts, and what holds the box, are not over it.
    if (box.contains(el) || el.contains(box) || !shown(el)) continue;
    const tooltip = el.getAttribute('role') === 'tooltip';
    for (const r of el.getClientRects()) {
      const part = shared(r, rect);
      if (part === null) continue;
      if (tooltip) return true;
      for (const [x, y] of probesOf(part)) {
        const top = doc.elementFromPoint(x, y);
        if (top !== null && el.contains(top)) return true;
      }
    }
  }
  return false;
}
