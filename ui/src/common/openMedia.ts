// Which media file the editor shows. Any view opens a file in the editor with `openInEditor` (the
// library's file list, a search hit at its time); the page's address may name one too
// ("?media=<absolute path>&at=<ms>"), which is how a window is opened straight onto a file, and
// the file opened is written back there, so that a reload opens it again.
import { useSyncExternalStore } from 'react';
import { forgetExportRequest } from './openExport';
import { rememberInAddress, showView } from './showView';

export interface MediaToOpen {
  mediaFilePath: string;
  atMs: number | null; // where to put the play head once the file is open
  serial: number; // a new request for the same file (another time) is a new value
}

let serial = 0;
let current: MediaToOpen | null = fromAddress();
const listeners = new Set<() => void>();

function fromAddress(): MediaToOpen | null {
  const params = new URLSearchParams(globalThis.location?.search ?? '');
  const path = params.get('media');
  if (!path) return null;
  const at = Number(params.get('at'));
  return { mediaFilePath: path, atMs: Number.isFinite(at) && params.has('at') ? at : null, serial: ++serial };
}

export function openInEditor(mediaFilePath: string, atMs: number | null = null): void {
  current = { mediaFilePath, atMs, serial: ++serial };
  forgetExportRequest();
  rememberInAddress({ media: mediaFilePath, at: atMs === null ? null : String(Math.round(atMs)) });
  for (const l of listeners) l();
  showView('editor');
}

export function useMediaToOpen(): MediaToOpen | null {
  return useSyncExternalStore(
    (changed) => {
      listeners.add(changed);
      return () => listeners.delete(changed);
    },
    () => current,
  );
}
