// What a view shows of the task it started (useTaskOutcome): its status and progress while it waits
// or runs, with Abort; its end; the back end's stored failure text, in the interface's language where
// it is the back end's own.
import { useT } from '../i18n/messages';
import { taskEnded, type FollowedTask } from './useTaskOutcome';
import { taskStatusName } from './taskStatus';
import { useProgramText } from './programText';

export function TaskOutcomeLine({ task, onAbort }: { task: FollowedTask | null; onAbort(): void }) {
  const t = useT();
  const failure = useProgramText(task?.status === 'failed' ? task.failure : null);
  if (!task) return null;
  if (task.status === 'failed') return <p role="alert">{failure}</p>;
  // A waiting task has no progress yet, whatever its row holds (a new row holds 0).
  const percent = task.progress === null || task.status === 'pending' ? null : Math.round(Math.min(1, Math.max(0, task.progress)) * 100);
  const status = taskStatusName(t, task.status);
  return (
    <div className="row task-outcome">
      <span role="status">{percent === null || taskEnded(task) ? status : `${status} · ${t('run.percent', { percent: String(percent) })}`}</span>
      {!taskEnded(task) && percent !== null && <progress max={100} value={percent} aria-label={status} />}
      {!taskEnded(task) && (
        <button type="button" className="danger" onClick={onAbort}>
          {t('tasks.abort')}
        </button>
      )}
    </div>
  );
}
