// The preferences file's choices: colour theme, the compact window's width, and the quick pane's global
// shortcut (re-bound at once; the preferences keep it for the next start); beside them how media times
// are written (a setting of the configuration store).
import { useEffect, useState } from 'react';
import type { AppPreferences } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import { showQuickPane } from '../common/windowPages';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import { TimeFormatField } from './TimeFormatField';

const THEMES = [
  { id: 'dark', label: 'settings.theme.dark' },
  { id: 'light', label: 'settings.theme.light' },
  { id: 'system', label: 'settings.theme.system' },
] as const;

// The program's default shortcut does not change while it runs: it is read once per page.
let knownDefault: string | null = null;
let askedDefault: Promise<string> | null = null;
function readDefaultShortcut(): Promise<string> {
  askedDefault ??= backend.getDefaultQuickPaneShortcut().then(
    (shortcut) => (knownDefault = shortcut),
    (e: unknown) => {
      askedDefault = null;
      throw e;
    },
  );
  return askedDefault;
}

interface Props {
  preferences: AppPreferences;
  save(next: AppPreferences): Promise<boolean>;
}

export function PreferencesSection({ preferences, save }: Props) {
  const t = useT();
  const report = useReportFailure();
  const [width, setWidth] = useState(String(preferences.compact_window_width));
  const [shortcut, setShortcut] = useState(preferences.quick_pane_shortcut ?? '');
  const [defaultShortcut, setDefaultShortcut] = useState(knownDefault ?? '');
  const [shortcutNote, setShortcutNote] = useState('');

  useEffect(() => {
    readDefaultShortcut().then(setDefaultShortcut).catch(report);
  }, [report]);
  useEffect(() => setWidth(String(preferences.compact_window_width)), [preferences.compact_window_width]);

  const applyShortcut = async (text: string | null) => {
    setShortcutNote('');
    try {
      await backend.updateQuickPaneShortcut(text);
      if (await save({ ...preferences, quick_pane_shortcut: text })) {
        setShortcut(text ?? '');
        setShortcutNote(t('settings.shortcut.applied', { shortcut: text ?? defaultShortcut }));
      }
    } catch (e) {
      report(e);
    }
  };

  return (
    <>
      <div className="row">
        <label className="field">
          <span>{t('settings.theme')}</span>
          <select value={preferences.theme} onChange={(e) => void save({ ...preferences, theme: e.target.value })}>
            {THEMES.map((theme) => (
              <option key={theme.id} value={theme.id}>
                {t(theme.label)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>{t('settings.compactWidth')}</span>
          <input
            type="number"
            value={width}
            onChange={(e) => setWidth(e.target.value)}
            onBlur={() =>
              void save({ ...preferences, compact_window_width: Math.round(Number(width)) }).then((saved) => {
                if (!saved) setWidth(String(preferences.compact_window_width));
              })
            }
          />
        </label>
        <TimeFormatField />
      </div>
      <div className="row">
        <label className="field">
          <span>{t('settings.shortcut')}</span>
          <input type="text" value={shortcut} placeholder={defaultShortcut} onChange={(e) => setShortcut(e.target.value)} />
        </label>
        <button type="button" className="primary" onClick={() => void applyShortcut(shortcut.trim() === '' ? null : shortcut.trim())}>
          {t('settings.shortcut.apply')}
        </button>
        <button type="button" onClick={() => void showQuickPane().catch(report)}>
          {t('settings.shortcut.show')}
        </button>
        <button type="button" onClick={() => void applyShortcut(null)}>
          {t('settings.shortcut.default')}
        </button>
      </div>
      {shortcutNote && <p role="status">{shortcutNote}</p>}
    </>
  );
}
