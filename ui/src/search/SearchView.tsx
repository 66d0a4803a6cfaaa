// The search page: one query over the workspace's transcripts, narrowed by the facets the back end
// offers (speakers, emotions, sound events, highlights), folded away until wanted so the results get the
// room (the fold says how many are on); a hit opens its file in the editor at its time.
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import type { WorkspaceSubtitleSearchFacets, WorkspaceSubtitleSearchResult } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import type { ViewProps } from '../common/viewProps';
import { ViewPage, ViewSection } from '../common/ViewSection';
import { backend } from '../client/commands';
import { useOnReconnect } from '../client/hooks';
import { openInEditor } from '../common/openMedia';
import { formatSpan, formatTime } from '../common/timecode';
import { useMediaClock } from '../common/useMediaClock';
import { useT } from '../i18n/messages';
import { literalMatches } from './literalMatches';
import './search.css';

// The most hits the back end gives for one search.
const RESULT_LIMIT = 50;

export function SearchView({ workspace }: ViewProps) {
  const t = useT();
  const report = useReportFailure();
  const [facets, setFacets] = useState<WorkspaceSubtitleSearchFacets | null>(null);
  const [query, setQuery] = useState('');
  const [speaker, setSpeaker] = useState('');
  const [emotion, setEmotion] = useState('');
  const [soundEvent, setSoundEvent] = useState('');
  const [onlyHighlights, setOnlyHighlights] = useState(false);
  const [results, setResults] = useState<{ query: string; hits: WorkspaceSubtitleSearchResult[] } | null>(null);
  const [busy, setBusy] = useState(false);

  const loadFacets = useCallback(() => {
    if (!workspace) return;
    backend.getWorkspaceSubtitleSearchFacets(workspace.id).then(setFacets).catch(report);
  }, [workspace, report]);
  useEffect(loadFacets, [loadFacets]);
  useOnReconnect(loadFacets);

  if (!workspace) return <p className="placeholder">{t('search.noWorkspace')}</p>;

  const search = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    try {
      const hits = await backend.searchWorkspaceSubtitles({
        workspaceId: workspace.id,
        query,
        speakerId: speaker ? Number(speaker) : null,
        emotion: emotion || null,
        audioEventId: soundEvent || null,
        onlyHighlights,
        limit: RESULT_LIMIT,
      });
      setResults({ query, hits });
    } catch (err) {
      report(err);
    } finally {
      setBusy(false);
    }
  };

  const root = workspace.localPath.replace(/\/+$/, '');
  const active = [speaker, emotion, soundEvent].filter((v) => v !== '').length + (onlyHighlights ? 1 : 0);
  return (
    <ViewPage className="search-view">
      <ViewSection title={t('view.search')}>
        <form className="search-form" role="search" onSubmit={search}>
          <label className="view-field search-query">
            <span>{t('search.query')}</span>
            <input value={query} onChange={(e) => setQuery(e.target.value)} autoFocus />
          </label>
          <button type="submit" className="primary" disabled={busy}>
            {t('search.search')}
          </button>
          <details className="search-filters">
            <summary>{active > 0 ? t('search.filtersOn', { count: String(active) }) : t('search.filters')}</summary>
            <div className="search-filter-fields">
              <label className="view-field">
                <span>{t('search.speaker')}</span>
                <select value={speaker} onChange={(e) => setSpeaker(e.target.value)}>
                  <option value="">{t('search.anySpeaker')}</option>
                  {facets?.speakers.map((s) => (
                    <option key={s.id} value={String(s.id)}>
                      {s.label}
                    </option>
                  ))}
                </select>
              </label>
              <label className="view-field">
                <span>{t('search.emotion')}</span>
                <select value={emotion} onChange={(e) => setEmotion(e.target.value)}>
                  <option value="">{t('search.anyEmotion')}</option>
                  {facets?.emotions.map((f) => (
                    <option key={f.value} value={f.value}>
                      {f.label}
                    </option>
                  ))}
                </select>
              </label>
              <label className="view-field">
                <span>{t('search.soundEvent')}</span>
                <select value={soundEvent} onChange={(e) => setSoundEvent(e.target.value)}>
                  <option value="">{t('search.anySoundEvent')}</option>
                  {facets?.audioEvents.map((f) => (
                    <option key={f.value} value={f.value}>
                      {f.label}
                    </option>
                  ))}
                </select>
              </label>
              <label className="choice">
                <input type="checkbox" checked={onlyHighlights} onChange={(e) => setOnlyHighlights(e.target.checked)} />
                {t('search.onlyHighlights')}
              </label>
            </div>
          </details>
        </form>
      </ViewSection>
      {results && (
        <ViewSection title={t('search.results')}>
          {results.hits.length === 0 && <p>{t('search.none')}</p>}
          <ul className="search-results">
            {results.hits.map((hit) => (
              <SearchHit key={hit.segmentId} workspaceId={workspace.id} root={root} hit={hit} query={results.query} />
            ))}
          </ul>
        </ViewSection>
      )}
    </ViewPage>
  );
}

// One hit, its times written with its own file's clock, as the editor writes them.
function SearchHit({ workspaceId, root, hit, query }: { workspaceId: number; root: string; hit: WorkspaceSubtitleSearchResult; query: string }) {
  const t = useT();
  const clock = useMediaClock(workspaceId, hit.relativePath);
  return (
    <li>
      <button
        type="button"
        className="search-hit"
        aria-label={t('search.openHit', { file: hit.fileName, time: formatTime(hit.startMs / 1000, clock) })}
        onClick={() => openInEditor(`${root}/${hit.relativePath}`, hit.startMs)}
      >
        <span className="search-hit-place">
          {hit.relativePath} · {formatSpan(hit.startMs / 1000, hit.endMs / 1000, clock)}
          {hit.speakerName ? ` · ${hit.speakerName}` : ''}
        </span>
        <span className="search-hit-text">
          {literalMatches(hit.text, query).map((p, i) => (p.match ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}
        </span>
      </button>
    </li>
  );
}
