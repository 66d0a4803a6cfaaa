// Retakes in the editor: an AI duplicate detection (or the user's agent) finds the repeated takes of
// the open file and the back end marks them deleted; the editor takes that as one undo step, and the
// groups show per segment the take that is kept and the repeats that went, each restorable.
import { useId, useRef, useState } from 'react';
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { useEvent } from '../client/hooks';
import type { EditorMountProps } from './mountProps';
import type { ReviewItem } from './model/removalReview';
import { subtract, unionOf } from './model/textRanges';
import { formatTime } from '../common/timecode';
import { useClock } from '../common/useMediaClock';
import { useT } from '../i18n/messages';
import { AgentExchange } from '../common/AgentExchange';
import { useTaskOutcome } from '../common/useTaskOutcome';
import { TaskOutcomeLine } from '../common/TaskOutcomeLine';

export function DuplicatesPanel({ workspace, mediaFilePath, session, snapshot, seekMs }: EditorMountProps) {
  const t = useT();
  const clock = useClock();
  const report = useReportFailure();
  const [rules, setRules] = useState('');
  const [found, setFound] = useState<ReviewItem[] | null>(null);
  // The back end sends the marks before the task's completion, and nothing when it found none.
  const marked = useRef(false);
  const needs = useId();
  const task = useTaskOutcome(null, () => {
    if (!marked.current) setFound([]);
  });

  useEvent('ai-duplicate-detection-completed', (e) => {
    if (e.workspaceId !== workspace.id || e.mediaFilePath !== mediaFilePath) return;
    marked.current = true;
    void session.adoptStoredRun('ai-duplicates').then(setFound);
  });
  const detect = () => {
    marked.current = false;
    setFound(null);
    backend.enqueueAiDuplicateDetectionTask(workspace.id, mediaFilePath, '', rules.trim()).then(task.follow).catch(report);
  };
  const restore = async (item: ReviewItem) => {
    await session.restoreItem(item);
    setFound((was) => was?.filter((i) => i.key !== item.key) ?? null);
  };

  const record = snapshot.state?.record;
  const groups = [...new Set((found ?? []).map((i) => i.segmentId))];
  return (
    <section className="panel" aria-label={t('duplicates.title')}>
      <h2>{t('duplicates.title')}</h2>
      <label>
        {t('duplicates.rules')}
        <input value={rules} onChange={(e) => setRules(e.target.value)} />
      </label>
      <button type="button" disabled={!snapshot.state || task.running} onClick={detect} aria-describedby={needs}>
        {t('duplicates.detect')}
      </button>
      {/* Every run is registered with the maker's service first, whatever supplier Settings names. */}
      <p className="muted" id={needs}>
        {t('duplicates.needsService')}
      </p>
      <TaskOutcomeLine task={task.task} onAbort={task.abort} />
      {found && found.length === 0 && <p className="muted">{t('duplicates.none')}</p>}
      {found && found.length > 0 && (
        <ol aria-label={t('duplicates.groups')}>
          {groups.map((segmentId) => {
            const segment = record?.segments.find((s) => s.id === segmentId);
            const takes = found.filter((i) => i.segmentId === segmentId);
            return (
              <li key={segmentId} className="retake-group">
                <button type="button" className="quiet" onClick={() => seekMs(takes[0]?.startMs ?? 0)}>
                  <span className="muted">{formatTime((segment?.startMs ?? 0) / 1000, clock)}</span> {t('duplicates.kept')}{' '}
                  <q>{keptText(segment?.text ?? '', segment?.deletedRanges ?? [])}</q>
                </button>
                <ul>
                  {takes.map((item) => (
                    <li key={item.key} className="review-item">
                      <del>{item.text}</del>
                      <button type="button" onClick={() => void restore(item)}>
                        {t('editor.restore')}
                      </button>
                    </li>
                  ))}
                </ul>
              </li>
            );
          })}
        </ol>
      )}
      <AgentExchange
        name={t('duplicates.title')}
        commands={{
          prepare: () => backend.prepareAgentDuplicates(workspace.id, mediaFilePath, rules.trim()),
          apply: (filePath, content) => backend.applyAgentDuplicates(filePath, content),
        }}
      />
    </section>
  );
}

// A segment's text without its deleted ranges (UTF-16 offsets, as the marks count them).
function keptText(text: string, deleted: readonly { startOffset: number; endOffset: number }[]): string {
  return subtract(0, text.length, unionOf(deleted))
    .map((p) => text.slice(p.start, p.end))
    .join('')
    .replace(/\s+/g, ' ')
    .trim();
}
