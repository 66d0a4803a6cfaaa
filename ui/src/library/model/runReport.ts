// What an index run did, file by file, as the summary at the media panel's foot tells it: the files
// it indexed and each failure, by the file's path in the workspace. A run inside a command answers
// with its result; a task run is followed through its progress events ("file_completed" names the
// file, "file_failed" names it with the back end's text). When the run has ended, the files it
// indexed are looked for in the folder as it is then: one that was deleted or moved away meanwhile
// was indexed under a name that is gone, and the summary counts it as failed, saying why.
import { toWorkspaceRelative } from '../../common/workspacePaths';

export interface RunFailure {
  readonly path: string;
  // The back end's text; null for a file that is no longer in the folder.
  readonly message: string | null;
}

export interface RunReport {
  readonly total: number;
  readonly indexed: readonly string[];
  readonly failures: readonly RunFailure[];
  // New and refreshed files, where the run's result says; a run followed by events does not.
  readonly created: number | null;
  readonly updated: number | null;
  // Failures the run counted that this page did not see (it opened while the run was under way).
  readonly unseenFailures: number;
}

export interface BatchResultCounts {
  readonly discoveredCount: number;
  readonly createdCount: number;
  readonly updatedCount: number;
  readonly failures: readonly { readonly filePath: string; readonly message: string }[];
  readonly items: readonly { readonly relativePath: string }[];
}

export function reportOfResult(result: BatchResultCounts, roots: readonly string[]): RunReport {
  return {
    total: result.discoveredCount,
    indexed: result.items.map((i) => i.relativePath),
    failures: result.failures.map((f) => ({ path: toWorkspaceRelative(f.filePath, roots), message: f.message })),
    created: result.createdCount,
    updated: result.updatedCount,
    unseenFailures: 0,
  };
}

// The files of a run as its progress events named them, since its "started".
export interface RunLog {
  readonly indexed: readonly string[];
  readonly failures: readonly RunFailure[];
}

export const emptyLog: RunLog = { indexed: [], failures: [] };

export interface RunEventLike {
  readonly phase: string;
  readonly currentFilePath: string | null;
  readonly message: string | null;
}

export function withRunEvent(log: RunLog, event: RunEventLike, roots: readonly string[]): RunLog {
  const file = event.currentFilePath === null ? null : toWorkspaceRelative(event.currentFilePath, roots);
  if (event.phase === 'started') return emptyLog;
  if (file === null) return log;
  if (event.phase === 'file_completed') return { ...log, indexed: [...log.indexed, file] };
  if (event.phase === 'file_failed') return { ...log, failures: [...log.failures, { path: file, message: event.message ?? '' }] };
  return log;
}

export function reportOfLog(log: RunLog, completed: { readonly discoveredCount: number; readonly failedCount: number }): RunReport {
  return {
    total: completed.discoveredCount,
    indexed: log.indexed,
    failures: log.failures,
    created: null,
    updated: null,
    unseenFailures: Math.max(0, completed.failedCount - log.failures.length),
  };
}

/** The report once the folder was looked at: each indexed file not found there counts as failed. */
export function withFilesGone(report: RunReport, present: (relativePath: string) => boolean): RunReport {
  const gone = report.indexed.filter((p) => !present(p));
  if (gone.length === 0) return report;
  return {
    ...report,
    indexed: report.indexed.filter(present),
    failures: [...report.failures, ...gone.map((path) => ({ path, message: null }))],
    created: null,
    updated: null,
  };
}
