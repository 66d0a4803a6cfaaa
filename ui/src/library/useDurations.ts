// Durations of the media files in view: a file's stored index carries it; for a file without one,
// or one changed since its index, the back end probes the file. A file that cannot be probed shows
// no duration (its index state tells the user more); nothing is read twice while the workspace
// stays open, but for a file the folder shows with another size or time.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { WorkspaceTreeNode } from '@generated/bindings';
import { backend } from '../client/commands';
import { changedSinceIndex, type IndexBook } from './model/indexState';

export interface Durations {
  // Seconds from a probe; an indexed file's duration is in the index book.
  of(node: WorkspaceTreeNode): number | null | undefined;
  want(nodes: readonly WorkspaceTreeNode[], book: IndexBook): void;
}

const keyOf = (node: WorkspaceTreeNode) => `${node.relativePath}\n${node.size}\n${node.modifiedAt}`;

export function useDurations(workspaceId: number | null): Durations {
  const [known, setKnown] = useState<ReadonlyMap<string, number | null>>(new Map());
  const asked = useRef(new Set<string>());
  useEffect(() => {
    setKnown(new Map());
    asked.current = new Set();
  }, [workspaceId]);

  const want = useCallback(
    (nodes: readonly WorkspaceTreeNode[], book: IndexBook) => {
      if (workspaceId === null) return;
      for (const node of nodes) {
        // A file whose state is still being read gets its duration with its stored index.
        const key = keyOf(node);
        if (asked.current.has(key) || (book.indexed.has(node.relativePath) && !changedSinceIndex(book, node.relativePath, node))) continue;
        asked.current.add(key);
        backend
          .getWorkspaceMediaDurationSeconds(workspaceId, node.absolutePath)
          .then(
            (seconds) => seconds,
            () => null,
          )
          .then((seconds) => setKnown((now) => new Map(now).set(key, seconds)));
      }
    },
    [workspaceId],
  );

  return { of: (node: WorkspaceTreeNode) => known.get(keyOf(node)), want };
}
