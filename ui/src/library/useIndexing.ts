// The indexing actions of the library and the offer that keeps a newcomer from indexing with
// analyses this machine cannot run. Before a workspace's first full index (or while the indexing
// settings were never saved) the page looks for the analyses' files where it can; the analyses
// found missing are offered switched off before anything runs. When a file then fails for want of
// an analysis' files anyway (nothing could tell beforehand), the offer comes with that failure,
// and saving it indexes again.
import { useCallback, useRef, useState } from 'react';
import type { BatchIndexResult, JsonValue } from '@generated/bindings';
import { backend } from '../client/commands';
import { useEvent } from '../client/hooks';
import { useReportFailure } from '../common/failures';
import {
  analysesNamedIn,
  analysesToOffer,
  isFirstIndex,
  readSwitches,
  writeSwitches,
  type AnalysisCheck,
  type BooleanSwitch,
  type IndexingSwitches,
} from '../common/models/analyses';
import { INDEXING_SETTING, probeAnalyses } from '../common/models/probeAnalyses';

export type IndexAction =
  | { kind: 'workspace-task' }
  | { kind: 'workspace-now' }
  | { kind: 'file'; relativePath: string }
  | { kind: 'files'; relativePaths: string[] }
  | { kind: 'lightweight'; relativePaths: string[] };

export interface Offer {
  action: IndexAction;
  stored: JsonValue | null;
  proposed: IndexingSwitches;
  checks: AnalysisCheck[];
  modelFolder: string;
  // The failure that named the missing analyses, when the offer follows one.
  failure: string | null;
  // The analyses this offer switches off.
  offered: BooleanSwitch[];
}

export interface Indexing {
  start(action: IndexAction): Promise<void>;
  offer: Offer | null;
  // Saves `switches` (null: keeps what is stored) and runs the offer's action.
  answer(switches: IndexingSwitches | null): Promise<void>;
  dismiss(): void;
  result: BatchIndexResult | null;
  running: boolean;
}

// Files named one by one (the audio files a whole-workspace run leaves waiting), as one result.
async function indexEach(workspaceId: number, relativePaths: readonly string[]): Promise<BatchIndexResult> {
  const total: BatchIndexResult = {
    workspaceId,
    discoveredCount: 0,
    indexedCount: 0,
    createdCount: 0,
    updatedCount: 0,
    failedCount: 0,
    failures: [],
    items: [],
  };
  for (const path of relativePaths) {
    const one = await backend.createWorkspaceFileIndex(workspaceId, path);
    total.discoveredCount += one.discoveredCount;
    total.indexedCount += one.indexedCount;
    total.createdCount += one.createdCount;
    total.updatedCount += one.updatedCount;
    total.failedCount += one.failedCount;
    total.failures.push(...one.failures);
    total.items.push(...one.items);
  }
  return total;
}

export function useIndexing(workspaceId: number | null, onResult: (result: BatchIndexResult) => void): Indexing {
  const report = useReportFailure();
  const [offer, setOffer] = useState<Offer | null>(null);
  const [result, setResult] = useState<BatchIndexResult | null>(null);
  const [running, setRunning] = useState(false);
  // Workspaces whose first-index offer was answered in this session.
  const answered = useRef(new Set<number>());
  const lastAction = useRef<IndexAction>({ kind: 'workspace-task' });
  const offerRef = useRef<Offer | null>(null);
  offerRef.current = offer;

  const run = useCallback(
    async (action: IndexAction) => {
      if (workspaceId === null) return;
      lastAction.current = action;
      if (action.kind === 'workspace-task') {
        await backend.enqueueWorkspaceIndexTask(workspaceId, null, false).catch(report);
        return;
      }
      setRunning(true);
      setResult(null);
      try {
        const outcome =
          action.kind === 'workspace-now'
            ? await backend.createWorkspaceIndexes(workspaceId)
            : action.kind === 'file'
              ? await backend.createWorkspaceFileIndex(workspaceId, action.relativePath)
              : action.kind === 'files'
                ? await indexEach(workspaceId, action.relativePaths)
                : await backend.createWorkspaceLightweightIndexes(workspaceId, action.relativePaths);
        setResult(outcome);
        onResult(outcome);
      } catch (e) {
        report(e);
      } finally {
        setRunning(false);
      }
    },
    [workspaceId, report, onResult],
  );

  const offerAfterFailure = useCallback(async (failure: string, action: IndexAction) => {
    if (offerRef.current) return;
    const stored = await backend.getConfigValue(INDEXING_SETTING).catch(() => null);
    const switches = readSwitches(stored);
    const named = analysesNamedIn(failure, switches);
    if (named.length === 0) return;
    const { checks, folder } = await probeAnalyses();
    // Beside the analysis the failure names, every other one seen unable to run here: indexing
    // again with it on would only fail on it next.
    const offered = [...new Set([...named, ...analysesToOffer(switches, checks).map((c) => c.key)])];
    const proposed = { ...switches };
    for (const key of offered) proposed[key] = false;
    setOffer({ action, stored, proposed, checks, modelFolder: folder, failure, offered });
  }, []);

  const start = useCallback(
    async (action: IndexAction) => {
      if (workspaceId === null) return;
      const full = action.kind !== 'lightweight';
      if (full && !answered.current.has(workspaceId)) {
        try {
          const [stored, tasks] = await Promise.all([backend.getConfigValue(INDEXING_SETTING), backend.listTaskExecutions()]);
          if (stored === null || isFirstIndex(tasks, workspaceId)) {
            const switches = readSwitches(stored);
            const { checks, folder } = await probeAnalyses();
            const offered = analysesToOffer(switches, checks).map((c) => c.key);
            // Asked until answered: cancelling the offer means "not now", not "as it is".
            if (offered.length === 0) answered.current.add(workspaceId);
            else {
              const proposed = { ...switches };
              for (const key of offered) proposed[key] = false;
              setOffer({ action, stored, proposed, checks, modelFolder: folder, failure: null, offered });
              return;
            }
          }
        } catch (e) {
          report(e);
          return;
        }
      }
      await run(action);
    },
    [workspaceId, run, report],
  );

  // The failures of a run name what is missing; the run may be a task of this page or not.
  useEvent('workspace-index-progress', (event) => {
    if (event.workspaceId !== workspaceId || event.phase !== 'file_failed' || !event.message) return;
    void offerAfterFailure(event.message, lastAction.current);
  });

  const answer = useCallback(
    async (switches: IndexingSwitches | null) => {
      const current = offerRef.current;
      if (!current) return;
      if (switches !== null) {
        try {
          await backend.setConfigValue(INDEXING_SETTING, writeSwitches(current.stored, switches));
        } catch (e) {
          report(e);
          return;
        }
      }
      if (workspaceId !== null) answered.current.add(workspaceId);
      setOffer(null);
      await run(current.action);
    },
    [workspaceId, run, report],
  );

  return { start, offer, answer, dismiss: () => setOffer(null), result, running };
}
