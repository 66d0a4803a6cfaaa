// The editor session on screen, for the parts of the window outside the editor view that show what
// it holds (the inspector).
import { useSyncExternalStore } from 'react';
import type { EditorSession } from './editorSession';

let active: EditorSession | null = null;
const listeners = new Set<() => void>();

export function setActiveSession(session: EditorSession | null): void {
  active = session;
  for (const l of listeners) l();
}

export function useActiveSession(): EditorSession | null {
  return useSyncExternalStore(
    (changed) => {
      listeners.add(changed);
      return () => listeners.delete(changed);
    },
    () => active,
  );
}
