// What the user chose in an export panel (the scope, the format, a typed output file…), kept per file
// in its workspace's scope for the window's life: the panels are drawn anew for each file chosen and
// in each workspace shown, and give each file back its choices.
import { useCallback } from 'react';
import { scopeKey, useScopedIn, type ScopeKey } from '../common/workspaceScope';
import type { MediaSource } from './mediaSource';

/** The choices of one panel, with those a file starts with. */
export function choicesKey<T extends object>(panel: string, initial: T): ScopeKey<T> {
  return scopeKey(`export.${panel}`, () => initial);
}

export function useFileChoices<T extends object>(key: ScopeKey<T>, source: MediaSource): [T, (patch: Partial<T>) => void] {
  const [choices, setChoices] = useScopedIn(source.workspace.id, key, source.relativePath);
  const choose = useCallback((patch: Partial<T>) => setChoices((now) => ({ ...now, ...patch })), [setChoices]);
  return [choices, choose];
}
