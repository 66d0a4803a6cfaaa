// Which media file the editor shows. Any view opens a file in the editor with `openInEditor` (the
// library's file list, a search hit at its time); the page's address may name one too
// ("?media=<absolute path>&at=<ms>"), which is how a window is opened straight onto a file, and
// the file opened is written back there, so that a reload opens it again. A file renamed or moved
// in the library is followed there (`followMove`): the editor opens it under its new name at the
// same time, with its undo history. Each workspace has its own open file: a window switched to
// another workspace shows that one's (none the first time), and back again the first one's, at the
// play head it had.
import { useSyncExternalStore } from 'react';
import { forgetExportRequest } from './openExport';
import { rememberInAddress, showView } from './showView';
import { followShownWorkspace, readScope, scopeKey, writeScope } from './workspaceScope';

export interface MediaToOpen {
  mediaFilePath: string;
  atMs: number | null; // where to put the play head once the file is open
  serial: number; // a new request for the same file (another time) is a new value
}

type MoveListener = (from: string, to: string) => void;

let serial = 0;
let current: MediaToOpen | null = fromAddress();
const listeners = new Set<() => void>();
const moveListeners = new Set<MoveListener>();
let playheadMs: () => number | null = () => null;
// The file each workspace's editor was left on, at the play head it had then.
const OPEN_FILE = scopeKey<MediaToOpen | null>('editor.openFile', () => null);

function fromAddress(): MediaToOpen | null {
  const params = new URLSearchParams(globalThis.location?.search ?? '');
  const path = params.get('media');
  if (!path) return null;
  const at = Number(params.get('at'));
  return { mediaFilePath: path, atMs: Number.isFinite(at) && params.has('at') ? at : null, serial: ++serial };
}

function adopt(next: MediaToOpen | null): void {
  current = next;
  rememberInAddress({ media: next?.mediaFilePath ?? null, at: next?.atMs == null ? null : String(Math.round(next.atMs)) });
  for (const l of listeners) l();
}

export function openInEditor(mediaFilePath: string, atMs: number | null = null): void {
  forgetExportRequest();
  adopt({ mediaFilePath, atMs, serial: ++serial });
  showView('editor');
}

// The first workspace shown takes the file the address names.
followShownWorkspace((from, to) => {
  if (from === null) return;
  writeScope(from, OPEN_FILE, current && { ...current, atMs: playheadMs() ?? current.atMs });
  const kept = readScope(to, OPEN_FILE);
  adopt(kept && { ...kept, serial: ++serial });
});

/** The editor says where its play head is, so that a file it follows opens there again. */
export function setPlayheadSource(source: (() => number | null) | null): void {
  playheadMs = source ?? (() => null);
}

/** Those who keep something by the open file's path (the undo history) follow it to its new one. */
export function onMediaMoved(listener: MoveListener): () => void {
  moveListeners.add(listener);
  return () => moveListeners.delete(listener);
}

/** An entry of the workspace was renamed or moved (absolute paths): the open file follows when it is the entry or lies in it. */
export function followMove(from: string, to: string): void {
  const open = current?.mediaFilePath;
  if (!open || (open !== from && !open.startsWith(`${from}/`))) return;
  const moved = to + open.slice(from.length);
  const atMs = playheadMs();
  for (const l of moveListeners) l(open, moved);
  adopt({ mediaFilePath: moved, atMs, serial: ++serial });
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
