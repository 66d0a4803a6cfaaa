// What the library's parts share across the window's regions: the open workspace's index book
// (kept by the media panel, read by the inspector's file details) and the selected file.
// A small store outside React, read with useSyncExternalStore, because the media panel and the
// inspector are siblings of the shell with no common parent of the library's own.
import { useSyncExternalStore } from 'react';
import { followShownWorkspace, readScope, scopeKey, writeScope } from '../common/workspaceScope';
import { emptyBook, type IndexBook } from './model/indexState';

export interface LibraryState {
  readonly workspaceId: number | null;
  readonly selected: string | null;
  readonly book: IndexBook;
}

let state: LibraryState = { workspaceId: null, selected: null, book: emptyBook };
const listeners = new Set<() => void>();

function set(next: LibraryState) {
  if (next === state) return;
  state = next;
  for (const listener of Array.from(listeners)) listener();
}

// The file each workspace had selected when another was shown.
const SELECTED = scopeKey<string | null>('library.selected', () => null);

// Another workspace starts with the selection it was left with and no index states (read anew).
export function openLibrary(workspaceId: number | null) {
  if (state.workspaceId === workspaceId) return;
  writeScope(state.workspaceId, SELECTED, state.selected);
  set({ workspaceId, selected: readScope(workspaceId, SELECTED), book: emptyBook });
}
followShownWorkspace((_, to) => openLibrary(to));

export function selectFile(relativePath: string | null) {
  if (state.selected !== relativePath) set({ ...state, selected: relativePath });
}

/** Edits the book of `workspaceId`; an answer that arrives once another workspace is shown is dropped. */
export function updateBook(workspaceId: number, edit: (book: IndexBook) => IndexBook) {
  if (state.workspaceId !== workspaceId) return;
  const book = edit(state.book);
  if (book !== state.book) set({ ...state, book });
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useLibrary<T>(pick: (s: LibraryState) => T): T {
  return useSyncExternalStore(subscribe, () => pick(state));
}
