// What the open workspace's folder holds now, as the media panel's tree last listed it: its files
// by relative path, or that the folder itself cannot be read (moved, renamed or removed). Stored
// rows (index, categories, transcripts) outlive files changed on disk, so the views that show them
// ask here which files are still there. A small store outside React, read with useSyncExternalStore.
import { useSyncExternalStore } from 'react';
import type { WorkspaceTreeNode } from '@generated/bindings';

export interface WorkspaceFiles {
  readonly workspaceId: number | null;
  // The files of the folder by relative path; null until the tree is listed.
  readonly files: ReadonlyMap<string, WorkspaceTreeNode> | null;
  // The folder could not be listed: its path and the back end's text.
  readonly missing: { readonly path: string; readonly error: string } | null;
}

let state: WorkspaceFiles = { workspaceId: null, files: null, missing: null };
const listeners = new Set<() => void>();

function set(next: WorkspaceFiles) {
  state = next;
  for (const listener of Array.from(listeners)) listener();
}

export function setWorkspaceFiles(workspaceId: number | null, files: ReadonlyMap<string, WorkspaceTreeNode> | null): void {
  if (state.workspaceId !== workspaceId || state.files !== files || state.missing) set({ workspaceId, files, missing: null });
}

export function setWorkspaceFolderMissing(workspaceId: number, path: string, error: string): void {
  if (state.workspaceId !== workspaceId || state.missing?.path !== path || state.missing.error !== error)
    set({ workspaceId, files: null, missing: { path, error } });
}

export function useWorkspaceFiles(): WorkspaceFiles {
  return useSyncExternalStore(
    (changed) => {
      listeners.add(changed);
      return () => listeners.delete(changed);
    },
    () => state,
  );
}
