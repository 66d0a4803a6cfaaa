// The editor for one open media file. The transcript is the main pane; beside it a column holds the
// player over the review lists (find, smart removal, retakes, transcription); the timeline (time
// ruler, waveform, voice activity, shots, the cut and the analysis tracks) runs under both, and the
// toolbar over all. The separators between them resize the panes (paneLayout.ts). While smart
// removal's review is open the column runs down beside the timeline too, so the review has room.
// A file without a transcript offers its transcription in the empty transcript pane; a video whose
// index found no sound track says so there and in the timeline instead. Every action
// is a record of actions.ts, read by the keys, the toolbar and the shortcut sheet.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { WaveformPeaksPayload, WorkspaceRecord, WorkspaceVideoShot } from '@generated/bindings';
import { backend } from '../client/commands';
import { useReportFailure } from '../common/failures';
import { useT } from '../i18n/messages';
import { setActiveSession } from './activeSession';
import { clearHistoryOnCorrections, EditorSession } from './editorSession';
import { FindPanel } from './FindPanel';
import { actionOf, editorActions, type ActionContext, type EditorAction } from './actions';
import { EditorToolbar } from './EditorToolbar';
import { PaneLayout } from './paneLayout';
import { PaneSeparator } from './PaneSeparator';
import { MediaClockContext, useMediaClock } from '../common/useMediaClock';
import { highlightedSpans } from './model/cutPlan';
import type { FindMatch } from './model/find';
import { caret, selectedSpan, step, type Selection } from './model/selection';
import { placeOf } from './model/transcriptDoc';
import type { EditorMountProps } from './mountProps';
import { editorMounts } from './mounts';
import { relativeToWorkspace } from '../common/workspacePaths';
import { PlayerPanel } from './PlayerPanel';
import { playerKind, useMediaPlayer } from './player/usePlayer';
import type { PlayerSnapshot } from './player/mediaPlayer';
import { RemovalReview } from './RemovalReview';
import { ShortcutSheet } from './ShortcutSheet';
import { SpeakerEditor } from './SpeakerEditor';
import { TranscriptionPanel } from './TranscriptionPanel';
import { useEditorRecovery } from './editorRecovery';
import { openInExport } from '../common/openExport';
import { TranscriptView, type TranscriptHandle } from './TranscriptView';
import { WaveformStrip } from './WaveformStrip';
import { showView } from '../common/showView';
import { setPlayheadSource } from '../common/openMedia';
import { useWorkspaceFiles } from '../common/workspaceFiles';
import { useViewShown, useVisit } from '../common/viewProps';
import { useChangedVisit } from '../common/useChangedVisit';

export interface FileEditorProps {
  workspace: WorkspaceRecord;
  mediaFilePath: string;
  atMs: number | null;
  openSerial: number; // a new opening (of this file at some time) is a new number
}

interface MediaFacts {
  playbackPath: string | null;
  peaks: WaveformPeaksPayload | null;
  vad: [number, number][];
  shots: WorkspaceVideoShot[];
  soundless: boolean; // the index found no sound track: no waveform, nothing to transcribe
}

const isField = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (['INPUT', 'SELECT', 'TEXTAREA', 'BUTTON'].includes(target.tagName) || target.isContentEditable);

// How near the asked time a seek must leave the player to count as taken.
const SEEK_TAKEN_MS = 250;

export function FileEditor({ workspace, mediaFilePath, atMs, openSerial }: FileEditorProps) {
  const t = useT();
  const report = useReportFailure();
  const session = useMemo(() => new EditorSession({ workspaceId: workspace.id, mediaFilePath }, report), [workspace.id, mediaFilePath, report]);
  useEffect(clearHistoryOnCorrections, []);
  const snap = useSyncExternalStore(session.subscribe, session.snapshot);
  const relativePath = relativeToWorkspace(workspace.localPath, mediaFilePath);
  const [facts, setFacts] = useState<MediaFacts>({ playbackPath: null, peaks: null, vad: [], shots: [], soundless: false });
  const kind = playerKind();
  const [host, setHost] = useState<HTMLElement | null>(null);
  const player = useMediaPlayer(kind, host, facts.playbackPath, report);
  useEditorRecovery(workspace.id, mediaFilePath, player);
  useEffect(() => {
    setPlayheadSource(() => (player ? player.snapshot().currentTime * 1000 : null));
    return () => setPlayheadSource(null);
  }, [player]);
  const [follow, setFollow] = useState(true);
  const [playEdit, setPlayEdit] = useState(false);
  const [sheet, setSheet] = useState(false);
  const [speakerAt, setSpeakerAt] = useState<number | null>(null);
  const [emptyPane, setEmptyPane] = useState<HTMLElement | null>(null);
  const transcript = useRef<TranscriptHandle>(null);
  const findInput = useRef<HTMLInputElement>(null);
  const clock = useMediaClock(workspace.id, relativePath);
  // The file went from the folder (deleted, renamed or moved outside tamrix), or the folder did.
  const folder = useWorkspaceFiles();
  const inFolder = folder.workspaceId === workspace.id && !relativePath.startsWith('/');
  const gone = inFolder && (folder.missing !== null || (folder.files !== null && !folder.files.has(relativePath)));
  useEffect(() => {
    if (gone && player?.snapshot().playing) void player.pause().catch(report);
  }, [gone, player, report]);
  const [layout] = useState(() => new PaneLayout(report));
  // While another view is shown the editor stays as it is, but silent. Shown again, it reads what the
  // other views may have changed (the transcript, the pause length, the file's analyses) when anything
  // may have changed meanwhile (changeStamp.ts), and nothing else; the transcript has the keys unless
  // the user is in a field elsewhere.
  const shown = useViewShown();
  const visit = useVisit();
  const [openedAt] = useState(visit);
  const changedVisit = useChangedVisit();
  useEffect(() => {
    if (!shown && player?.snapshot().playing) void player.pause().catch(report);
  }, [shown, player, report]);
  useEffect(() => {
    if (visit === openedAt) return;
    if (!document.activeElement || document.activeElement === document.body) transcript.current?.focus();
  }, [visit, openedAt]);
  useEffect(() => {
    if (changedVisit > 0) void session.refresh();
  }, [changedVisit, session]);

  useEffect(() => void session.load(), [session]);
  // The parts around the editor (the inspector) show its file while it is shown.
  useEffect(() => {
    if (!shown) return;
    setActiveSession(session);
    return () => setActiveSession(null);
  }, [session, shown]);

  // The file's facts, read again on such a return. The waveform, once read, is the file's and
  // stays as drawn; a playback path that cannot be read again keeps the one in use.
  const peaksRead = useRef(false);
  useEffect(() => {
    let gone = false;
    const ws = workspace.id;
    const optional = <T,>(p: Promise<T>, fallback: T): Promise<T> => p.catch(() => fallback);
    const peaksWanted = !peaksRead.current;
    void (async () => {
      const [playbackPath, peaks, vad, shots, asset] = await Promise.all([
        optional(backend.getWorkspaceVideoPlaybackPath(ws, relativePath), null),
        peaksWanted ? optional(backend.getWorkspaceMediaWaveform(ws, relativePath), null) : null,
        optional(backend.getWorkspaceMediaVadRanges(ws, relativePath), []),
        optional(backend.listWorkspaceVideoShots(ws, relativePath), []),
        optional(backend.getWorkspaceMediaIndexAsset(ws, relativePath), null),
      ]);
      if (gone) return;
      const soundless = asset?.metadata['audio_index_status'] === 'not_applicable';
      if (peaks) peaksRead.current = true;
      setFacts((now) => ({ playbackPath: playbackPath ?? now.playbackPath ?? mediaFilePath, peaks: now.peaks ?? peaks, vad, shots, soundless }));
    })();
    return () => {
      gone = true;
    };
  }, [workspace.id, relativePath, mediaFilePath, changedVisit]);

  // A seek asked for before the player is ready (the time the file was opened at, a click on a word)
  // happens once it is. A new player of the same file (a proxy made meanwhile, another playback path)
  // starts where the one before it stood.
  const pendingSeek = useRef<number | null>(null);
  const playheadMs = useRef<number | null>(null);
  useEffect(() => {
    if (atMs !== null) pendingSeek.current = atMs;
  }, [atMs, openSerial]);
  useEffect(() => {
    if (!player) return;
    if (pendingSeek.current === null) pendingSeek.current = playheadMs.current;
    let gone = false;
    let seeking = false;
    // The window's engine can let go of a seek that comes just after it opened the file (it answers,
    // and stays at the start): the seek is sent again until the player stands there, a few times.
    const seekUntilTaken = async (at: number) => {
      seeking = true;
      try {
        for (let tries = 0; tries < 4 && !gone; tries++) {
          await player.seek(at / 1000);
          const now = player.snapshot();
          if (gone || now.playing || Math.abs(now.currentTime * 1000 - at) < SEEK_TAKEN_MS) return;
          await new Promise((r) => setTimeout(r, 200));
        }
      } finally {
        seeking = false;
        if (!gone) playheadMs.current = player.snapshot().currentTime * 1000;
      }
    };
    const settle = (now: PlayerSnapshot) => {
      if (!now.ready || seeking) return;
      const at = pendingSeek.current;
      if (at === null) {
        playheadMs.current = now.currentTime * 1000;
        return;
      }
      pendingSeek.current = null;
      playheadMs.current = at;
      seekUntilTaken(at).catch(report);
    };
    settle(player.snapshot());
    const stop = player.subscribe(settle);
    return () => {
      gone = true;
      stop();
    };
  }, [player, atMs, openSerial, report]);

  const doc = snap.doc;
  const seekMs = useCallback(
    (ms: number) => {
      if (player?.snapshot().ready) void player.seek(ms / 1000).catch(report);
      else pendingSeek.current = ms;
    },
    [player, report],
  );
  const seekToken = useCallback(
    (token: number) => {
      const place = doc ? placeOf(doc, token) : null;
      if (place) seekMs(place.token.startMs);
    },
    [doc, seekMs],
  );

  const selectMatch = useCallback(
    (m: FindMatch) => {
      if (!doc) return;
      const layout = doc.layouts[m.segment];
      if (!layout) return;
      const first = doc.firstToken[m.segment]!;
      const inMatch = layout.tokens.map((tok, i) => [tok, i] as const).filter(([tok]) => tok.kind === 'word' && tok.start < m.end && tok.end > m.start);
      const a = inMatch[0];
      const b = inMatch[inMatch.length - 1];
      if (a && b) session.setSelection({ anchor: first + a[1], focus: first + b[1] });
      transcript.current?.scrollToSegment(m.segment);
    },
    [doc, session],
  );

  const jumpToSegment = useCallback(
    (segmentId: number) => {
      if (!doc) return;
      const index = doc.record.segments.findIndex((s) => s.id === segmentId);
      const segment = doc.record.segments[index];
      if (!segment) return;
      transcript.current?.scrollToSegment(index);
      session.setSelection(caret(doc.firstToken[index]!));
      seekMs(segment.startMs);
    },
    [doc, session, seekMs],
  );

  // The export view opens on this file, with the play head and the selection's time span.
  const exportFile = () => {
    const span = doc && snap.selection ? selectedSpan(doc, snap.selection) : null;
    openInExport(relativePath, player?.snapshot().currentTime ?? null, span ? [span] : []);
  };
  // What the action table's records run on; read when an action runs, so it is never stale.
  const context = (): ActionContext => ({
    session,
    snapshot: session.snapshot(),
    player,
    moveSelection: (delta, extend) => {
      const now = session.snapshot();
      if (!now.doc) return;
      const next: Selection = now.selection ? step(now.doc, now.selection, delta, extend) : caret(0);
      session.setSelection(next);
      const place = placeOf(now.doc, next.focus);
      if (place) transcript.current?.scrollToSegment(place.segment);
      if (!extend && player && !player.snapshot().playing && place) seekMs(place.token.startMs);
    },
    focusFind: () => findInput.current?.focus(),
    setShortcutSheet: setSheet,
    clear: () => {
      setSheet(false);
      setSpeakerAt(null);
      session.setSelection(null);
    },
    exportFile,
    act: (work) => void work.catch(report),
  });
  const contextRef = useRef(context);
  contextRef.current = context;

  const onKeyDown = useCallback((e: React.KeyboardEvent) => {
    const id = actionOf(e);
    if (!id) return;
    const action: EditorAction = editorActions[id];
    // In a text field its keys are the field's, but for the few actions that act in fields too.
    if (isField(e.target)) {
      if (!action.inFields) return;
      if (action.inFields === 'notInInput' && (e.target as HTMLElement).tagName === 'INPUT') return;
    }
    e.preventDefault();
    action.run(contextRef.current());
  }, []);

  const onSpeaker = useCallback((index: number) => setSpeakerAt(index), []);
  const speakerLabel = useCallback((name: string | null) => name ?? t('editor.noSpeaker'), [t]);
  const highlights = useMemo(() => (doc ? highlightedSpans(doc) : []), [doc]);
  // The transcript's speakers: those listed with it and those its segments name.
  const names = useMemo(() => {
    const record = snap.state?.record;
    const named = (record?.segments ?? []).map((s) => s.speakerName).filter((n): n is string => !!n);
    return [...new Set([...(record?.speakers ?? []).map((s) => s.displayName), ...named])];
  }, [snap.state]);
  const speakerSegment = speakerAt !== null ? snap.state?.record.segments[speakerAt] : undefined;
  const currentHit = snap.find.current >= 0 ? (snap.find.matches[snap.find.current] ?? null) : null;
  const durationSeconds = player?.snapshot().duration ?? 0;
  const mounted: EditorMountProps = { workspace, mediaFilePath, relativePath, session, snapshot: snap, durationSeconds, soundless: facts.soundless, seekMs };

  return (
    <MediaClockContext.Provider value={clock}>
      <div className={snap.review ? 'editor reviewing' : 'editor'} ref={layout.attach} onKeyDown={onKeyDown}>
        <EditorToolbar snapshot={snap} player={player} context={() => contextRef.current()}>
          <span className="muted toolbar-status" role="status" aria-live="polite">
            {snap.busy ? t('editor.saving') : snap.notice ? t(`editor.notice.${snap.notice}`) : ''}
          </span>
        </EditorToolbar>
        {gone && (
          <section role="alert" className="file-gone" aria-label={t('editor.fileGone', { name: relativePath })}>
            <p>
              <strong>{t('editor.fileGone', { name: relativePath })}</strong> {t('editor.fileGone.text', { path: mediaFilePath })}
            </p>
            <button type="button" onClick={() => showView('library')}>
              {t('editor.fileGone.library')}
            </button>
          </section>
        )}
        {snap.lost && !gone && (
          <div role="alert" className="lost-marks">
            <p>{t('editor.lostMarks', { count: snap.lost.deleted.length + snap.lost.highlighted.length + snap.lost.gaps })}</p>
            <ul>
              {snap.lost.deleted.map((text, i) => (
                <li key={`d${i}`}>{t('editor.lostDeleted', { text })}</li>
              ))}
              {snap.lost.highlighted.map((text, i) => (
                <li key={`h${i}`}>{t('editor.lostHighlighted', { text })}</li>
              ))}
              {snap.lost.gaps > 0 && <li>{t('editor.lostGaps', { count: snap.lost.gaps })}</li>}
            </ul>
            <button type="button" className="quiet" onClick={() => session.dismissLost()}>
              {t('editor.dismiss')}
            </button>
          </div>
        )}
        <div className="editor-work">
          <div className="editor-transcript">
            {snap.loading ? (
              <p className="muted placeholder">{t('editor.loading')}</p>
            ) : !doc ? (
              <section className="transcript-empty" ref={setEmptyPane} aria-label={t('editor.transcript')}>
                <p>{t(facts.soundless ? 'editor.noSoundTrack' : 'editor.noTranscript')}</p>
              </section>
            ) : (
              <TranscriptView
                handle={transcript}
                doc={doc}
                gapKeys={snap.state?.gapKeys ?? []}
                selection={snap.selection}
                hits={snap.find.matches}
                currentHit={currentHit}
                player={player}
                follow={follow}
                speakerLabel={speakerLabel}
                onSelect={(s) => session.setSelection(s)}
                onSeekToken={seekToken}
                onStopFollowing={() => setFollow(false)}
                onSpeaker={onSpeaker}
                label={t('editor.transcript')}
                clock={clock}
              />
            )}
          </div>
          <PaneSeparator layout={layout} pane="side" orientation="vertical" paneIs="after" label={t('editor.pane.side')} controls="editor-column" />
          <div className="editor-column" id="editor-column">
            <div className="editor-player" id="editor-player">
              <PlayerPanel
                kind={kind}
                player={player}
                onHost={setHost}
                cut={snap.cut}
                playEdit={playEdit}
                onPlayEdit={setPlayEdit}
                follow={follow}
                onFollow={setFollow}
                report={report}
              />
            </div>
            <PaneSeparator layout={layout} pane="player" orientation="horizontal" paneIs="before" label={t('editor.pane.player')} controls="editor-player" />
            <aside className="editor-side" aria-label={t('editor.side')}>
              <FindPanel session={session} snapshot={snap} input={findInput} onJump={selectMatch} onJumpSegment={jumpToSegment} report={report} />
              <RemovalReview session={session} snapshot={snap} onSeek={seekMs} />
              <TranscriptionPanel
                session={session}
                snapshot={snap}
                onOpenSettings={() => showView('settings')}
                emptyPane={emptyPane}
                soundless={facts.soundless}
              />
              {editorMounts.beside.map((Mount, i) => (
                <Mount key={i} {...mounted} />
              ))}
            </aside>
          </div>
        </div>
        <PaneSeparator layout={layout} pane="timeline" orientation="horizontal" paneIs="after" label={t('editor.pane.timeline')} controls="editor-timeline" />
        <section className="timeline" id="editor-timeline" aria-label={t('editor.timeline')}>
          <WaveformStrip
            peaks={facts.peaks}
            durationSeconds={durationSeconds}
            vad={facts.vad}
            shots={facts.shots}
            cut={snap.cut}
            highlights={highlights}
            player={player}
            clock={clock}
            labels={{
              zoomIn: t('editor.zoomIn'),
              zoomOut: t('editor.zoomOut'),
              strip: t('editor.waveform'),
              none: t(facts.soundless ? 'editor.noSoundWaveform' : 'editor.noWaveform'),
              legend: { cut: t('editor.legend.cut'), voice: t('editor.legend.voice'), highlight: t('editor.legend.highlight'), shot: t('editor.legend.shot') },
            }}
          />
          {editorMounts.underWaveform.map((Mount, i) => (
            <Mount key={i} {...mounted} />
          ))}
        </section>
        {speakerSegment && <SpeakerEditor session={session} segment={speakerSegment} names={names} onClose={() => setSpeakerAt(null)} />}
        {sheet && <ShortcutSheet onClose={() => setSheet(false)} />}
      </div>
    </MediaClockContext.Provider>
  );
}
