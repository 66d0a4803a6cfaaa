// Follows one queued task by its id to its end, as its stored row tells it: waiting, running with its
// progress, then completed (a call), failed (the back end's text exactly as stored) or aborted. The
// row is read at once, again on every event of the task and now and then until it ends, since the
// events are no record of the end: some executors send none for their failures, one may come before
// the view follows the id, and the queue writes the final status only after the executor's event.
import { useCallback, useEffect, useRef, useState } from 'react';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useReportFailure } from './failures';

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

export function useTaskOutcome(onCompleted: () => void) {
  const report = useReportFailure();
  const [task, setTask] = useState<FollowedTask | null>(null);
  // Bumped to read the row before the pause is over (an event of the task, a reconnect).
  const [nudge, setNudge] = useState(0);
  const completed = useRef(onCompleted);
  completed.current = onCompleted;

  const id = task?.id ?? null;
  const ended = taskEnded(task);
  useEffect(() => {
    if (id === null || ended) return;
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
        if (row.status === 'completed') completed.current();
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
  }, [id, ended, nudge, report]);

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

  const follow = useCallback((taskId: string) => setTask({ id: taskId, status: 'pending', progress: null, failure: null, result: null }), []);
  const abort = useCallback(() => {
    if (id !== null) backend.abortTaskExecution(id).then(() => setNudge((n) => n + 1), report);
  }, [id, report]);

  return { task, follow, abort, running: !ended, failure: task?.failure ?? null };
}
