// An export run as a background task: queued, then followed to its end by the views' one task
// follower (its progress, Abort while it waits or runs, the stored failure text), and at the end the
// written files read from the task's stored result.
import { useCallback } from 'react';
import { useReportFailure } from '../common/failures';
import { useTaskOutcome, type FollowedTask } from '../common/useTaskOutcome';
import { taskOutputs } from './taskResult';

export interface ExportTask {
  task: FollowedTask | null;
  running: boolean;
  // The files a completed run wrote.
  outputs: string[];
  start(queue: () => Promise<string>): Promise<void>;
  abort(): void;
  // Lets an ended run go, when the panel starts another kind of run.
  dismiss(): void;
}

const NOTHING_TO_READ = () => {};

/** `slot` as useTaskOutcome's: the panel and the file it exports. */
export function useExportTask(slot: string): ExportTask {
  const report = useReportFailure();
  const { task, follow, abort, dismiss, running } = useTaskOutcome(slot, NOTHING_TO_READ);
  const start = useCallback(
    async (queue: () => Promise<string>) => {
      try {
        follow(await queue());
      } catch (e) {
        report(e);
      }
    },
    [follow, report],
  );
  return { task, running, outputs: task?.status === 'completed' ? taskOutputs(task.result) : [], start, abort, dismiss };
}
