// The persisted task executions and their live state: listed at start (so the panel is right after
// a reload or a restart), moved by the task events, and listed again when this page queues a task,
// when an event names an execution the list does not hold, when an execution has announced its end,
// and now and then while executions wait or run (either may change without an event). A long task that ends
// while the window is not focused is announced by a desktop notification.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { TaskExecutionListItem } from '@generated/bindings';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect, useTaskQueued } from '../client/hooks';
import { useReportFailure } from '../common/failures';
import { useT } from '../i18n/messages';
import {
  expectChange,
  fromListing,
  hasRunning,
  hasWaiting,
  isLongRun,
  needsListing,
  withTaskEvent,
  type TaskEventName,
  type TaskListState,
} from './model/taskList';
import { taskTypeName } from './taskNames';

// The queue writes an execution's end just after its executor's event; the next listing waits this long.
const SETTLE_PAUSE_MS = 150;
// While executions wait or run, the panel lists again this often to see them start or end.
const UNFINISHED_PAUSE_MS = 1000;

export interface TaskList {
  state: TaskListState<TaskExecutionListItem> | null;
  reload(): Promise<void>;
  // A control of the execution was accepted; the panel follows it until its status changes.
  accepted(id: string): void;
}

export function useTaskList(): TaskList {
  const t = useT();
  const report = useReportFailure();
  const [state, setState] = useState<TaskListState<TaskExecutionListItem> | null>(null);
  const listing = useRef<Promise<void> | null>(null);
  const again = useRef(false);

  const reload = useCallback((): Promise<void> => {
    if (listing.current) {
      again.current = true;
      return listing.current;
    }
    const run = backend
      .listTaskExecutions()
      .then((rows) => setState((now) => fromListing(now, rows)))
      .catch(report)
      .finally(() => {
        listing.current = null;
        if (again.current) {
          again.current = false;
          void reload();
        }
      });
    listing.current = run;
    return run;
  }, [report]);

  useEffect(() => void reload(), [reload]);
  useOnReconnect(() => void reload());
  useTaskQueued(() => void reload());

  useEffect(() => {
    if (!state || !(needsListing(state) || hasWaiting(state) || hasRunning(state))) return;
    const timer = setTimeout(() => void reload(), needsListing(state) ? SETTLE_PAUSE_MS : UNFINISHED_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [state, reload]);

  const accepted = useCallback((id: string) => setState((now) => (now ? expectChange(now, id) : now)), []);

  const notify = (taskId: string, failed: boolean) => {
    const row = state?.rows.find((r) => r.id === taskId);
    if (!row || document.hasFocus() || !isLongRun(row.startedAt, Math.floor(Date.now() / 1000))) return;
    const title = t(failed ? 'tasks.notifyFailed' : 'tasks.notifyDone', { type: taskTypeName(t, row.taskType) });
    backend.sendNativeNotification(title, null).catch(report);
  };

  const on = (name: TaskEventName) => (event: { taskId: string }) => setState((now) => (now ? withTaskEvent(now, name, event) : now));
  const updated = on('task-execution-updated');
  const completed = on('task-execution-completed');
  const failed = on('task-execution-failed');
  useEvent('task-execution-updated', updated);
  useEvent('task-execution-completed', (e) => {
    completed(e);
    notify(e.taskId, false);
  });
  useEvent('task-execution-failed', (e) => {
    failed(e);
    notify(e.taskId, true);
  });

  return { state, reload, accepted };
}
