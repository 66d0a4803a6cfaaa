// The open workspace's tree: listed once, then kept current by the watcher's events; a search
// shows the back end's reduced tree with the folders it opened. Edits (rename, move, delete) answer
// with a new snapshot, which replaces the tree; a refusal leaves the tree as it was.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { WorkspaceTreeNode, WorkspaceTreeSearchResult, WorkspaceTreeSnapshot } from '@generated/bindings';
import { backend } from '../client/commands';
import { readWorkspaceTree } from '../client/startupReads';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useReportFailure } from '../common/failures';
import { applyTreeChange } from './model/tree';

export interface WorkspaceTree {
  snapshot: WorkspaceTreeSnapshot | null;
  search: WorkspaceTreeSearchResult | null;
  query: string;
  setQuery(query: string): void;
  // Runs a tree edit; true when the back end accepted it.
  edit(run: () => Promise<WorkspaceTreeSnapshot>): Promise<boolean>;
  reload(): void;
}

const SEARCH_PAUSE_MS = 150;

export function useWorkspaceTree(workspaceId: number | null): WorkspaceTree {
  const report = useReportFailure();
  const [snapshot, setSnapshot] = useState<WorkspaceTreeSnapshot | null>(null);
  const [search, setSearch] = useState<WorkspaceTreeSearchResult | null>(null);
  const [query, setQuery] = useState('');
  const current = useRef(workspaceId);
  current.current = workspaceId;

  const reload = useCallback(() => {
    if (workspaceId === null) return;
    readWorkspaceTree(workspaceId)
      .then((s) => current.current === workspaceId && setSnapshot(s))
      .catch(report);
  }, [workspaceId, report]);

  useEffect(() => {
    setSnapshot(null);
    setSearch(null);
    reload();
  }, [reload]);
  useOnReconnect(reload);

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
        return true;
      } catch (e) {
        report(e);
        return false;
      }
    },
    [workspaceId, query, runSearch, report],
  );

  return { snapshot, search, query, setQuery, edit, reload };
}
