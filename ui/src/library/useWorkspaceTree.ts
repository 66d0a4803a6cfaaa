// The open workspace's tree: listed once, then kept current by the watcher's events; a search
// shows the back end's reduced tree with the folders it opened. Edits (rename, move, delete) answer
// with a new snapshot, which replaces the tree; a refusal leaves the tree as it was. A folder that
// cannot be listed (moved, renamed or removed while the program ran or before it started) leaves no
// tree: the panel says so, and the listing is tried again, on every change the watcher reports and
// every little while, so that the tree comes back with the folder.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { WorkspaceTreeNode, WorkspaceTreeSearchResult, WorkspaceTreeSnapshot } from '@generated/bindings';
import { backend, CommandFailure } from '../client/commands';
import { failureText } from '../client/failure';
import { readWorkspaceTree } from '../client/startupReads';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useReportFailure } from '../common/failures';
import { applyTreeChange } from './model/tree';
import { scopeKey, useScopedIn } from '../common/workspaceScope';

export interface WorkspaceTree {
  snapshot: WorkspaceTreeSnapshot | null;
  search: WorkspaceTreeSearchResult | null;
  // The back end's text when the folder could not be listed.
  missing: string | null;
  query: string;
  setQuery(query: string): void;
  // Runs a tree edit; the new tree when the back end accepted it.
  edit(run: () => Promise<WorkspaceTreeSnapshot>): Promise<WorkspaceTreeSnapshot | null>;
  reload(): void;
}

const SEARCH_PAUSE_MS = 150;
// The panel's filter as the user left it in each workspace.
const TREE_QUERY = scopeKey('library.treeQuery', () => '');
const MISSING_RETRY_MS = 2000;

export function useWorkspaceTree(workspaceId: number | null): WorkspaceTree {
  const report = useReportFailure();
  const [snapshot, setSnapshot] = useState<WorkspaceTreeSnapshot | null>(null);
  const [search, setSearch] = useState<WorkspaceTreeSearchResult | null>(null);
  const [missing, setMissing] = useState<string | null>(null);
  const [query, setQuery] = useScopedIn(workspaceId, TREE_QUERY);
  const current = useRef(workspaceId);
  current.current = workspaceId;

  const reload = useCallback(() => {
    if (workspaceId === null) return;
    readWorkspaceTree(workspaceId)
      .then((s) => {
        if (current.current !== workspaceId) return;
        setSnapshot(s);
        setMissing(null);
      })
      .catch((e) => {
        if (!(e instanceof CommandFailure)) return report(e);
        if (current.current !== workspaceId) return;
        setSnapshot(null);
        setMissing(failureText(e, { connectionLost: '', unexpected: (detail) => detail }));
      });
  }, [workspaceId, report]);

  useEffect(() => {
    setSnapshot(null);
    setSearch(null);
    setMissing(null);
    reload();
  }, [reload]);
  useOnReconnect(reload);
  useEffect(() => {
    if (missing === null) return;
    const timer = setInterval(reload, MISSING_RETRY_MS);
    return () => clearInterval(timer);
  }, [missing, reload]);

  const runSearch = useCallback(() => {
    if (workspaceId === null || query.trim() === '') return setSearch(null);
    backend
      .searchWorkspaceTree(workspaceId, query)
      .then((r) => current.current === workspaceId && setSearch(r))
      .catch(report);
  }, [workspaceId, query, report]);

  useEffect(() => {
    const timer = setTimeout(runSearch, SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [runSearch]);

  useEvent('workspace-tree-changed', (change) => {
    if (change.workspaceId !== workspaceId) return;
    // A remove of the root itself: the folder was removed, renamed or moved away.
    if (missing !== null || (change.changeType === 'remove' && change.relativePath === '')) return reload();
    setSnapshot((now) => {
      if (!now) return now;
      const nodes = applyTreeChange<WorkspaceTreeNode>(now.nodes, change);
      if (nodes === null) {
        reload();
        return now;
      }
      return nodes === now.nodes ? now : { ...now, nodes: nodes as WorkspaceTreeNode[] };
    });
    if (query.trim() !== '') runSearch();
  });

  const edit = useCallback(
    async (run: () => Promise<WorkspaceTreeSnapshot>) => {
      try {
        const next = await run();
        if (current.current === workspaceId) setSnapshot(next);
        if (query.trim() !== '') runSearch();
        return next;
      } catch (e) {
        report(e);
        return null;
      }
    },
    [workspaceId, query, runSearch, report],
  );

  return { snapshot, search, missing, query, setQuery, edit, reload };
}
