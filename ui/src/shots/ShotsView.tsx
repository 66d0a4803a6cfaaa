// The shots of one video as a grid: keyframe, times, shot size and description where understanding
// ran; shots are highlighted here, searched by text, understood by a task that the view follows to
// its end; a click seeks the editor.
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import type { ShotVisualAnalysisMode, WorkspaceRecord, WorkspaceVideoShot } from '@generated/bindings';
import { FileField, useChosenFile } from '../common/fileChoice';
import { ViewPage, ViewSection } from '../common/ViewSection';
import { useReportFailure } from '../common/failures';
import type { ViewProps } from '../common/viewProps';
import { bridge } from '../client/bridge';
import { backend, CommandFailure } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { openInEditor } from '../common/openMedia';
import { formatSpan, withinMedia } from '../common/timecode';
import { useMediaClock, useMediaDurationMs } from '../common/useMediaClock';
import { useT } from '../i18n/messages';
import { useTaskOutcome } from '../common/useTaskOutcome';
import { TaskOutcomeLine } from '../common/TaskOutcomeLine';
import './shots.css';

// The image embedder that ships is a feature stand-in without a text side: a text query cannot be
// turned into its space, and the engine's chain of reasons says only that, in its own words.
const NO_TEXT_TOWER = 'no text tower';
const needsTextImageModel = (error: unknown) => error instanceof CommandFailure && String(error.failure).includes(NO_TEXT_TOWER);

const UNDERSTANDING_MODES: readonly ShotVisualAnalysisMode[] = ['light', 'deep'];

export function ShotsView({ workspace }: ViewProps) {
  const t = useT();
  if (!workspace) return <p className="placeholder">{t('search.noWorkspace')}</p>;
  return <Shots workspace={workspace} />;
}

function Shots({ workspace }: { workspace: WorkspaceRecord }) {
  const workspaceId = workspace.id;
  const t = useT();
  const report = useReportFailure();
  const file = useChosenFile(workspace);
  const clock = useMediaClock(workspaceId, file.relativePath || null);
  const durationMs = useMediaDurationMs(workspaceId, file.relativePath || null);
  const [shots, setShots] = useState<WorkspaceVideoShot[] | null>(null);
  const [query, setQuery] = useState('');
  const [mode, setMode] = useState<ShotVisualAnalysisMode>('light');
  const [noTextModel, setNoTextModel] = useState(false);

  const load = useCallback(() => {
    if (!file.relativePath) return;
    backend.listWorkspaceVideoShots(workspaceId, file.relativePath).then(setShots).catch(report);
  }, [workspaceId, file.relativePath, report]);
  useEffect(load, [load]);
  useOnReconnect(load);
  useEvent('task-execution-completed', load);
  const task = useTaskOutcome(`shots.understanding:${workspaceId}`, load);

  const search = async (e: FormEvent) => {
    e.preventDefault();
    setNoTextModel(false);
    if (!query.trim()) return load();
    try {
      setShots(await backend.searchWorkspaceVideoShots(workspaceId, file.relativePath, query));
    } catch (err) {
      if (needsTextImageModel(err)) setNoTextModel(true);
      else report(err);
    }
  };
  const toggle = async (shot: WorkspaceVideoShot) => {
    try {
      if (shot.isHighlighted) await backend.unmarkWorkspaceVideoShotsHighlighted(workspaceId, file.relativePath, [shot.id]);
      else await backend.markWorkspaceVideoShotsHighlighted(workspaceId, file.relativePath, [shot.id]);
      load();
    } catch (err) {
      report(err);
    }
  };
  const understand = () => {
    backend.enqueueShotVisualUnderstandingTask(workspaceId, file.relativePath, mode).then(task.follow).catch(report);
  };

  return (
    <ViewPage className="shots-view">
      <ViewSection title={t('shots.actions')}>
        <FileField workspace={workspace} value={file.relativePath} onChange={file.setRelativePath} />
        {file.relativePath && (
          <div className="row">
            <form role="search" className="row" onSubmit={search}>
              <label className="view-field">
                <span>{t('shots.search')}</span>
                <input value={query} onChange={(e) => setQuery(e.target.value)} />
              </label>
              <button type="submit">{t('search.search')}</button>
            </form>
            {noTextModel && (
              <p role="status" className="muted">
                {t('shots.noTextModel')}
              </p>
            )}
            <label className="view-field">
              <span>{t('shots.mode')}</span>
              <select value={mode} onChange={(e) => setMode(e.target.value as ShotVisualAnalysisMode)}>
                {UNDERSTANDING_MODES.map((m) => (
                  <option key={m} value={m}>
                    {t(`shots.mode.${m}`)}
                  </option>
                ))}
              </select>
            </label>
            <button type="button" disabled={task.running} onClick={understand}>
              {t('shots.understand')}
            </button>
          </div>
        )}
        <TaskOutcomeLine task={task.task} onAbort={task.abort} />
      </ViewSection>
      {file.relativePath && (
        <ViewSection title={t('shots.grid')}>
          {shots && shots.length === 0 && <p>{t('shots.none')}</p>}
          <ul className="shot-grid" aria-label={t('shots.grid')}>
            {shots?.map((shot) => (
              <li key={shot.id} className={shot.isHighlighted ? 'shot highlighted' : 'shot'}>
                <button
                  type="button"
                  className="quiet"
                  aria-label={t('shots.open', { index: shot.shotIndex + 1 })}
                  onClick={() => openInEditor(file.mediaFilePath, shot.startMs)}
                >
                  {shot.thumbnailPath ? <img src={bridge().convertFileSrc(shot.thumbnailPath)} alt="" loading="lazy" /> : <span className="no-frame" />}
                  <span>{formatSpan(shot.startMs / 1000, withinMedia(shot.endMs, durationMs) / 1000, clock)}</span>
                  {shot.shotSize && <span className="muted">{shot.shotSize}</span>}
                  {shot.summary && <span>{shot.summary}</span>}
                </button>
                <button type="button" onClick={() => void toggle(shot)}>
                  {t(shot.isHighlighted ? 'shots.unhighlight' : 'shots.highlight')}
                </button>
              </li>
            ))}
          </ul>
        </ViewSection>
      )}
    </ViewPage>
  );
}
