// What the main window shows first, asked for as soon as its script runs instead of after its first
// paint: the workspace list, and the tree of the workspace the window opens (the first of that list)
// as soon as the list names it. Otherwise the tree's request would wait for the language, the theme,
// the shell's first render and the list's own round trip, one after another. Each read is taken
// once, by the first reader that asks for the same thing; every later read asks the back end again.
import type { WorkspaceRecord, WorkspaceTreeSnapshot } from '@generated/bindings';
import { backend } from './commands';

let workspaces: Promise<WorkspaceRecord[]> | null = null;
let tree: { workspaceId: number; snapshot: Promise<WorkspaceTreeSnapshot> } | null = null;
let treeAsked = false;

// A read nobody takes is not an unhandled failure: whoever takes it sees the failure and reports it.
function kept<T>(read: Promise<T>): Promise<T> {
  read.catch(() => {});
  return read;
}

export function startStartupReads() {
  workspaces = kept(backend.listWorkspaces());
  workspaces.then(
    (list) => {
      const first = list[0];
      if (first && !treeAsked) tree = { workspaceId: first.id, snapshot: kept(backend.listWorkspaceTree(first.id)) };
    },
    () => {},
  );
}

export function readWorkspaces(): Promise<WorkspaceRecord[]> {
  const started = workspaces;
  workspaces = null;
  return started ?? backend.listWorkspaces();
}

export function readWorkspaceTree(workspaceId: number): Promise<WorkspaceTreeSnapshot> {
  const started = tree?.workspaceId === workspaceId ? tree.snapshot : null;
  tree = null;
  treeAsked = true;
  return started ?? backend.listWorkspaceTree(workspaceId);
}
