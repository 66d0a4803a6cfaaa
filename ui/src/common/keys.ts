// Where the keys go when the control that holds them cannot keep them. A button disabled while its
// work runs (Index now, an export, smart removal) drops the keys to the page's body in the browser;
// `keepKeysOnPage` watches for that and gives them back to the button once it is enabled again, as
// long as the user has not put them elsewhere meanwhile. `returnKeysTo` gives the keys to a control
// now, or as soon as it can take them (what a closing dialog hands back to the button that opened it).
let lastFocused: Element | null = null;
let waiting: HTMLElement | null = null;

/** Nothing has the keys: the control that had them went away, was disabled or was hidden with its view. */
export const keysLost = () => {
  const at = document.activeElement;
  return at === null || at === document.body || (at instanceof HTMLElement && at.getClientRects().length === 0);
};

/**
 * The control that holds the keys; while they are lost (the control was disabled by the click that
 * is opening a dialog, say), the one that held them last.
 */
export function keysHolder(): HTMLElement | null {
  const at = document.activeElement;
  if (!keysLost() && at instanceof HTMLElement) return at;
  return lastFocused instanceof HTMLElement && lastFocused.isConnected ? lastFocused : null;
}

export function returnKeysTo(element: HTMLElement | null): void {
  if (!element?.isConnected) return;
  element.focus();
  waiting = document.activeElement === element ? null : element;
}

export function keepKeysOnPage(): void {
  document.addEventListener(
    'focusin',
    (event) => {
      lastFocused = event.target as Element;
      if (event.target !== waiting) waiting = null;
    },
    true,
  );
  new MutationObserver((records) => {
    for (const { target } of records) {
      if (!(target instanceof HTMLElement) || !('disabled' in target)) continue;
      if (target.hasAttribute('disabled')) {
        if (target === lastFocused && (keysLost() || document.activeElement === target)) waiting = target;
      } else if (target === waiting) {
        waiting = null;
        if (target.isConnected && keysLost()) target.focus();
      }
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['disabled'] });
}
