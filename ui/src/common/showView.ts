// Any part of the main window asks the shell to show another view (the editor when a file is opened
// in it, the settings where models are managed) with `showView(id)`; the shell follows the request
// with `useShowViewRequests`. The view shown and the file open are kept in the page's address
// (`rememberInAddress`), so that a reload returns to them.
import { useEffect } from 'react';

/** Sets (or, with null, removes) parameters of the page's address without a navigation. */
export function rememberInAddress(patch: Record<string, string | null>): void {
  if (!globalThis.location || !globalThis.history) return;
  const url = new URL(location.href);
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) url.searchParams.delete(key);
    else url.searchParams.set(key, value);
  }
  if (url.href !== location.href) history.replaceState(history.state, '', url.href);
}

/** The view the page's address names, when it names one. */
export function viewInAddress(): string | null {
  return new URLSearchParams(globalThis.location?.search ?? '').get('view');
}

const SHOW_VIEW_EVENT = 'tamrix-show-view';

export function showView(id: string): void {
  window.dispatchEvent(new CustomEvent<string>(SHOW_VIEW_EVENT, { detail: id }));
}

// A section of the settings asked for along with the view (smart removal's rules from the editor):
// the settings view takes it once it is shown and brings that section into sight.
let requestedSettingsSection: string | null = null;

export function showSettingsSection(section: string): void {
  requestedSettingsSection = section;
  showView('settings');
}

/** The section asked for since the last call, once. */
export function takeRequestedSettingsSection(): string | null {
  const section = requestedSettingsSection;
  requestedSettingsSection = null;
  return section;
}

export function useShowViewRequests(show: (id: string) => void): void {
  useEffect(() => {
    const listener = (e: Event) => show((e as CustomEvent<string>).detail);
    window.addEventListener(SHOW_VIEW_EVENT, listener);
    return () => window.removeEventListener(SHOW_VIEW_EVENT, listener);
  }, [show]);
}
