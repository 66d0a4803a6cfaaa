// Highlights: AI highlight detection of a video, its highlights (deletable), the workspace's files
// that have any, and the exchange with the user's own agent.
import { useCallback, useEffect, useId, useState } from 'react';
import type { WorkspaceHighlightFile, WorkspaceRecord, WorkspaceVideoHighlight } from '@generated/bindings';
import { FileField, useChosenFile } from '../common/fileChoice';
import { ViewSection } from '../common/ViewSection';
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { openInEditor } from '../common/openMedia';
import { formatSeconds } from '../common/timecode';
import { useT } from '../i18n/messages';
import { AgentExchange } from '../common/AgentExchange';
import { useTaskOutcome } from '../common/useTaskOutcome';
import { TaskOutcomeLine } from '../common/TaskOutcomeLine';

export function HighlightsPanel({ workspace }: { workspace: WorkspaceRecord }) {
  const t = useT();
  const report = useReportFailure();
  const ws = workspace.id;
  const file = useChosenFile(workspace);
  const [rules, setRules] = useState('');
  const [highlights, setHighlights] = useState<WorkspaceVideoHighlight[]>([]);
  const [files, setFiles] = useState<WorkspaceHighlightFile[]>([]);

  const load = useCallback(() => {
    backend.listWorkspaceHighlightFiles(ws).then(setFiles).catch(report);
    if (file.relativePath) backend.listWorkspaceVideoHighlights(ws, file.relativePath).then(setHighlights).catch(report);
  }, [ws, file.relativePath, report]);
  useEffect(load, [load]);
  useOnReconnect(load);
  useEvent('agent-highlights-result', load);
  const task = useTaskOutcome(`ai.highlights:${ws}`, load);
  const needs = useId();

  const detect = () => {
    backend.enqueueAiHighlightDetectionTask(ws, file.mediaFilePath, '', rules.trim()).then(task.follow).catch(report);
  };
  const remove = (id: number) => {
    backend.deleteWorkspaceVideoHighlights(ws, file.relativePath, [id]).then(load, report);
  };

  return (
    <ViewSection title={t('highlights.title')}>
      <div className="row">
        <FileField workspace={workspace} value={file.relativePath} onChange={file.setRelativePath} />
        <label className="view-field">
          <span>{t('highlights.rules')}</span>
          <input value={rules} onChange={(e) => setRules(e.target.value)} />
        </label>
        <button type="button" disabled={!file.relativePath || task.running} onClick={detect} aria-describedby={needs}>
          {t('highlights.detect')}
        </button>
      </div>
      {/* Every run is registered with the maker's service first, whatever supplier Settings names. */}
      <p className="muted" id={needs}>
        {t('highlights.needsService')}
      </p>
      <TaskOutcomeLine task={task.task} onAbort={task.abort} />
      {file.relativePath && (
        <ul aria-label={t('highlights.ofFile')}>
          {highlights.length === 0 && <li className="muted">{t('highlights.none')}</li>}
          {highlights.map((h) => (
            <li key={h.id}>
              <button type="button" className="quiet" onClick={() => openInEditor(file.mediaFilePath, h.startMs)}>
                {formatSeconds(h.startMs / 1000, 1)}–{formatSeconds(h.endMs / 1000, 1)} {h.title ?? h.highlightType} · {Math.round(h.score)}
              </button>
              <button type="button" onClick={() => remove(h.id)}>
                {t('highlights.delete')}
              </button>
            </li>
          ))}
        </ul>
      )}
      <AgentExchange
        name={t('highlights.title')}
        applied={load}
        commands={{
          prepare: () => backend.prepareAgentHighlights(ws, file.mediaFilePath, rules.trim()),
          read: (filePath) => backend.readAgentHighlights(filePath),
          apply: (filePath, content) => backend.applyAgentHighlights(filePath, content),
          cancel: (filePath) => backend.cancelAgentHighlights(filePath),
        }}
      />
      <h3>{t('highlights.files')}</h3>
      <ul aria-label={t('highlights.files')}>
        {files.map((f) => (
          <li key={f.mediaFileId}>
            <button type="button" className="quiet" onClick={() => file.setRelativePath(f.relativePath)}>
              {f.relativePath} · {t('highlights.count', { count: f.highlights.length })}
            </button>
          </li>
        ))}
      </ul>
    </ViewSection>
  );
}
