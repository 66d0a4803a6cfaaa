// The review of the AI corrections waiting on disk: per segment its text before and after side by
// side, each change accepted or rejected on its own, and only the accepted ones applied.
import { useCallback, useEffect, useId, useState } from 'react';
import type { CorrectionReview } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useT } from '../i18n/messages';
import { correctedPieces, type DiffPiece } from './correctionDiff';

function Pieces({ pieces }: { pieces: DiffPiece[] }) {
  return (
    <>
      {pieces.map((p, i) =>
        p.change === 'removed' ? <del key={i}>{p.text}</del> : p.change === 'added' ? <ins key={i}>{p.text}</ins> : <span key={i}>{p.text}</span>,
      )}
    </>
  );
}

function Review({ review, done }: { review: CorrectionReview; done: () => void }) {
  const t = useT();
  const report = useReportFailure();
  const [accepted, setAccepted] = useState(() => new Set(review.rows.map((r) => r.key)));
  const [busy, setBusy] = useState(false);
  const final = useId();
  const segments = [...new Set(review.rows.map((r) => r.segmentId))];
  const toggle = (key: string, on: boolean) =>
    setAccepted((was) => {
      const next = new Set(was);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });
  const apply = async () => {
    setBusy(true);
    try {
      await backend.applyAiCorrection(
        review.taskId,
        review.rows.filter((r) => accepted.has(r.key)).map((r) => r.key),
      );
      done();
    } catch (e) {
      report(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="correction-review" aria-label={t('ai.correction.reviewOf', { file: review.relativePath })}>
      <h3>{review.relativePath}</h3>
      {segments.map((id) => {
        const rows = review.rows.filter((r) => r.segmentId === id);
        const { before, after } = correctedPieces(rows[0]?.originalText ?? '', rows, accepted);
        return (
          <div key={id} className="correction-segment">
            <div className="correction-side" aria-label={t('ai.correction.before')}>
              <Pieces pieces={before} />
            </div>
            <div className="correction-side" aria-label={t('ai.correction.after')}>
              <Pieces pieces={after} />
            </div>
            <ul>
              {rows.map((r) => (
                <li key={r.key}>
                  <label>
                    <input type="checkbox" checked={accepted.has(r.key)} onChange={(e) => toggle(r.key, e.target.checked)} />
                    {t('ai.correction.change', { wrong: r.wrong, correct: r.correct })}
                  </label>
                </li>
              ))}
            </ul>
          </div>
        );
      })}
      {/* No command writes a segment's text back, so an applied review is no step of the editor's history. */}
      <p className="muted" id={final}>
        {t('ai.correction.applyIsFinal')}
      </p>
      <button type="button" disabled={busy} onClick={apply} aria-describedby={final}>
        {t('ai.correction.apply')}
      </button>
    </section>
  );
}

export function CorrectionReviewPanel() {
  const t = useT();
  const report = useReportFailure();
  const [reviews, setReviews] = useState<CorrectionReview[] | null>(null);
  const load = useCallback(() => {
    backend.listPendingAiCorrections().then(setReviews).catch(report);
  }, [report]);
  useEffect(load, [load]);
  useOnReconnect(load);
  useEvent('ai-correction-ready', load);
  if (!reviews) return null;
  if (reviews.length === 0) return <p>{t('ai.correction.nonePending')}</p>;
  return (
    <>
      {reviews.map((r) => (
        <Review key={r.taskId} review={r} done={load} />
      ))}
    </>
  );
}
