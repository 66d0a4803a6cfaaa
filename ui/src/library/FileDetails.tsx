// The inspector's details of the file selected in the library (or open in the editor): what indexing
// found (duration, container, streams and the whole metadata map in readable names), the index
// steps and their state, the failure text of a failed file exactly as the back end gave it, and
// whether a transcript is stored. Nothing is shown of a file until its details are read, so the
// facts of one file never sit beside those of another; they are read again when an index run or a
// task finishes with the file. While the file is open in the editor, whether it has a transcript and how
// many segments is the editor's own state (`editorTranscript`), shown as it changes: a transcription
// or a later one that the editor takes in shows here in the same paint, without a read of its own.
import { useEffect, useState } from 'react';
import type { IndexedMediaAsset, WorkspaceRecord } from '@generated/bindings';
import { backend } from '../client/commands';
import { useEvent } from '../client/hooks';
import { failureText } from '../client/failure';
import type { MessageKey } from '../i18n/en';
import { useMessages } from '../i18n/messages';
import { useLibrary } from './libraryState';
import { useWorkspaceFiles } from '../common/workspaceFiles';
import { failureOf, indexStateOf } from './model/indexState';
import { isLeftOutByWorkspaceRun } from './model/tree';
import { formatSeconds } from '../common/timecode';
import { channelsText, metadataKeyName, metadataValue } from './metadataText';

// The index steps a stored index records, as metadata entries of their own.
const STEPS: readonly { key: string; label: MessageKey }[] = [
  { key: 'index_status', label: 'details.step.index' },
  { key: 'index_mode', label: 'details.step.mode' },
  { key: 'audio_index_status', label: 'details.step.audio' },
  { key: 'vad_index_status', label: 'details.step.voiceActivity' },
  { key: 'vad_segment_count', label: 'details.step.voiceSegments' },
  { key: 'sound_event_count', label: 'details.step.soundEvents' },
  { key: 'emotion_vad_count', label: 'details.step.emotions' },
];

const STREAM_KEYS = ['video_codec', 'width', 'height', 'frame_rate', 'audio_codec', 'audio_sample_rate', 'audio_channels', 'bitrate_kbps'];

interface Loaded {
  path: string;
  asset: IndexedMediaAsset | null;
  duration: number | null;
  durationFailure: string | null;
  // null: no transcript; undefined: not read, the editor held the file's transcript when it was read.
  segments: number | null | undefined;
  // The back end's text when the file could not be read (it may just have been moved away).
  failure: string | null;
}

const textOf = (e: unknown) => failureText(e, { connectionLost: '', unexpected: (detail) => detail });

// The editor's transcript of a file (by its path in the workspace): its segment count, null without a
// transcript, undefined while the editor is still reading it.
export interface EditorTranscript {
  path: string;
  count: number | null | undefined;
}

export function FileDetails({ workspace, editorTranscript }: { workspace: WorkspaceRecord | null; editorTranscript?: EditorTranscript }) {
  const { t, language } = useMessages();
  const selected = useLibrary((s) => s.selected);
  const book = useLibrary((s) => s.book);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [generation, setGeneration] = useState(0);
  const state = selected ? indexStateOf(book, selected) : null;
  const fromEditor = editorTranscript && editorTranscript.path === selected;
  const editorCount = fromEditor ? editorTranscript.count : undefined;
  // With the workspace folder gone no file of it can be read: the details would set the stored state
  // beside a failed read ("Indexed", then "Not indexed yet").
  const folder = useWorkspaceFiles();
  const missing = workspace && folder.workspaceId === workspace.id ? folder.missing : null;

  // Read again when the file's state changes (a run finished it) or it is renamed or moved.
  useEvent('workspace-index-progress', (e) => {
    if (e.phase === 'completed' || e.phase === 'file_completed') setGeneration((g) => g + 1);
  });
  useEvent('task-execution-completed', (e) => {
    if (e.mediaFilePath || e.relativePath) setGeneration((g) => g + 1);
  });
  useEvent('task-execution-failed', () => setGeneration((g) => g + 1));

  useEffect(() => {
    if (!workspace || !selected || missing) return setLoaded(null);
    const absolute = `${workspace.localPath.replace(/\/+$/, '')}/${selected}`;
    let live = true;
    Promise.all([
      backend.getWorkspaceMediaIndexAsset(workspace.id, selected),
      backend.getWorkspaceMediaDurationSeconds(workspace.id, absolute).then(
        (d) => ({ d, f: null as string | null }),
        (e: unknown) => ({ d: null, f: textOf(e) }),
      ),
      fromEditor ? Promise.resolve(undefined) : backend.getMediaTranscript(workspace.id, absolute).then((r) => (r ? r.segments.length : null)),
    ]).then(
      ([asset, duration, segments]) => {
        if (live) setLoaded({ path: selected, asset, duration: duration.d, durationFailure: duration.f, segments, failure: null });
      },
      (e: unknown) => {
        if (live) setLoaded({ path: selected, asset: null, duration: null, durationFailure: null, segments: null, failure: textOf(e) });
      },
    );
    return () => {
      live = false;
    };
  }, [workspace, selected, generation, state, fromEditor, missing]);

  if (missing) return <p className="details-empty">{t('library.folderMissing.short', { path: missing.path })}</p>;
  if (!selected) return <p className="details-empty">{t('details.none')}</p>;
  const failure = failureOf(book, selected);
  const current = loaded?.path === selected ? loaded : null;
  const asset = current?.asset ?? null;
  const metadata = asset?.metadata ?? {};
  const value = (key: string) => metadataValue(t, language, key, metadata[key] ?? '');
  const segments = fromEditor ? editorCount : current?.segments;
  // A file that cannot be read fails its duration and its index alike: one text says it once.
  const readFailure = current?.durationFailure != null && current.durationFailure !== failure ? current.durationFailure : null;
  const mediaType = asset ? metadataValue(t, language, 'media_type', asset.mediaType).text : null;
  const stream = (key: string) => (key === 'audio_channels' ? channelsText(t, metadata[key]!) : null) ?? `${metadataKeyName(t, key)} ${metadata[key]}`;
  return (
    <section className="file-details" aria-label={t('details.label')}>
      <h2 className="details-name">{selected.split('/').pop()}</h2>
      {selected.includes('/') && <p className="details-path">{selected}</p>}
      <dl className="details-facts">
        <dt>{t('details.state')}</dt>
        <dd data-state={state ?? ''}>{state ? t(`tree.state.${state === 'not_indexed' ? 'notIndexed' : state}` as MessageKey) : ''}</dd>
        {current === null ? (
          <>
            <dt>{t('details.reading')}</dt>
            <dd aria-busy="true">…</dd>
          </>
        ) : (
          <>
            <dt>{t('details.duration')}</dt>
            <dd>{current.duration != null ? formatSeconds(current.duration) : '—'}</dd>
            {readFailure !== null && (
              <>
                <dt>{t('details.readFailure')}</dt>
                <dd className="failure-text">{readFailure}</dd>
              </>
            )}
            <dt>{t('details.container')}</dt>
            <dd>{[mediaType, metadata['mime_type'], metadata['file_extension']].filter(Boolean).join(' · ') || '—'}</dd>
            <dt>{t('details.streams')}</dt>
            <dd>
              {STREAM_KEYS.filter((k) => metadata[k])
                .map(stream)
                .join(', ') || '—'}
            </dd>
            <dt>{t('details.transcript')}</dt>
            {segments === undefined ? (
              <dd aria-busy="true">…</dd>
            ) : (
              <dd>{segments !== null ? t('details.segments', { count: segments }) : t('details.noTranscript')}</dd>
            )}
          </>
        )}
      </dl>
      {state === 'not_indexed' && isLeftOutByWorkspaceRun(selected) && <p className="details-note">{t('details.leftOut')}</p>}
      {current?.failure != null && (
        <p className="failure-text" role="status">
          {current.failure}
        </p>
      )}
      {failure !== undefined && (
        <div className="details-failure" role="status">
          <h3>{t('details.failure')}</h3>
          <p className="failure-text">{failure}</p>
        </div>
      )}
      {current !== null && (
        <>
          <h3>{t('details.steps')}</h3>
          <ul className="details-steps">
            {STEPS.filter((s) => metadata[s.key] !== undefined).map((s) => (
              <li key={s.key}>
                {t(s.label)}:{' '}
                <span className="step-state" title={value(s.key).title}>
                  {value(s.key).text}
                </span>
              </li>
            ))}
            {!asset && <li>{t('details.noIndex')}</li>}
          </ul>
        </>
      )}
      {asset && (
        <details>
          <summary>{t('details.metadata')}</summary>
          <table className="details-metadata">
            <tbody>
              {Object.entries(metadata).map(([key, raw]) => {
                const shown = metadataValue(t, language, key, raw);
                const name = metadataKeyName(t, key);
                return (
                  <tr key={key}>
                    <th scope="row" title={key}>
                      {name ?? <code>{key}</code>}
                    </th>
                    <td title={shown.title}>{shown.text}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </details>
      )}
    </section>
  );
}
