// The running index as the back end reports it, file by file and step by step, and when it is
// done the counts and each failed file by its path in the workspace, with the failure's text as the
// back end gave it; a failed file still in the tree is a button that shows it there.
import type { MessageKey } from '../i18n/en';
import { useT } from '../i18n/messages';
import { toWorkspaceRelative } from '../common/workspacePaths';
import type { RunFailure, RunReport } from './model/runReport';
import type { IndexProgress } from './useIndexBook';

interface Show {
  // Whether the file is in the tree, where it can be shown.
  listed(relativePath: string): boolean;
  onShow(relativePath: string): void;
}

function FailureList({ failures, listed, onShow }: { failures: readonly RunFailure[] } & Show) {
  const t = useT();
  if (failures.length === 0) return null;
  return (
    <ul className="index-run-failures" aria-label={t('run.failures')}>
      {failures.map((f) => (
        <li key={f.path}>
          {!listed(f.path) ? (
            <span className="failure-file">{f.path}</span>
          ) : (
            <button type="button" className="failure-file quiet" title={t('run.showFile')} onClick={() => onShow(f.path)}>
              {f.path}
            </button>
          )}
          <span className="failure-text">{f.message ?? t('run.gone')}</span>
        </li>
      ))}
    </ul>
  );
}

export function IndexRunSummary({
  progress,
  liveFailures,
  report,
  running,
  roots,
  listed,
  onShow,
}: {
  progress: IndexProgress | null;
  liveFailures: readonly RunFailure[];
  // The last run's report, once the folder was looked at after it.
  report: RunReport | null;
  running: boolean;
  roots: readonly string[];
} & Show) {
  const t = useT();
  const live = progress && progress.phase !== 'completed' && !(progress.phase === 'lightweight_indexing' && progress.completedSteps === progress.totalSteps);
  if (live || (running && progress)) {
    const p = progress!;
    return (
      <section className="index-run" aria-label={t('run.label')} aria-live="polite">
        <progress max={100} value={p.progressPercent} aria-label={t('run.percent', { percent: String(p.progressPercent) })} />
        <p className="index-run-file">
          {p.currentFilePath ? toWorkspaceRelative(p.currentFilePath, roots) : t('run.preparing')}
          {p.currentStepLabel ? ` — ${p.currentStepLabel}` : ''}
        </p>
        <p className="index-run-counts">
          {t('run.counts', { indexed: String(p.indexedCount), failed: String(p.failedCount), total: String(p.discoveredCount) })}
        </p>
        <FailureList failures={liveFailures} listed={listed} onShow={onShow} />
      </section>
    );
  }
  if (report) {
    const failed = report.failures.length + report.unseenFailures;
    const counts: { key: MessageKey; args: Record<string, string> } =
      report.created !== null && report.updated !== null
        ? {
            key: 'run.result',
            args: {
              indexed: String(report.indexed.length),
              created: String(report.created),
              updated: String(report.updated),
              failed: String(failed),
              total: String(report.total),
            },
          }
        : { key: 'run.done', args: { indexed: String(report.indexed.length), failed: String(failed), total: String(report.total) } };
    return (
      <section className="index-run done" aria-label={t('run.label')} aria-live="polite">
        <p className="index-run-counts">{t(counts.key, counts.args)}</p>
        <FailureList failures={report.failures} listed={listed} onShow={onShow} />
        {report.unseenFailures > 0 && <p className="index-run-counts">{t('run.unseenFailures', { count: report.unseenFailures })}</p>}
      </section>
    );
  }
  return null;
}
