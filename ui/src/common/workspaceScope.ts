// The workspace the main window shows, and what the user left in each workspace. The page-wide
// stores that keep something of one workspace (the file open in the editor, the export asked for,
// the library's selection and index book) follow the shown one here, and the shell reads it from
// here too: a desktop window keeps its page when the user switches workspaces, and the stores and the
// views change in the same render, so that no part of the window shows, or sends a command with,
// what belongs to the workspace shown before.
//
// Each workspace has a scope: the values its views keep for the window's life (the view it was left
// on and that view's scroll, the media panel's filter, the export's choices per file, its failures),
// under typed keys (`scopeKey`). A view reads and writes its values with `useScoped`, which takes the
// shown workspace's scope, so that a switch back draws the workspace as it was left however many
// times its views were drawn anew meanwhile. A store outside React reads and writes a given
// workspace's scope with `readScope`/`writeScope`.
import { useCallback, useSyncExternalStore, type SetStateAction } from 'react';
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

function subscribeShown(changed: () => void): () => void {
  listeners.add(changed);
  return () => listeners.delete(changed);
}

export function useShownWorkspace(): WorkspaceRecord | null {
  return useSyncExternalStore(subscribeShown, () => shown);
}

/** The id of the workspace shown now (null while none is), for code outside React. */
export function shownWorkspaceId(): number | null {
  return shown?.id ?? null;
}

/** A value kept in every workspace's scope; `initial` makes a workspace's first one. */
export interface ScopeKey<T> {
  readonly name: string;
  readonly initial: () => T;
}

/** One key per kept value, made once at module level under a name of its own ("<area>.<value>"). */
export function scopeKey<T>(name: string, initial: () => T): ScopeKey<T> {
  return { name, initial };
}

// The scopes, by workspace (null: the window without a workspace); in each the values by key name
// and part (a key kept per file takes the file as its part).
const scopes = new Map<number | null, Map<string, unknown>>();
const valueListeners = new Map<string, Set<() => void>>();

const slot = (workspaceId: number | null, key: ScopeKey<unknown>, part: string) => `${workspaceId ?? ''}\n${key.name}\n${part}`;
const inScope = (key: ScopeKey<unknown>, part: string) => `${key.name}\n${part}`;

export function readScope<T>(workspaceId: number | null, key: ScopeKey<T>, part = ''): T {
  let scope = scopes.get(workspaceId);
  if (!scope) scopes.set(workspaceId, (scope = new Map()));
  const name = inScope(key as ScopeKey<unknown>, part);
  if (!scope.has(name)) scope.set(name, key.initial());
  return scope.get(name) as T;
}

export function writeScope<T>(workspaceId: number | null, key: ScopeKey<T>, next: SetStateAction<T>, part = ''): void {
  const now = readScope(workspaceId, key, part);
  const value = typeof next === 'function' ? (next as (now: T) => T)(now) : next;
  if (Object.is(value, now)) return;
  scopes.get(workspaceId)!.set(inScope(key as ScopeKey<unknown>, part), value);
  for (const l of Array.from(valueListeners.get(slot(workspaceId, key as ScopeKey<unknown>, part)) ?? [])) l();
}

/** Calls `changed` whenever the value under `key` (and `part`) of that workspace's scope changes. */
export function subscribeScope<T>(workspaceId: number | null, key: ScopeKey<T>, changed: () => void, part = ''): () => void {
  const name = slot(workspaceId, key as ScopeKey<unknown>, part);
  let set = valueListeners.get(name);
  if (!set) valueListeners.set(name, (set = new Set()));
  set.add(changed);
  return () => {
    set.delete(changed);
    if (set.size === 0) valueListeners.delete(name);
  };
}

/**
 * The value under `key` (and `part`) in the shown workspace's scope, as useState gives one. The setter
 * writes into the scope of the workspace shown when it was drawn, so that an answer arriving after a
 * switch lands where it was asked for.
 */
export function useScoped<T>(key: ScopeKey<T>, part = ''): [T, (next: SetStateAction<T>) => void] {
  const workspaceId = useShownWorkspace()?.id ?? null;
  return useScopedIn(workspaceId, key, part);
}

/** The same for a given workspace's scope. */
export function useScopedIn<T>(workspaceId: number | null, key: ScopeKey<T>, part = ''): [T, (next: SetStateAction<T>) => void] {
  const value = useSyncExternalStore(
    useCallback((changed: () => void) => subscribeScope(workspaceId, key, changed, part), [workspaceId, key, part]),
    () => readScope(workspaceId, key, part),
  );
  const set = useCallback((next: SetStateAction<T>) => writeScope(workspaceId, key, next, part), [workspaceId, key, part]);
  return [value, set];
}
