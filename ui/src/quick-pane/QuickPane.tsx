// The quick pane (500 x 72, no frame): one entry field, focused whenever the pane is shown; Escape
// dismisses the pane. The shortcut that toggles it (the configured one, else the default) is shown
// at the right.
import { useEffect, useRef, useState } from 'react';
import { backend } from '../client/commands';
import { useReportFailure } from '../common/failures';
import { dismissQuickPane } from '../common/windowPages';
import { useT } from '../i18n/messages';
import './quick-pane.css';

export function QuickPane() {
  const t = useT();
  const report = useReportFailure();
  const entry = useRef<HTMLInputElement>(null);
  const [shortcut, setShortcut] = useState('');

  useEffect(() => {
    const focus = () => entry.current?.focus();
    focus();
    window.addEventListener('focus', focus);
    return () => window.removeEventListener('focus', focus);
  }, []);

  useEffect(() => {
    void (async () => {
      const preferences = await backend.loadPreferences().catch(() => null);
      setShortcut(preferences?.quick_pane_shortcut ?? (await backend.getDefaultQuickPaneShortcut()));
    })().catch(report);
  }, [report]);

  return (
    <div className="quick-pane-bar">
      <input
        ref={entry}
        className="quick-pane-entry"
        aria-label={t('quickPane.label')}
        placeholder={t('quickPane.placeholder')}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          event.preventDefault();
          event.currentTarget.value = '';
          dismissQuickPane().catch(report);
        }}
      />
      {shortcut && <kbd className="quick-pane-shortcut">{shortcut}</kbd>}
    </div>
  );
}
