// The main window's two side columns, the media panel and the inspector. In a window too narrow for
// both beside the centre view (the editor's picture, transcript and review column need its room), they
// give way first: one shows at a time, or neither, chosen with two toggles in the header; the media
// panel shows first. A folded column stays mounted (hidden), so it comes back as it was left.
import { useState, useSyncExternalStore } from 'react';
import { useT } from '../i18n/messages';

// Below this width the centre view would lose room to the side columns (theme.css lays them out).
const NARROW = '(max-width: 1279px)';

export type SideColumn = 'media' | 'inspector';
// What the shell shows beside its centre: both columns in a wide window, else the chosen one or none.
export type SideShown = 'both' | SideColumn | 'none';

const narrowQuery = () => globalThis.matchMedia?.(NARROW);
const subscribe = (changed: () => void) => {
  const query = narrowQuery();
  query?.addEventListener('change', changed);
  return () => query?.removeEventListener('change', changed);
};

export interface SideColumns {
  shown: SideShown;
  chosen: SideColumn | null;
  toggle(column: SideColumn): void;
}

export function useSideColumns(): SideColumns {
  const narrow = useSyncExternalStore(subscribe, () => narrowQuery()?.matches ?? false);
  const [chosen, setChosen] = useState<SideColumn | null>('media');
  return {
    shown: narrow ? (chosen ?? 'none') : 'both',
    chosen,
    toggle: (column) => setChosen((now) => (now === column ? null : column)),
  };
}

export const columnShown = (shown: SideShown, column: SideColumn): boolean => shown === 'both' || shown === column;

export const sideColumnId = (column: SideColumn): string => `shell-${column}`;

// The toggles, only while the window is narrow (in a wide one both columns show).
export function SideColumnToggles({ columns }: { columns: SideColumns }) {
  const t = useT();
  if (columns.shown === 'both') return null;
  const toggle = (column: SideColumn, label: string) => (
    <button type="button" aria-expanded={columns.chosen === column} aria-controls={sideColumnId(column)} onClick={() => columns.toggle(column)}>
      {label}
    </button>
  );
  return (
    <div className="side-toggles" role="group" aria-label={t('shell.sideColumns')}>
      {toggle('media', t('shell.mediaPanel'))}
      {toggle('inspector', t('shell.inspector'))}
    </div>
  );
}
