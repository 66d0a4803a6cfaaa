// The file the export view is asked to export, with the editor's play head and transcript selection:
// the editor's "Export…" opens the view on its file with `openInExport`.
import { useSyncExternalStore } from 'react';
import { showView } from './showView';
import { followShownWorkspace } from './workspaceScope';

/** A stretch of the file in milliseconds: the editor's selection as the export view takes it. */
export interface TimeSpanMs {
  startMs: number;
  endMs: number;
}

export interface ExportToOpen {
  relativePath: string;
  playheadSeconds: number | null;
  selection: TimeSpanMs[];
  serial: number;
}

let serial = 0;
let current: ExportToOpen | null = null;
const listeners = new Set<() => void>();

export function openInExport(relativePath: string, playheadSeconds: number | null, selection: TimeSpanMs[]): void {
  current = { relativePath, playheadSeconds, selection, serial: ++serial };
  for (const l of listeners) l();
  showView('export');
}

/** The editor opened a file: a play head and selection sent earlier speak of what it showed before. */
export function forgetExportRequest(): void {
  if (current === null) return;
  current = null;
  for (const l of listeners) l();
}

// The file asked for lies in the workspace shown when it was asked for.
followShownWorkspace(forgetExportRequest);

export function useExportToOpen(): ExportToOpen | null {
  return useSyncExternalStore(
    (changed) => {
      listeners.add(changed);
      return () => listeners.delete(changed);
    },
    () => current,
  );
}
