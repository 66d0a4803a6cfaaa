// The end of an export: the written files, each with "show in file manager"; and what an export panel
// shows of its runs.
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import type { ExportNow } from './useExportNow';
import type { ExportTask } from './useExportTask';
import { TaskOutcomeLine } from '../common/TaskOutcomeLine';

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

interface OutcomeProps {
  now: ExportNow;
  background: ExportTask;
}

/** What an export panel shows of its runs: the one under way now, its files, and its background task,
 *  in a live status that is there before a run, so that a screen reader hears how each ends. */
export function ExportOutcome({ now, background }: OutcomeProps) {
  const t = useT();
  return (
    <div className="export-outcome" role="status">
      {now.running && <ExportProgress label={t('export.progress')} percent={now.progress?.progressPercent ?? 0} message={now.progress?.message} />}
      {now.written.length > 0 && <ExportResult paths={now.written} />}
      <TaskOutcomeLine task={background.task} onAbort={background.abort} />
      {background.outputs.length > 0 && <ExportResult paths={background.outputs} />}
    </div>
  );
}
