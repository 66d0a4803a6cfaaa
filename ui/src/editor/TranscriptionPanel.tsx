// Transcribing the open file and recognising its speakers, from the editor. Local transcription
// runs as a task (with the local transcription settings; its progress from the task events) or on
// command while the page waits (its progress from "transcription-progress"); remote transcription
// is a task too. A file with a transcript asks first whether the new one should carry the user's
// marks over or replace the transcript with them. The back end's text is shown when something is
// missing (the recognition or the alignment model, say), with the way to the settings where models
// are managed.
import { useState } from 'react';
import type { RemoteTranscriptionOptions } from '@generated/bindings';
import { backend } from '../client/commands';
import { useEvent } from '../client/hooks';
import { failureText } from '../client/failure';
import { useT } from '../i18n/messages';
import type { EditorSession, EditorSnapshot } from './editorSession';

type Road = 'task' | 'command' | 'remote';

interface Running {
  road: Road | 'speakers';
  taskId: string | null;
  percent: number | null;
}

export interface TranscriptionPanelProps {
  session: EditorSession;
  snapshot: EditorSnapshot;
  onOpenSettings: () => void;
}

export function TranscriptionPanel({ session, snapshot, onOpenSettings }: TranscriptionPanelProps) {
  const t = useT();
  const { workspaceId: ws, mediaFilePath: path } = session.file;
  const [running, setRunning] = useState<Running | null>(null);
  const [asking, setAsking] = useState<Road | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [analysis, setAnalysis] = useState(true);
  const [remote, setRemote] = useState<RemoteTranscriptionOptions>({ language: 'auto', maxLineLength: 25, hotwordsEnabled: true,
    recognizeSpeakers: true, startTime: null, endTime: null });
  const [token, setToken] = useState('');
  const hasTranscript = snapshot.state !== null;
  const textOf = (e: unknown) => failureText(e, { connectionLost: t('failure.connectionLost'), unexpected: (detail) => t('failure.unexpected', { detail }) });

  useEvent('task-execution-updated', (e) => {
    if (running?.taskId === e.taskId) setRunning({ ...running, percent: e.progress });
  });
  useEvent('task-execution-completed', (e) => {
    if (running?.taskId !== e.taskId) return;
    setRunning(null);
    void session.reread(true);
  });
  useEvent('task-execution-failed', (e) => {
    if (running?.taskId !== e.taskId) return;
    setRunning(null);
    setFailure(e.errorMessage);
    // A transcription can fail after its transcript was stored (a later analysis step).
    void session.reread(true);
  });
  useEvent('transcription-progress', (percent) => {
    if (running?.road === 'command') setRunning({ ...running, percent });
  });

  const start = async (road: Road, replaceExisting: boolean) => {
    setAsking(null);
    setFailure(null);
    setRunning({ road, taskId: null, percent: null });
    try {
      if (road === 'command') {
        const record = await backend.transcribeMediaFile(ws, path);
        session.adopt(record, await backend.getTranscriptDeletedGapKeys(ws, path), true);
        setRunning(null);
        return;
      }
      const taskId = road === 'task'
        ? await backend.enqueueLocalTranscriptionTask(ws, path, replaceExisting, analysis)
        : await backend.enqueueRemoteTranscriptionTask(ws, path, remote, token);
      setRunning({ road, taskId, percent: 0 });
    } catch (e) {
      setRunning(null);
      setFailure(textOf(e));
      if (road === 'command') void session.reread(true);
    }
  };
  const ask = (road: Road) => (hasTranscript ? setAsking(road) : void start(road, false));

  const recognize = async () => {
    setFailure(null);
    setRunning({ road: 'speakers', taskId: null, percent: null });
    try {
      const context = await backend.getTranscriptSpeakerRecognitionContext(ws, path);
      const segments = snapshot.state?.record.segments ?? [];
      const record = await backend.recognizeTranscriptSpeakers(ws, path, context.audioPath, segments);
      session.adopt(record, await backend.getTranscriptDeletedGapKeys(ws, path), true);
    } catch (e) {
      setFailure(textOf(e));
    } finally {
      setRunning(null);
    }
  };
  const recognizeAsTask = async () => {
    setFailure(null);
    try {
      setRunning({ road: 'speakers', taskId: await backend.enqueueSpeakerRecognitionTask(ws, path), percent: 0 });
    } catch (e) {
      setFailure(textOf(e));
    }
  };

  const busy = running !== null;
  return (
    <section className="panel" aria-label={t('editor.transcriptionTitle')}>
      <h2>{t('editor.transcriptionTitle')}</h2>
      <div className="row wrap">
        <button type="button" className="primary" disabled={busy} onClick={() => ask('task')} aria-describedby="transcribe-roads">{t('editor.transcribe')}</button>
        <button type="button" disabled={busy} onClick={() => ask('command')} aria-describedby="transcribe-roads">{t('editor.transcribeWait')}</button>
      </div>
      <p className="muted choice-hint" id="transcribe-roads">{t('editor.transcribeRoads')}</p>
      <label className="player-field">
        <input type="checkbox" checked={analysis} onChange={(e) => setAnalysis(e.target.checked)} />
        {t('editor.transcribeAnalysis')}
      </label>
      <details>
        <summary>{t('editor.remoteTitle')}</summary>
        <div className="column">
          <label>{t('editor.remoteLanguage')} <input value={remote.language} onChange={(e) => setRemote({ ...remote, language: e.target.value })} /></label>
          <label>{t('editor.remoteLineLength')} <input type="number" min={5} max={100} value={remote.maxLineLength}
            onChange={(e) => setRemote({ ...remote, maxLineLength: Number(e.target.value) })} /></label>
          <label><input type="checkbox" checked={remote.recognizeSpeakers} onChange={(e) => setRemote({ ...remote, recognizeSpeakers: e.target.checked })} />
            {t('editor.remoteSpeakers')}</label>
          <label>{t('editor.remoteToken')} <input type="password" value={token} onChange={(e) => setToken(e.target.value)} /></label>
          <button type="button" disabled={busy || token.trim() === ''} onClick={() => ask('remote')}>{t('editor.remoteStart')}</button>
        </div>
      </details>
      {hasTranscript && (
        <div className="row wrap">
          <button type="button" disabled={busy} onClick={() => void recognize()}>{t('editor.recognizeSpeakers')}</button>
          <button type="button" disabled={busy} onClick={() => void recognizeAsTask()}>{t('editor.recognizeSpeakersTask')}</button>
        </div>
      )}
      {asking && (
        <div className="confirm" role="alertdialog" aria-label={t('editor.replaceTitle')}>
          <p>{t('editor.replaceQuestion')}</p>
          <div className="row wrap">
            <button type="button" className="primary" onClick={() => void start(asking, false)}>{t('editor.replaceKeep')}</button>
            {asking === 'task' && <button type="button" className="danger" onClick={() => void start(asking, true)}>{t('editor.replaceDiscard')}</button>}
            <button type="button" className="quiet" onClick={() => setAsking(null)}>{t('editor.cancel')}</button>
          </div>
        </div>
      )}
      {running && (
        <p role="status" className="progress">
          {t(running.road === 'speakers' ? 'editor.recognizing' : 'editor.transcribing')}
          {running.percent !== null ? ` ${Math.round(running.percent)}%` : '…'}
          {running.percent !== null && <progress max={100} value={running.percent} />}
        </p>
      )}
      {failure && (
        <div role="alert" className="failure-inline">
          <p>{failure}</p>
          <button type="button" className="quiet" onClick={onOpenSettings}>{t('editor.openModelSettings')}</button>
        </div>
      )}
    </section>
  );
}
