// Smart removal: say first what it will mark (RemovalPreview), run it, then review what it marked
// (pauses, fillers, repeats) and restore any item on its own; the whole run is also one undo step.
// While the review is open the section comes first in its column and fills it, its list scrolling.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/messages';
import { RemovalPreview } from './RemovalPreview';
import type { EditorSession, EditorSnapshot } from './editorSession';
import type { ReviewItem } from './model/removalReview';
import { formatTime } from '../common/timecode';
import { useClock } from '../common/useMediaClock';
import { keysLost } from '../common/keys';

export function RemovalReview({ session, snapshot, onSeek }: { session: EditorSession; snapshot: EditorSnapshot; onSeek: (ms: number) => void }) {
  const t = useT();
  const clock = useClock();
  const review = snapshot.review;
  const [previewing, setPreviewing] = useState(false);
  const section = useRef<HTMLElement>(null);
  const list = useRef<HTMLOListElement>(null);
  // The place of the item last restored: the keys go on to the item that takes its place.
  const restored = useRef<number | null>(null);
  const open = review !== null;
  useEffect(() => {
    if (!open) return;
    section.current?.scrollIntoView({ block: 'nearest' });
    // The run's button was disabled while it ran: the keys go to what the run marked.
    if (keysLost() || section.current?.contains(document.activeElement)) list.current?.focus();
  }, [open]);
  useEffect(() => {
    const at = restored.current;
    if (at === null || !review) return;
    restored.current = null;
    if (keysLost()) focusItem(list.current, Math.min(at, review.length - 1));
  }, [review]);
  const kindText = (item: ReviewItem) =>
    t(item.kind === 'pause' ? 'editor.removalPause' : item.kind === 'filler' ? 'editor.removalFiller' : 'editor.removalRepeat');
  return (
    <section ref={section} className="panel removal" aria-label={t('editor.removalTitle')}>
      <div className="row panel-head">
        <h2>{t('editor.removalTitle')}</h2>
        {review && (
          <button type="button" className="quiet" onClick={() => session.closeReview()}>
            {t('editor.removalClose')}
          </button>
        )}
      </div>
      <div className="row">
        <button type="button" onClick={() => setPreviewing(true)} disabled={!snapshot.state || snapshot.busy}>
          {t('editor.removalRun')}
        </button>
      </div>
      {previewing && (
        <RemovalPreview
          onRun={() => {
            setPreviewing(false);
            void session.smartRemove();
          }}
          onCancel={() => setPreviewing(false)}
        />
      )}
      {review && review.length > 0 && <p className="muted">{t('removal.reviewHint', { count: review.length })}</p>}
      {review && (
        <ol ref={list} className="review" aria-label={t('editor.removalList')} tabIndex={-1}>
          {review.length === 0 && <li className="muted">{t('editor.removalNothing')}</li>}
          {review.map((item, index) => (
            <li key={item.key} className={`review-item review-${item.kind}`}>
              <button type="button" className="quiet" onClick={() => onSeek(item.startMs)}>
                <span className="muted">{formatTime(item.startMs / 1000, clock)}</span> {kindText(item)}{' '}
                {item.kind === 'pause' ? formatTime((item.endMs - item.startMs) / 1000, clock) : <q>{item.text}</q>}
              </button>
              <button
                type="button"
                onClick={() => {
                  restored.current = index;
                  void session.restoreReviewItem(item);
                }}
              >
                {t('editor.restore')}
              </button>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

// The Restore of item `index` of the review list, or the list itself when it holds no item.
function focusItem(list: HTMLOListElement | null, index: number) {
  const restore = list?.querySelectorAll<HTMLElement>('.review-item > button:last-child')[index];
  (restore ?? list)?.focus();
}
