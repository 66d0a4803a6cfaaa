// The running index as the back end reports it, file by file and step by step, and when it is
// done the counts and each failure with its text as the back end gave it.
import type { BatchIndexResult } from '@generated/bindings';
import { useT } from '../i18n/messages';
import { toWorkspaceRelative } from '../common/workspacePaths';
import type { IndexProgress } from './useIndexBook';

export function IndexRunSummary({
  progress,
  result,
  running,
  roots,
}: {
  progress: IndexProgress | null;
  result: BatchIndexResult | null;
  running: boolean;
  roots: readonly string[];
}) {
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
      </section>
    );
  }
  if (result) {
    return (
      <section className="index-run done" aria-label={t('run.label')}>
        <p className="index-run-counts">
          {t('run.result', {
            indexed: String(result.indexedCount),
            created: String(result.createdCount),
            updated: String(result.updatedCount),
            failed: String(result.failedCount),
            total: String(result.discoveredCount),
          })}
        </p>
        {result.failures.length > 0 && (
          <ul className="index-run-failures">
            {result.failures.map((f) => (
              <li key={f.filePath}>
                <span className="failure-file">{toWorkspaceRelative(f.filePath, roots)}</span>
                <span className="failure-text">{f.message}</span>
              </li>
            ))}
          </ul>
        )}
      </section>
    );
  }
  if (progress?.phase === 'completed') {
    return (
      <section className="index-run done" aria-label={t('run.label')}>
        <p className="index-run-counts">
          {t('run.counts', { indexed: String(progress.indexedCount), failed: String(progress.failedCount), total: String(progress.discoveredCount) })}
        </p>
      </section>
    );
  }
  return null;
}
