// Every page starts here: mountPage(<Page />) reads the message language and the colour theme, then
// draws the page inside the providers every page has (messages, failures, the connection banner).
// Script errors, rejected promises nobody handled and console errors go to the program's log at
// level ERROR (target "webview:<page>"), where the window checks look for them.
import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { backend, pluginCall } from '../client/commands';
import { MessagesProvider, readLanguage } from '../i18n/messages';
import { ConnectionBanner } from './ConnectionBanner';
import { FailureProvider } from '../common/failures';
import { applyTheme } from '../common/theme';
import { keepKeysOnPage } from '../common/keys';
import './theme.css';

const ERROR_LEVEL = 5;

function logToProgram(message: string) {
  void pluginCall('plugin:log|log', { level: ERROR_LEVEL, message, location: location.pathname }).catch(() => {});
}

function forwardPageErrors() {
  const consoleError = console.error.bind(console);
  console.error = (...args: unknown[]) => {
    consoleError(...args);
    logToProgram(args.map((a) => (a instanceof Error ? (a.stack ?? a.message) : String(a))).join(' '));
  };
  window.addEventListener('error', (event) => {
    logToProgram(`uncaught error: ${event.message} at ${event.filename}:${event.lineno}`);
  });
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason instanceof Error ? (event.reason.stack ?? event.reason.message) : String(event.reason);
    logToProgram(`unhandled rejection: ${reason}`);
  });
}

export async function mountPage(page: ReactNode) {
  forwardPageErrors();
  keepKeysOnPage();
  const root = document.getElementById('root');
  if (!root) throw new Error('the page has no #root element');
  const [language] = await Promise.all([
    readLanguage(),
    // A page whose preferences cannot be read keeps the dark theme.
    backend.loadPreferences().then(
      (p) => applyTheme(p.theme),
      () => {},
    ),
  ]);
  createRoot(root).render(
    <StrictMode>
      <MessagesProvider initial={language}>
        <FailureProvider>
          <ConnectionBanner />
          {page}
        </FailureProvider>
      </MessagesProvider>
    </StrictMode>,
  );
}
