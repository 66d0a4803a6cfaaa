// Keeps the library's index book for the open workspace: the indexed paths, the stored failures of
// index tasks, every "workspace-index-progress" event, and the stored index of each file the panel
// shows (read lazily, only for visible rows). The last progress event of the workspace is the
// running index's live state.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { EventPayloads } from '@generated/bindings';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useReportFailure } from '../common/failures';
import { openLibrary, updateBook } from './libraryState';
import {
  failuresFromTasks,
  needsStoredIndex,
  withBatchResult,
  withIndexProgress,
  withIndexedPaths,
  withStoredFailures,
  withStoredIndex,
  type BatchResultLike,
  type IndexBook,
} from './model/indexState';
import { emptyLog, withRunEvent, type RunLog } from './model/runReport';

export type IndexProgress = EventPayloads['workspace-index-progress'];

export interface IndexBookControl {
  progress: IndexProgress | null;
  // The files the running (or last) run has named in its events.
  log: RunLog;
  // Reads what the book lacks for these paths (the stored index of each "checking" file).
  want(paths: readonly string[], book: IndexBook): void;
  takeResult(result: BatchResultLike): void;
  refresh(): void;
}

const READS_AT_ONCE = 4;
const TREE_CHANGE_PAUSE_MS = 200;

export function useIndexBook(workspaceId: number | null, roots: readonly string[]): IndexBookControl {
  const report = useReportFailure();
  const [progress, setProgress] = useState<IndexProgress | null>(null);
  const [log, setLog] = useState<RunLog>(emptyLog);
  const reading = useRef(new Set<string>());
  const queue = useRef<string[]>([]);
  const rootsRef = useRef(roots);
  rootsRef.current = roots;

  useEffect(() => {
    openLibrary(workspaceId);
    setProgress(null);
    setLog(emptyLog);
    reading.current.clear();
    queue.current = [];
  }, [workspaceId]);

  const refresh = useCallback(() => {
    if (workspaceId === null) return;
    Promise.all([backend.listIndexedWorkspaceMediaPaths(workspaceId), backend.listTaskExecutions()])
      .then(([paths, tasks]) => updateBook(workspaceId, (book) => withStoredFailures(withIndexedPaths(book, paths), failuresFromTasks(tasks, workspaceId))))
      .catch(report);
  }, [workspaceId, report]);

  useEffect(refresh, [refresh]);
  useOnReconnect(refresh);

  // A rename or move carries a file's index along under its new path; a burst of changes on disk
  // is read once it has passed.
  const treeChanged = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimeout(treeChanged.current ?? undefined), []);
  useEvent('workspace-tree-changed', (change) => {
    if (change.workspaceId !== workspaceId) return;
    clearTimeout(treeChanged.current ?? undefined);
    treeChanged.current = setTimeout(refresh, TREE_CHANGE_PAUSE_MS);
  });

  const pump = useCallback(() => {
    if (workspaceId === null) return;
    while (reading.current.size < READS_AT_ONCE && queue.current.length > 0) {
      const path = queue.current.shift()!;
      reading.current.add(path);
      backend
        .getWorkspaceMediaIndexAsset(workspaceId, path)
        .then((asset) => updateBook(workspaceId, (book) => withStoredIndex(book, path, asset)))
        .catch(report)
        .finally(() => {
          reading.current.delete(path);
          pump();
        });
    }
  }, [workspaceId, report]);

  const want = useCallback(
    (paths: readonly string[], book: IndexBook) => {
      for (const path of paths) if (needsStoredIndex(book, path) && !reading.current.has(path) && !queue.current.includes(path)) queue.current.push(path);
      pump();
    },
    [pump],
  );

  useEvent('workspace-index-progress', (event) => {
    if (event.workspaceId !== workspaceId) return;
    setProgress(event);
    setLog((now) => withRunEvent(now, event, rootsRef.current));
    updateBook(event.workspaceId, (book) => withIndexProgress(book, event, rootsRef.current));
    const lightweightDone = event.phase === 'lightweight_indexing' && event.completedSteps === event.totalSteps;
    if (event.phase === 'completed' || lightweightDone) refresh();
  });

  const takeResult = useCallback(
    (result: BatchResultLike) => {
      if (workspaceId !== null) updateBook(workspaceId, (book) => withBatchResult(book, result, rootsRef.current));
      refresh();
    },
    [workspaceId, refresh],
  );

  return { progress, log, want, takeResult, refresh };
}
