// The task panel's list: the persisted executions as `list_task_executions` gives them (newest
// change first), updated by the task events between two listings.
//
// A progress event updates its row in place. The end of an execution is written by the queue only
// after the executor has sent its "completed" or "failed" event (an abort or a pause raised late
// still turns it into "aborted" or "paused"), so those events never set a status here: they mark
// the row as settling, and the panel lists again until the row holds its final status. A control
// (pause, resume, abort) takes effect when the execution notices it, often without any event: the
// row settles until its status is no longer the one it had when the control was accepted.

import { TRANSCRIPT_STORED_PROGRESS } from '../../common/transcriptionStage';

export interface TaskRowLike {
  readonly id: string;
  readonly taskType: string;
  readonly status: string;
  readonly progress: number | null;
  readonly updatedAt: number;
}

export interface TaskEventLike {
  readonly taskId: string;
  readonly progress?: number | null;
  readonly status?: string;
}

export type TaskEventName = 'task-execution-updated' | 'task-execution-completed' | 'task-execution-failed';

export interface TaskListState<T extends TaskRowLike> {
  readonly rows: readonly T[];
  // Ids waiting for a listing that shows their change: to any final status (null), or away from
  // the status they had when a control was accepted.
  readonly settling: ReadonlyMap<string, string | null>;
  // An event named an id that the list does not hold: list again.
  readonly stale: boolean;
  // Ids the last listing showed waiting. An event that shows one running changes its status here,
  // but its start time and its place in the list (latest change first) come with a listing only.
  readonly waiting: ReadonlySet<string>;
}

export const FINAL_STATUSES: ReadonlySet<string> = new Set(['completed', 'failed', 'aborted', 'paused']);

export function fromListing<T extends TaskRowLike>(previous: TaskListState<T> | null, listed: readonly T[]): TaskListState<T> {
  // Rows that did not change keep their identity, so only changed rows are drawn again.
  const before = new Map(previous?.rows.map((r) => [r.id, r]) ?? []);
  const rows = listed.map((row) => {
    const old = before.get(row.id);
    return old && sameRow(old, row) ? old : row;
  });
  const byId = new Map(rows.map((r) => [r.id, r.status]));
  const settling = new Map(
    [...(previous?.settling ?? [])].filter(([id, from]) => {
      const status = byId.get(id);
      return status !== undefined && (from === null ? !FINAL_STATUSES.has(status) : status === from);
    }),
  );
  const waiting = new Set(rows.filter((r) => r.status === 'pending').map((r) => r.id));
  return { rows, settling, stale: false, waiting };
}

function sameRow<T extends TaskRowLike>(a: T, b: T): boolean {
  const keys = Object.keys(b) as (keyof T)[];
  return keys.length === Object.keys(a).length && keys.every((k) => a[k] === b[k]);
}

export function withTaskEvent<T extends TaskRowLike>(state: TaskListState<T>, name: TaskEventName, event: TaskEventLike): TaskListState<T> {
  const index = state.rows.findIndex((r) => r.id === event.taskId);
  const row = state.rows[index];
  if (row === undefined) return state.stale ? state : { ...state, stale: true };
  if (name === 'task-execution-updated') {
    // A progress report that arrives after the listing showed the end does not reopen the row.
    if (FINAL_STATUSES.has(row.status)) return state;
    const status = event.status ?? row.status;
    const progress = event.progress === undefined ? row.progress : event.progress;
    if (status === row.status && progress === row.progress) return state;
    const rows = state.rows.slice();
    rows[index] = { ...row, status, progress } as T;
    return { ...state, rows };
  }
  if (FINAL_STATUSES.has(row.status) || state.settling.get(event.taskId) === null) return state;
  return { ...state, settling: new Map(state.settling).set(event.taskId, null) };
}

// A control of the row was accepted: list until its status moves on.
export function expectChange<T extends TaskRowLike>(state: TaskListState<T>, id: string): TaskListState<T> {
  const row = state.rows.find((r) => r.id === id);
  return row ? { ...state, settling: new Map(state.settling).set(id, row.status) } : state;
}

// A waiting execution starts without an event of its own; the panel looks again now and then,
// until a listing shows that it started.
export function hasWaiting<T extends TaskRowLike>(state: TaskListState<T>): boolean {
  return state.waiting.size > 0;
}

// Several executors end without an event (a correction that fails, a failure before the work
// starts): while an execution runs, the panel looks again now and then to see its end.
export function hasRunning<T extends TaskRowLike>(state: TaskListState<T>): boolean {
  return state.rows.some((r) => r.status === 'running');
}

// Whether the panel has to list again: an unknown id, or rows waiting for their final status.
export function needsListing<T extends TaskRowLike>(state: TaskListState<T>): boolean {
  return state.stale || state.settling.size > 0;
}

export type TaskAction = 'pause' | 'resume' | 'abort' | 'delete';

// The controls a row offers by its status. A running execution of a type that the back end lists as
// not pausable offers no Pause: the queue would refuse it (a waiting one can always be paused).
export function actionsFor(status: string, pausable: boolean): TaskAction[] {
  switch (status) {
    case 'pending':
      return ['pause', 'abort', 'delete'];
    case 'running':
      return pausable ? ['pause', 'abort', 'delete'] : ['abort', 'delete'];
    case 'paused':
      return ['resume', 'abort', 'delete'];
    default:
      return ['delete'];
  }
}

// A long task: one that ran at least this long, worth a desktop notification when it ends unseen.
export const LONG_TASK_SECONDS = 30;

export function isLongRun(startedAt: number | null, endedAt: number): boolean {
  return startedAt !== null && endedAt - startedAt >= LONG_TASK_SECONDS;
}

// The file a task works on, from its stored parameters: a media file's path, a workspace-relative
// path, or null for the whole workspace.
export function taskSubject(parametersJson: string | null): string | null {
  if (!parametersJson) return null;
  try {
    const p = JSON.parse(parametersJson) as Record<string, unknown>;
    const request = (p.request ?? {}) as Record<string, unknown>;
    for (const value of [p.relativePath, p.mediaFilePath, request.mediaFilePath]) if (typeof value === 'string' && value.length > 0) return value;
    return null;
  } catch {
    return null;
  }
}

// A failure at or past the stored mark leaves the transcript in place: the follow-up failed, not the
// transcription.
export function transcriptStoredBeforeFailure(row: Pick<TaskRowLike, 'taskType' | 'status' | 'progress'>): boolean {
  return row.taskType === 'local_transcription' && row.status === 'failed' && row.progress !== null && row.progress >= TRANSCRIPT_STORED_PROGRESS;
}
