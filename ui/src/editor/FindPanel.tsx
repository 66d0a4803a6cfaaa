// Find in the transcript (on the page: next and previous match, all matches marked) and semantic
// search in this file (the back end's subtitle vectors), each hit a jump to its segment.
import { useState, type RefObject } from 'react';
import type { SubtitleSemanticSearchResult } from '@generated/bindings';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import type { EditorSession, EditorSnapshot } from './editorSession';
import type { FindMatch } from './model/find';
import { formatTime } from '../common/timecode';
import { useClock } from '../common/useMediaClock';

const SEARCH_LIMIT = 10;

export interface FindPanelProps {
  session: EditorSession;
  snapshot: EditorSnapshot;
  input: RefObject<HTMLInputElement | null>;
  onJump: (match: FindMatch) => void;
  onJumpSegment: (segmentId: number) => void;
  report: (error: unknown) => void;
}

export function FindPanel({ session, snapshot, input, onJump, onJumpSegment, report }: FindPanelProps) {
  const t = useT();
  const clock = useClock();
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<SubtitleSemanticSearchResult[] | null>(null);
  const { find, state } = snapshot;
  const step = (forward: boolean) => {
    const m = session.stepFind(forward);
    if (m) onJump(m);
  };
  const search = async () => {
    try {
      setHits(await backend.searchSubtitleSegmentsByEmbedding(session.file.workspaceId, session.file.mediaFilePath, query, SEARCH_LIMIT));
    } catch (e) {
      report(e);
    }
  };
  const segments = state?.record.segments ?? [];
  return (
    <section className="panel" aria-label={t('editor.findTitle')}>
      <h2>{t('editor.findTitle')}</h2>
      <div className="row wrap">
        <input
          ref={input}
          type="search"
          aria-label={t('editor.findLabel')}
          placeholder={t('editor.findLabel')}
          value={find.query}
          onChange={(e) => session.find(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              step(!e.shiftKey);
            }
          }}
        />
        <button type="button" onClick={() => step(false)} disabled={find.matches.length === 0}>
          {t('editor.findPrevious')}
        </button>
        <button type="button" onClick={() => step(true)} disabled={find.matches.length === 0}>
          {t('editor.findNext')}
        </button>
      </div>
      <p className="muted" aria-live="polite">
        {find.query ? t('editor.findCount', { current: find.current + 1, count: find.matches.length }) : ''}
      </p>
      <form
        className="row wrap"
        onSubmit={(e) => {
          e.preventDefault();
          void search();
        }}
      >
        <input
          type="search"
          aria-label={t('editor.searchLabel')}
          placeholder={t('editor.searchLabel')}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <button type="submit" disabled={query.trim() === ''}>
          {t('editor.search')}
        </button>
      </form>
      {hits && (
        <ol className="hits" aria-label={t('editor.searchHits')}>
          {hits.length === 0 && <li className="muted">{t('editor.searchNone')}</li>}
          {hits.map((h) => {
            const s = segments.find((x) => x.id === h.segmentId);
            return (
              <li key={h.segmentId}>
                <button type="button" className="quiet hit-button" onClick={() => onJumpSegment(h.segmentId)}>
                  <span className="muted">{s ? formatTime(s.startMs / 1000, clock) : ''}</span> {s?.text ?? ''}
                </button>
              </li>
            );
          })}
        </ol>
      )}
    </section>
  );
}
