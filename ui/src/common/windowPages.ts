// The program's other windows from a page. In a desktop window the shell shows the window the
// command asks for. On the headless front end a window is a page of the program's address, and a
// browser shows only the page it was asked to load: the page that asked loads the window's page
// itself, the workspace selector in the same tab (choosing a workspace there leads the tab back to
// the main window's page, as the selector's window closes) and the quick pane in a tab of its own.
import { backend } from '../client/commands';

const inBrowserPage = (): boolean => globalThis.location?.protocol === 'http:' || globalThis.location?.protocol === 'https:';

// The tab that holds the quick pane's page, reused by every later request, and the one this page opened.
const QUICK_PANE_TAB = 'tamrix-quick-pane';
let paneTab: Window | null = null;

/** Hides the main window and shows the workspace selector (in a browser page: this tab goes to its page). */
export async function showWorkspaceSelector(): Promise<void> {
  await backend.showWorkspaceSelector();
  // The selector's window exists once the command has answered; its page is served from then on.
  if (inBrowserPage()) globalThis.location.assign('/workspace-selector.html?window=workspace-selector');
}

/** Shows the quick pane (in a browser page: its page opens, or comes forward, in a tab of its own). */
export async function showQuickPane(): Promise<void> {
  if (inBrowserPage()) {
    // Opened at once, while the click still counts as the user's: a tab opened later may be blocked.
    paneTab = globalThis.window.open('/quick-pane.html?window=quick-pane', QUICK_PANE_TAB);
    paneTab?.focus();
  }
  await backend.showQuickPane();
}

/** Shows the quick pane, or hides it when shown (in a browser page: while the tab this page opened is open). */
export async function toggleQuickPane(): Promise<void> {
  if (!inBrowserPage()) {
    await backend.toggleQuickPane();
    return;
  }
  if (!paneTab || paneTab.closed) return showQuickPane();
  paneTab.close();
  paneTab = null;
  await backend.dismissQuickPane();
}

/** Hides the quick pane (in a browser page its tab, opened by the main page, closes with it). */
export async function dismissQuickPane(): Promise<void> {
  await backend.dismissQuickPane();
  if (inBrowserPage() && globalThis.window.opener) globalThis.window.close();
}
