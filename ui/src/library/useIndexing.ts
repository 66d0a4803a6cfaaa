// The indexing actions of the library and the offer that keeps a newcomer from indexing with
// analyses this machine cannot run. Before a workspace's first full index (or while the indexing
// settings were never saved) the page looks for the analyses' files where it can; the analyses
// found missing are offered switched off before anything runs. Whether the offer is due is read
// ahead, when the workspace is shown, so that the click answers at once: the offer opens, and the
// look for the files, which can take a while, fills it in (or closes it and indexes, when nothing
// is missing). When a file then fails for want of an analysis' files anyway (nothing could tell
// beforehand), the offer comes with that failure, and saving it indexes again.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { BatchIndexResult, JsonValue } from '@generated/bindings';
import { backend, CommandFailure } from '../client/commands';
import { failureText } from '../client/failure';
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
  // Null while the page still looks for the analyses' files.
  checks: AnalysisCheck[] | null;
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
  // A click being answered: the checks before a first index are read.
  checking: boolean;
}

function emptyResult(workspaceId: number): BatchIndexResult {
  return { workspaceId, discoveredCount: 0, indexedCount: 0, createdCount: 0, updatedCount: 0, failedCount: 0, failures: [], items: [] };
}

// One file indexed by name. The command refuses a file that fails with the file's text, which is
// that file's failure in the run's result: the summary names the file beside it.
async function indexOne(workspaceId: number, relativePath: string): Promise<BatchIndexResult> {
  try {
    return await backend.createWorkspaceFileIndex(workspaceId, relativePath);
  } catch (e) {
    if (!(e instanceof CommandFailure)) throw e;
    const message = failureText(e, { connectionLost: '', unexpected: (detail) => detail });
    return { ...emptyResult(workspaceId), discoveredCount: 1, failedCount: 1, failures: [{ filePath: relativePath, message }] };
  }
}

// Files named one by one (the audio files a whole-workspace run leaves waiting), as one result; a
// file that fails does not keep the next from its turn.
async function indexEach(workspaceId: number, relativePaths: readonly string[]): Promise<BatchIndexResult> {
  const total = emptyResult(workspaceId);
  for (const path of relativePaths) {
    const one = await indexOne(workspaceId, path);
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

// Whether the offer before a first index is due, and the stored indexing settings.
async function offerDue(workspaceId: number): Promise<{ due: boolean; stored: JsonValue | null }> {
  const [stored, tasks] = await Promise.all([backend.getConfigValue(INDEXING_SETTING), backend.listTaskExecutions()]);
  return { due: stored === null || isFirstIndex(tasks, workspaceId), stored };
}

// Workspaces whose first-index offer was answered, for the window's life: the media panel that holds
// the indexing is made anew each time the window shows another workspace.
const answered = new Set<number>();

export function useIndexing(workspaceId: number | null, onResult: (result: BatchIndexResult) => void): Indexing {
  const report = useReportFailure();
  const [offer, setOffer] = useState<Offer | null>(null);
  const [result, setResult] = useState<BatchIndexResult | null>(null);
  const [running, setRunning] = useState(false);
  const [checking, setChecking] = useState(false);
  // Whether the offer is due for the workspace shown, read ahead and again at each click (due when
  // the read failed: the click's own read tells).
  const ahead = useRef<{ workspaceId: number; read: Promise<{ due: boolean; stored: JsonValue | null }> } | null>(null);
  useEffect(() => {
    if (workspaceId === null) return;
    ahead.current = { workspaceId, read: offerDue(workspaceId).catch(() => ({ due: true, stored: null })) };
  }, [workspaceId]);
  // The offer opened on a click while its checks are still read; dismissing it drops them.
  const waiting = useRef<Offer | null>(null);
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
              ? await indexOne(workspaceId, action.relativePath)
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
      if (full && !answered.has(workspaceId)) {
        setChecking(true);
        try {
          const early = ahead.current?.workspaceId === workspaceId ? await ahead.current.read : { due: true, stored: null };
          let pending: Offer | null = null;
          if (early.due) {
            const proposed = readSwitches(early.stored);
            pending = { action, stored: early.stored, proposed, checks: null, modelFolder: '', failure: null, offered: [] };
            waiting.current = pending;
            setOffer(pending);
          }
          setChecking(false);
          const [{ due, stored }, probed] = await Promise.all([offerDue(workspaceId), early.due ? probeAnalyses() : null]);
          ahead.current = { workspaceId, read: Promise.resolve({ due, stored }) };
          // Dismissed while the checks were read: nothing runs.
          if (pending !== null && waiting.current !== pending) return;
          waiting.current = null;
          if (due) {
            const switches = readSwitches(stored);
            const { checks, folder } = probed ?? (await probeAnalyses());
            const offered = analysesToOffer(switches, checks).map((c) => c.key);
            // Asked until answered: cancelling the offer means "not now", not "as it is".
            if (offered.length > 0) {
              const proposed = { ...switches };
              for (const key of offered) proposed[key] = false;
              setOffer({ action, stored, proposed, checks, modelFolder: folder, failure: null, offered });
              return;
            }
            answered.add(workspaceId);
          }
          if (pending !== null) setOffer((o) => (o === pending ? null : o));
        } catch (e) {
          waiting.current = null;
          setOffer((o) => (o?.checks === null ? null : o));
          report(e);
          return;
        } finally {
          setChecking(false);
        }
      }
      await run(action);
    },
    [workspaceId, run, report],
  );

  // The failures of a run name what is missing; the run may be a task of this page or not.
  useEvent('workspace-index-progress', (event) => {
    if (event.workspaceId !== workspaceId) return;
    // A run this page does not wait for (a folder's task, another window's) tells its own end.
    if (event.phase === 'started' && !running) setResult(null);
    if (event.phase !== 'file_failed' || !event.message) return;
    void offerAfterFailure(event.message, lastAction.current);
  });

  const answer = useCallback(
    async (switches: IndexingSwitches | null) => {
      const current = offerRef.current;
      if (!current || current.checks === null) return;
      if (switches !== null) {
        try {
          await backend.setConfigValue(INDEXING_SETTING, writeSwitches(current.stored, switches));
        } catch (e) {
          report(e);
          return;
        }
      }
      if (workspaceId !== null) answered.add(workspaceId);
      setOffer(null);
      await run(current.action);
    },
    [workspaceId, run, report],
  );

  const dismiss = useCallback(() => {
    waiting.current = null;
    setOffer(null);
  }, []);

  return { start, offer, answer, dismiss, result, running, checking };
}
