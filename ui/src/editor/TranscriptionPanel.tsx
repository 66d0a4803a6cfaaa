// Transcribing the open file and recognising its speakers, from the editor. Local transcription
// runs as a task (with the local transcription settings; its progress from the task events) or on
// command while the page waits (its progress from "transcription-progress"); remote transcription
// is a task too. Before a workspace's first local transcription the page checks what the settings
// need (TranscriptionCheckDialog). A file with a transcript asks first whether the new one should
// carry the user's marks over or replace the transcript with them. A refusal is shown right below
// the buttons with what the page knows about the models (TranscriptionRefusal). While the file has
// no transcript the empty transcript pane is where the user looks first: the panel puts its
// Transcribe there too (the same run), with the run's progress and any refusal. A file whose index
// found no sound track has nothing to transcribe: the panel offers nothing but says why.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { backend } from '../client/commands';
import { useEvent } from '../client/hooks';
import { failureText } from '../client/failure';
import { useReportFailure } from '../common/failures';
import { ModalDialog } from '../common/ModalDialog';
import { useT } from '../i18n/messages';
import { TRANSCRIPTION_SETTINGS_KEY } from '../common/models/modelFolders';
import { DEFAULT_REMOTE_OPTIONS } from '../common/remoteTranscription';
import {
  checkHasNews,
  checkTranscription,
  followUpsCanRun,
  isFirstTranscription,
  markTranscriptionAnswered,
  type TranscriptionCheck,
} from '../common/models/transcriptionCheck';
import { TRANSCRIPT_STORED_PROGRESS, transcriptionStage } from '../common/transcriptionStage';
import type { EditorSession, EditorSnapshot } from './editorSession';
import { selectedSpan } from './model/selection';
import { RemoteTranscriptionForm, type RemoteRequest } from './RemoteTranscriptionForm';
import { TranscriptionCheckDialog, type TranscriptionCheckAnswer } from './TranscriptionCheckDialog';
import { TranscriptionProgress, type TranscriptionRun } from './TranscriptionProgress';
import { TranscriptionRefusal, type TranscriptionFailure } from './TranscriptionRefusal';
import { useChangedVisit } from '../common/useChangedVisit';

type Road = 'task' | 'command' | 'remote';

export interface TranscriptionPanelProps {
  session: EditorSession;
  snapshot: EditorSnapshot;
  onOpenSettings: () => void;
  /** The empty transcript pane, while the file has no transcript. */
  emptyPane: HTMLElement | null;
  /** The file's index found no sound track. */
  soundless?: boolean;
}

export function TranscriptionPanel({ session, snapshot, onOpenSettings, emptyPane, soundless = false }: TranscriptionPanelProps) {
  const t = useT();
  const { workspaceId: ws, mediaFilePath: path } = session.file;
  const report = useReportFailure();
  const [running, setRunning] = useState<TranscriptionRun | null>(null);
  const [asking, setAsking] = useState<Road | null>(null);
  const [checking, setChecking] = useState<{ road: 'task' | 'command'; check: TranscriptionCheck } | null>(null);
  const [failure, setFailureState] = useState<TranscriptionFailure | null>(null);
  const setFailure = (text: string | null, transcriptStored = false) => setFailureState(text === null ? null : { text, transcriptStored });
  // Off until the check below finds a follow-up analysis this machine can run.
  const [analysis, setAnalysis] = useState(false);
  // What the remote form asked for last; read when the run starts (after the question below).
  const remote = useRef<RemoteRequest>({ options: DEFAULT_REMOTE_OPTIONS, authToken: '' });
  const hasTranscript = snapshot.state !== null;
  const textOf = (e: unknown) => failureText(e, { connectionLost: t('failure.connectionLost'), unexpected: (detail) => t('failure.unexpected', { detail }) });

  // Checked again when the editor is shown after a change may have been made (models added in
  // Settings meanwhile), until the user has chosen.
  const visit = useChangedVisit();
  const chosenAnalysis = useRef(false);
  useEffect(() => {
    let live = true;
    checkTranscription().then(
      (c) => live && !chosenAnalysis.current && setAnalysis(followUpsCanRun(c)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [visit]);
  useEvent('task-execution-updated', (e) => {
    if (running?.taskId !== e.taskId || e.progress === null) return;
    const stage = running.road === 'task' ? transcriptionStage(e.progress) : null;
    setRunning({ ...running, percent: e.progress * 100, stage });
  });
  useEvent('task-execution-completed', (e) => {
    if (running?.taskId !== e.taskId) return;
    setRunning(null);
    void session.reread(true);
  });
  useEvent('task-execution-failed', (e) => {
    if (running?.taskId !== e.taskId) return;
    setRunning(null);
    setFailure(e.errorMessage, running.road === 'task' && (running.percent ?? 0) >= TRANSCRIPT_STORED_PROGRESS * 100);
    // A transcription can fail after its transcript was stored (a later analysis step).
    void session.reread(true);
  });
  useEvent('transcription-progress', (percent) => {
    if (running?.road === 'command') setRunning({ ...running, percent, stage: 'speech' });
  });

  const start = async (road: Road, replaceExisting: boolean) => {
    setAsking(null);
    setFailure(null);
    setRunning({ road, taskId: null, percent: null, stage: null });
    try {
      if (road === 'command') {
        const record = await backend.transcribeMediaFile(ws, path);
        session.adopt(record, await backend.getTranscriptDeletedGapKeys(ws, path), true);
        setRunning(null);
        return;
      }
      const taskId =
        road === 'task'
          ? await backend.enqueueLocalTranscriptionTask(ws, path, replaceExisting, analysis)
          : await backend.enqueueRemoteTranscriptionTask(ws, path, remote.current.options, remote.current.authToken);
      setRunning({ road, taskId, percent: 0, stage: road === 'task' ? 'speech' : null });
    } catch (e) {
      setRunning(null);
      setFailure(textOf(e));
      if (road === 'command') void session.reread(true);
    }
  };
  const ask = (road: Road) => (hasTranscript ? setAsking(road) : void start(road, false));

  // Before the workspace's first local transcription, say what the settings need when the page
  // sees something missing; otherwise go on at once.
  const transcribe = async (road: 'task' | 'command') => {
    setFailure(null);
    try {
      if (await isFirstTranscription(ws)) {
        const check = await checkTranscription();
        if (checkHasNews(check)) {
          setChecking({ road, check });
          return;
        }
      }
    } catch (e) {
      report(e);
    }
    ask(road);
  };
  const answerCheck = async (answer: TranscriptionCheckAnswer) => {
    if (!checking) return;
    const { road } = checking;
    if (answer.settings !== null) {
      try {
        await backend.setConfigValue(TRANSCRIPTION_SETTINGS_KEY, answer.settings);
      } catch (e) {
        report(e);
        return;
      }
      const steps = answer.settings;
      setAnalysis(steps.recognizeEmotions !== false || steps.recognizeAudioEvents !== false);
    }
    markTranscriptionAnswered(ws);
    setChecking(null);
    ask(road);
  };

  const recognize = async () => {
    setFailure(null);
    setRunning({ road: 'speakers', taskId: null, percent: null, stage: null });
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
      setRunning({ road: 'speakers', taskId: await backend.enqueueSpeakerRecognitionTask(ws, path), percent: 0, stage: null });
    } catch (e) {
      setFailure(textOf(e));
    }
  };

  const busy = running !== null || checking !== null;
  const refusal = failure && <TranscriptionRefusal failure={failure} onDismiss={() => setFailure(null)} onOpenSettings={onOpenSettings} />;
  const outcome = (
    <>
      {running && <TranscriptionProgress run={running} />}
      {refusal}
    </>
  );
  if (soundless && !hasTranscript && !running)
    return (
      <section className="panel" aria-label={t('editor.transcriptionTitle')}>
        <h2>{t('editor.transcriptionTitle')}</h2>
        <p className="muted">{t('editor.noSoundTranscription')}</p>
      </section>
    );
  return (
    <section className="panel" aria-label={t('editor.transcriptionTitle')}>
      <h2>{t('editor.transcriptionTitle')}</h2>
      <div className="row wrap">
        <button type="button" className="primary" disabled={busy} onClick={() => void transcribe('task')} aria-describedby="transcribe-roads">
          {t('editor.transcribe')}
        </button>
        <button type="button" disabled={busy} onClick={() => void transcribe('command')} aria-describedby="transcribe-roads">
          {t('editor.transcribeWait')}
        </button>
      </div>
      <p className="muted choice-hint" id="transcribe-roads">
        {t('editor.transcribeRoads')}
      </p>
      {asking && (
        <ModalDialog
          role="alertdialog"
          title={t('editor.replaceTitle')}
          onCancel={() => setAsking(null)}
          actions={
            <>
              <button type="button" className="primary" onClick={() => void start(asking, false)}>
                {t('editor.replaceKeep')}
              </button>
              {asking === 'task' && (
                <button type="button" className="danger" onClick={() => void start(asking, true)}>
                  {t('editor.replaceDiscard')}
                </button>
              )}
              <button type="button" className="quiet" onClick={() => setAsking(null)}>
                {t('editor.cancel')}
              </button>
            </>
          }
        >
          <p>{t('editor.replaceQuestion')}</p>
        </ModalDialog>
      )}
      {emptyPane
        ? createPortal(
            <div className="transcript-start">
              <button type="button" className="primary" disabled={busy} onClick={() => void transcribe('task')}>
                {t('editor.transcribe')}
              </button>
              {outcome}
            </div>,
            emptyPane,
          )
        : outcome}
      {checking && (
        <TranscriptionCheckDialog
          check={checking.check}
          onAnswer={(answer) => void answerCheck(answer)}
          onCancel={() => setChecking(null)}
          onOpenSettings={onOpenSettings}
        />
      )}
      <label className="player-field">
        <input
          type="checkbox"
          checked={analysis}
          onChange={(e) => {
            chosenAnalysis.current = true;
            setAnalysis(e.target.checked);
          }}
        />
        {t('editor.transcribeAnalysis')}
      </label>
      <RemoteTranscriptionForm
        selection={snapshot.doc && snapshot.selection ? selectedSpan(snapshot.doc, snapshot.selection) : null}
        busy={busy}
        onStart={(request) => {
          remote.current = request;
          ask('remote');
        }}
      />
      {hasTranscript && (
        <div className="row wrap">
          <button type="button" disabled={busy} onClick={() => void recognize()}>
            {t('editor.recognizeSpeakers')}
          </button>
          <button type="button" disabled={busy} onClick={() => void recognizeAsTask()}>
            {t('editor.recognizeSpeakersTask')}
          </button>
        </div>
      )}
    </section>
  );
}
