// An export run as a background task: queued, followed through the task events, abortable, and at
// the end the written files read from the task's stored result (so a missed event costs nothing: the
// task list is read again on completion and after a reconnect).
import { useCallback, useState } from 'react';
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { taskOutputs } from './taskResult';

export interface ExportTaskState {
  taskId: string;
  status: string;
  percent: number;
  outputs: string[];
  error: string | null;
}

const FINAL = new Set(['completed', 'failed', 'aborted']);
const REREAD_ATTEMPTS = 40;
const REREAD_PAUSE_MS = 250;

export function useExportTask() {
  const report = useReportFailure();
  const [task, setTask] = useState<ExportTaskState | null>(null);

  // The queue stores a run's end (status, result) just after it tells of it, so the row is read again
  // until it shows a final status.
  const reread = useCallback(
    async (taskId: string) => {
      for (let attempt = 0; attempt < REREAD_ATTEMPTS; attempt++) {
        try {
          const row = (await backend.listTaskExecutions()).find((r) => String(r.id) === taskId);
          if (row && FINAL.has(row.status)) {
            setTask((now) =>
              now && now.taskId === taskId
                ? {
                    ...now,
                    status: row.status,
                    percent: Math.round((row.progress ?? 0) * 100),
                    outputs: taskOutputs(row.resultJson),
                    error: row.errorMessage ?? null,
                  }
                : now,
            );
            return;
          }
        } catch (e) {
          report(e);
          return;
        }
        await new Promise((resolve) => setTimeout(resolve, REREAD_PAUSE_MS));
      }
    },
    [report],
  );

  useEvent('task-execution-updated', (p) =>
    setTask((now) =>
      now && now.taskId === p.taskId ? { ...now, status: p.status, percent: p.progress == null ? now.percent : Math.round(p.progress * 100) } : now,
    ),
  );
  useEvent('task-execution-completed', (p) => {
    if (task && p.taskId === task.taskId) void reread(p.taskId);
  });
  useEvent('task-execution-failed', (p) => {
    if (task && p.taskId === task.taskId) void reread(p.taskId);
  });
  useOnReconnect(() => {
    if (task) void reread(task.taskId);
  });

  const start = useCallback(
    async (queue: () => Promise<string>) => {
      try {
        const taskId = await queue();
        setTask({ taskId, status: 'pending', percent: 0, outputs: [], error: null });
      } catch (e) {
        report(e);
      }
    },
    [report],
  );
  const abort = useCallback(() => {
    if (task) backend.abortTaskExecution(task.taskId).catch(report);
  }, [task, report]);

  return { task, start, abort };
}
