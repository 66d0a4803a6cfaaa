// The end of an export: the written files, each with "show in file manager".
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import type { ExportNow } from './useExportNow';
import type { ExportTaskState } from './useExportTask';

export function ExportResult({ paths }: { paths: readonly string[] }) {
  const t = useT();
  const report = useReportFailure();
  return (
    <ul className="export-result" aria-label={t('export.written')}>
      {paths.map((path) => (
        <li key={path}>
          <span className="path">{path}</span>
          <button type="button" onClick={() => backend.revealExportedFileInFileManager(path).catch(report)}>
            {t('export.reveal')}
          </button>
        </li>
      ))}
    </ul>
  );
}

/** A progress bar with the back end's words for the phase. */
export function ExportProgress({ label, percent, message }: { label: string; percent: number; message?: string }) {
  return (
    <div className="export-progress">
      <progress aria-label={label} max={100} value={percent} />
      <span>
        {percent}% {message}
      </span>
    </div>
  );
}

const TASK_STATUS = {
  pending: 'export.task.pending',
  running: 'export.task.running',
  paused: 'export.task.paused',
  completed: 'export.task.completed',
  failed: 'export.task.failed',
  aborted: 'export.task.aborted',
} as const;

/** A background export: its progress and state, abort while it may still run, its files at the end. */
export function TaskProgress({ task, onAbort }: { task: ExportTaskState; onAbort(): void }) {
  const t = useT();
  const status = TASK_STATUS[task.status as keyof typeof TASK_STATUS] ?? TASK_STATUS.pending;
  return (
    <div className="export-task">
      <ExportProgress label={t('export.taskProgress')} percent={task.percent} message={t(status)} />
      {(task.status === 'pending' || task.status === 'running') && (
        <button type="button" className="danger" onClick={onAbort}>
          {t('export.abort')}
        </button>
      )}
      {task.status === 'failed' && task.error && <p role="alert">{task.error}</p>}
      {task.outputs.length > 0 && <ExportResult paths={task.outputs} />}
    </div>
  );
}

interface OutcomeProps {
  now: ExportNow;
  background: { task: ExportTaskState | null; abort(): void };
}

/** What an export panel shows of its runs: the one under way now, its files, and its background task,
 *  in a live status that is there before a run, so that a screen reader hears how each ends. */
export function ExportOutcome({ now, background }: OutcomeProps) {
  const t = useT();
  return (
    <div className="export-outcome" role="status">
      {now.running && <ExportProgress label={t('export.progress')} percent={now.progress?.progressPercent ?? 0} message={now.progress?.message} />}
      {now.written.length > 0 && <ExportResult paths={now.written} />}
      {background.task && <TaskProgress task={background.task} onAbort={background.abort} />}
    </div>
  );
}
