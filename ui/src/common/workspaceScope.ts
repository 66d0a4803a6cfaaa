// The workspace the main window shows. The page-wide stores that keep something of one workspace
// (the file open in the editor, the export asked for, the library's selection and index book)
// follow it here, and the shell reads it from here too: a desktop window keeps its page when the
// user switches workspaces, and the stores and the views change in the same render, so that no part
// of the window shows, or sends a command with, what belongs to the workspace shown before.
import { useSyncExternalStore } from 'react';
import type { WorkspaceRecord } from '@generated/bindings';

type Follower = (from: number | null, to: number | null) => void;

let shown: WorkspaceRecord | null = null;
const followers = new Set<Follower>();
const listeners = new Set<() => void>();

export function showWorkspace(workspace: WorkspaceRecord | null): void {
  if (workspace === shown) return;
  const from = shown?.id ?? null;
  const to = workspace?.id ?? null;
  shown = workspace;
  if (from !== to) for (const follow of Array.from(followers)) follow(from, to);
  for (const l of Array.from(listeners)) l();
}

/** `follow` is called with the workspace shown before and the one shown now, on every change. */
export function followShownWorkspace(follow: Follower): void {
  followers.add(follow);
}

export function useShownWorkspace(): WorkspaceRecord | null {
  return useSyncExternalStore(
    (changed) => {
      listeners.add(changed);
      return () => listeners.delete(changed);
    },
    () => shown,
  );
}
