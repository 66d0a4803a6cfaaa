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
// The question is a few rectangle tests while nothing meets the box, but it reads the layout and
// the whole document: it is asked again when something shown above the page opens, closes or
// changes, or when what holds the box changes, not on every change of the page (during playback
// the time and the play head change every frame).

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

// An open modal dialog's backdrop lies over the whole page.
const MODAL = 'dialog:modal';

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

// A change of the document that can open, close or move something laid over the box: an overlay
// added or removed, a change inside one (its text or parts change its size), or a change of the
// attributes of one, of what holds one (a panel shown or hidden) or of what holds the box.
export function concernsOverlay(change: MutationRecord, box: Element): boolean {
  const holdsOverlay = (n: Node): boolean => n instanceof Element && (n.matches(OVERLAY_SELECTOR) || n.querySelector(OVERLAY_SELECTOR) !== null);
  const at = change.target instanceof Element ? change.target : change.target.parentElement;
  if (at?.closest(OVERLAY_SELECTOR)) return true;
  if (change.type === 'childList') return [...change.addedNodes].some(holdsOverlay) || [...change.removedNodes].some(holdsOverlay);
  return change.type === 'attributes' && at !== null && (at.contains(box) || holdsOverlay(at));
}

// A selector newer than the rest (`:modal`) is asked on its own and only where the engine knows
// it: an engine without it throws on any query that names it.
const known = new Map<string, boolean>();
function knownSelector(doc: Document, selector: string): boolean {
  let k = known.get(selector);
  if (k === undefined) {
    try {
      doc.createDocumentFragment().querySelector(selector);
      k = true;
    } catch {
      k = false;
    }
    known.set(selector, k);
  }
  return k;
}

const shown = (el: Element): boolean => (typeof el.checkVisibility === 'function' ? el.checkVisibility({ visibilityProperty: true }) : true);

/** Whether the page lays anything over `box` within `rect`, the part of the box in the viewport. */
export function overlaid(box: HTMLElement, rect: Rect): boolean {
  const doc = box.ownerDocument;
  if (knownSelector(doc, MODAL) && doc.querySelector(MODAL) !== null) return true;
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
