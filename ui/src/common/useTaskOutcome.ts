// Follows one queued task by its id to its end, as its stored row tells it: waiting, running with its
// progress, then completed (a call), failed (the back end's text exactly as stored) or aborted. The
// row is read at once, again on every event of the task and now and then until it ends (while its
// view is shown), since the events are no record of the end: some executors send none for their
// failures, one may come before the view follows the id, and the queue writes the final status only
// after the executor's event.
// A view names the place it follows from (its slot): the task of a slot outlives the view, so a view
// left while its task runs finds the task again when it is shown, read anew, with its end (a failure
// too) if it ended meanwhile; until the page is reloaded, the view lets an ended task go (it starts
// another run of its own), or the task's row is deleted.
import { useCallback, useEffect, useId, useRef, useState, useSyncExternalStore } from 'react';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useReportFailure } from './failures';
import { useViewShown } from './viewProps';

export interface FollowedTask {
  id: string;
  status: string;
  // 0 to 1, or null before the task reports any.
  progress: number | null;
  // The stored failure text of a failed task.
  failure: string | null;
  // The stored result of a completed task (what it wrote, for instance), as the executor left it.
  result: string | null;
}

const ENDED: ReadonlySet<string> = new Set(['completed', 'failed', 'aborted']);
// While the task has not ended, its row is read again this often.
const READ_PAUSE_MS = 1000;

export function taskEnded(task: FollowedTask | null): boolean {
  return task === null || ENDED.has(task.status);
}

// The task each slot follows, as its row last confirmed it, for the page's life.
const followed = new Map<string, FollowedTask>();
const listeners = new Set<() => void>();
function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
function update(slot: string, change: (now: FollowedTask | null) => FollowedTask | null) {
  const now = followed.get(slot) ?? null;
  const next = change(now);
  if (next === now) return;
  if (next) followed.set(slot, next);
  else followed.delete(slot);
  for (const listener of listeners) listener();
}

/** Every slot lets the task go: its row was deleted from the task panel, so no view shows its end. */
export function forgetTask(taskId: string): void {
  for (const [slot, task] of Array.from(followed)) if (task.id === taskId) update(slot, () => null);
}

/** `slot` names where the view follows from (one task at a time each), with what it works on where
 *  the view can change that (the workspace, the file); null follows only while the view is shown.
 *  `onCompleted` is called with the completed task when a read finds its end. */
export function useTaskOutcome(slot: string | null, onCompleted: (task: FollowedTask) => void) {
  const report = useReportFailure();
  // A view without a slot keeps its task in a slot of its own that leaves with it.
  const ownSlot = `own:${useId()}`;
  const key = slot ?? ownSlot;
  useEffect(() => (slot === null ? () => update(ownSlot, () => null) : undefined), [slot, ownSlot]);
  const task = useSyncExternalStore(subscribe, () => followed.get(key) ?? null);
  const setTask = useCallback((change: (now: FollowedTask | null) => FollowedTask | null) => update(key, change), [key]);
  // Bumped to read the row before the pause is over (an event of the task, a reconnect).
  const [nudge, setNudge] = useState(0);
  const completed = useRef(onCompleted);
  completed.current = onCompleted;

  const id = task?.id ?? null;
  const ended = taskEnded(task);
  // A kept view hidden reads no row: shown again, it reads the row at once and goes on from there.
  const shown = useViewShown();
  useEffect(() => {
    if (id === null || ended || !shown) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const read = async () => {
      try {
        const row = (await backend.listTaskExecutions()).find((r) => r.id === id);
        if (!live) return;
        // A row deleted from the task panel is no longer followed.
        if (!row) return setTask((now) => (now?.id === id ? null : now));
        const next = {
          id,
          status: row.status,
          progress: row.progress,
          failure: row.status === 'failed' ? (row.errorMessage ?? '') : null,
          result: row.status === 'completed' ? row.resultJson : null,
        };
        setTask((now) => (now?.id === id ? next : now));
        if (row.status === 'completed') completed.current(next);
        if (!ENDED.has(row.status)) timer = setTimeout(() => void read(), READ_PAUSE_MS);
      } catch (e) {
        if (live) report(e);
      }
    };
    void read();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [id, ended, shown, nudge, report, setTask]);

  const mine = (taskId: string) => taskId === id && !ended;
  useEvent('task-execution-updated', (e) => {
    if (!mine(e.taskId)) return;
    // The progress shows at once; the status follows from the row, which the queue writes itself.
    setTask((now) => (now?.id === e.taskId && e.progress !== null && e.progress !== undefined ? { ...now, progress: e.progress } : now));
  });
  const readNow = () => setNudge((n) => n + 1);
  useEvent('task-execution-completed', (e) => {
    if (mine(e.taskId)) readNow();
  });
  useEvent('task-execution-failed', (e) => {
    if (mine(e.taskId)) readNow();
  });
  useOnReconnect(readNow);

  const follow = useCallback((taskId: string) => setTask(() => ({ id: taskId, status: 'pending', progress: null, failure: null, result: null })), [setTask]);
  const abort = useCallback(() => {
    if (id !== null) backend.abortTaskExecution(id).then(() => setNudge((n) => n + 1), report);
  }, [id, report]);

  // Once ended, its line gives way to a run the view starts otherwise (an export made at once).
  const dismiss = useCallback(() => setTask((now) => (now && ENDED.has(now.status) ? null : now)), [setTask]);

  return { task, follow, abort, dismiss, running: !ended, failure: task?.failure ?? null };
}
