// The people of the workspace: its speakers (created, renamed, deleted, with their segment counts),
// the voiceprints made in the workspace and those registered on this machine, and the face clusters
// with their thumbnails, each linkable to a speaker; recognition of faces and speakers runs here on a
// chosen file, each followed to its end beside its button.
import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import type { RegisteredSpeakerProfile, WorkspaceFaceClusterRecord, WorkspaceRecord, WorkspaceSpeakerRecord } from '@generated/bindings';
import { FileField, useChosenFile } from '../common/fileChoice';
import { ViewPage, ViewSection } from '../common/ViewSection';
import { useReportFailure } from '../common/failures';
import type { ViewProps } from '../common/viewProps';
import { bridge } from '../client/bridge';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useT } from '../i18n/messages';
import { useTaskOutcome, type FollowedTask } from '../common/useTaskOutcome';
import { TaskOutcomeLine } from '../common/TaskOutcomeLine';
import './people.css';

export function PeopleView({ workspace }: ViewProps) {
  const t = useT();
  if (!workspace) return <p className="placeholder">{t('search.noWorkspace')}</p>;
  return <People workspace={workspace} />;
}

// A name field that saves when the user leaves it as when they press Enter, so it never keeps a name
// that is not stored: an unchanged name is put back as stored, a refused one (blank, taken) too, with
// the back end's text. Escape puts the stored name back. `save` settles once the lists are read again.
function NameEditor({ name, label, save }: { name: string; label: string; save: (next: string) => Promise<unknown> }) {
  const report = useReportFailure();
  const [text, setText] = useState(name);
  // The name being saved: Enter and the blur that may follow it save once.
  const saving = useRef<string | null>(null);
  useEffect(() => setText(name), [name]);
  const commit = () => {
    const next = text.trim();
    if (next === name) {
      setText(name);
      return;
    }
    if (saving.current === next) return;
    saving.current = next;
    save(next).then(
      () => {
        saving.current = null;
      },
      (error: unknown) => {
        saving.current = null;
        setText(name);
        report(error);
      },
    );
  };
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        commit();
      }}
    >
      <input
        aria-label={label}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Escape') setText(name);
        }}
      />
    </form>
  );
}

// One recognition: its button, and the task it queued as it waits, runs and ends.
function Recognition({
  label,
  disabled,
  queue,
  task,
}: {
  label: string;
  disabled: boolean;
  queue(): Promise<string>;
  task: ReturnType<typeof useTaskOutcome>;
}) {
  const report = useReportFailure();
  return (
    <div role="group" aria-label={label} className="recognition">
      <button type="button" disabled={disabled || task.running} onClick={() => queue().then(task.follow).catch(report)}>
        {label}
      </button>
      <TaskOutcomeLine task={task.task} onAbort={task.abort} />
    </div>
  );
}

function People({ workspace }: { workspace: WorkspaceRecord }) {
  const t = useT();
  const report = useReportFailure();
  const ws = workspace.id;
  const file = useChosenFile(workspace);
  const [speakers, setSpeakers] = useState<WorkspaceSpeakerRecord[]>([]);
  const [profiles, setProfiles] = useState<RegisteredSpeakerProfile[]>([]);
  const [madeHere, setMadeHere] = useState<RegisteredSpeakerProfile[]>([]);
  const [faces, setFaces] = useState<WorkspaceFaceClusterRecord[]>([]);
  const [newName, setNewName] = useState('');

  // Settles once every list is read again (a failed read is reported, not passed on).
  const load = useCallback(
    () =>
      Promise.all([
        backend.listWorkspaceSpeakers(ws).then(setSpeakers).catch(report),
        backend.listRegisteredSpeakerProfiles(null).then(setProfiles).catch(report),
        backend.listWorkspaceRegisteredSpeakerProfiles(ws, null).then(setMadeHere).catch(report),
        backend.listWorkspaceFaceClusters(ws).then(setFaces).catch(report),
      ]),
    [ws, report],
  );
  useEffect(() => void load(), [load]);
  useOnReconnect(load);
  useEvent('task-execution-completed', load);
  // The lists are read again when a recognition completes.
  const faceRun = useTaskOutcome(`people.faces:${ws}`, () => void load());
  const speakerRun = useTaskOutcome(`people.speakers:${ws}`, () => void load());
  const facesFound = faceRun.task?.status === 'completed' ? foundFaces(faceRun.task) : null;

  const act = (work: Promise<unknown>) => void work.then(load, report);
  // A voiceprint made in the workspace is stored on the speaker of its name, so that speaker is what
  // its rename and delete change; the back end carries the change to the voiceprint files.
  const speakerNamed = (name: string) => speakers.find((s) => s.displayName === name);
  const create = (e: FormEvent) => {
    e.preventDefault();
    if (!newName.trim()) return;
    act(backend.createWorkspaceSpeaker(ws, newName.trim()).then(() => setNewName('')));
  };

  return (
    <ViewPage className="people-view">
      <ViewSection title={t('people.speakers')}>
        <ul className="people-list">
          {speakers.map((s) => (
            <li key={s.id} aria-label={s.displayName}>
              <NameEditor
                name={s.displayName}
                label={t('people.rename', { name: s.displayName })}
                save={(next) => backend.renameWorkspaceSpeaker(ws, s.id, next).then(load)}
              />
              <span className="muted">{t('people.segments', { count: s.segmentCount })}</span>
              <button type="button" onClick={() => act(backend.deleteWorkspaceSpeaker(ws, s.id))}>
                {t('people.delete', { name: s.displayName })}
              </button>
            </li>
          ))}
        </ul>
        <form className="row" onSubmit={create}>
          <label className="view-field">
            <span>{t('people.newSpeaker')}</span>
            <input value={newName} onChange={(e) => setNewName(e.target.value)} />
          </label>
          <button type="submit">{t('people.add')}</button>
        </form>
      </ViewSection>

      <ViewSection title={t('people.workspaceVoiceprints')}>
        <p className="muted">{t(madeHere.length === 0 ? 'people.noWorkspaceVoiceprints' : 'people.workspaceVoiceprintsHint')}</p>
        <ul className="people-list">
          {madeHere.map((p) => {
            const speaker = speakerNamed(p.name);
            return (
              <li key={p.name} aria-label={p.name}>
                {speaker ? (
                  <NameEditor
                    name={p.name}
                    label={t('people.rename', { name: p.name })}
                    save={(next) => backend.renameWorkspaceSpeaker(ws, speaker.id, next).then(load)}
                  />
                ) : (
                  <span>{p.name}</span>
                )}
                <span className="muted">{p.speakerModel}</span>
                <button type="button" disabled={!speaker} onClick={() => speaker && act(backend.deleteWorkspaceSpeaker(ws, speaker.id))}>
                  {t('people.delete', { name: p.name })}
                </button>
              </li>
            );
          })}
        </ul>
      </ViewSection>

      <ViewSection title={t('people.voiceprints')}>
        {profiles.length === 0 && <p className="muted">{t('people.noVoiceprints')}</p>}
        <ul className="people-list">
          {profiles.map((p) => (
            <li key={`${p.speakerModel}/${p.name}`} aria-label={p.name}>
              <NameEditor
                name={p.name}
                label={t('people.rename', { name: p.name })}
                save={(next) => backend.renameRegisteredSpeaker(p.name, next, p.speakerModel).then(load)}
              />
              <span className="muted">{p.speakerModel}</span>
              <button type="button" onClick={() => act(backend.deleteRegisteredSpeaker(p.name, p.speakerModel))}>
                {t('people.delete', { name: p.name })}
              </button>
            </li>
          ))}
        </ul>
      </ViewSection>

      <ViewSection title={t('people.faces')}>
        {facesFound && (
          <p role="status">
            {facesFound.count === 0 ? t('people.noFaceIn', { file: facesFound.file }) : t('people.facesIn', { count: facesFound.count, file: facesFound.file })}
          </p>
        )}
        {faces.length === 0 && !facesFound && <p className="muted">{t('people.noFaces')}</p>}
        <ul className="face-grid">
          {faces.map((f) => (
            <li key={`${f.videoId}/${f.clusterId}`}>
              {f.thumbnailPath && <img src={bridge().convertFileSrc(f.thumbnailPath)} alt="" loading="lazy" />}
              <span className="muted">{t('people.occurrences', { count: f.occurrenceCount })}</span>
              <select
                aria-label={t('people.faceSpeaker', { cluster: f.clusterId })}
                value={f.personId ?? ''}
                onChange={(e) => act(backend.assignFaceClusterSpeaker(ws, f.videoId, f.clusterId, e.target.value ? Number(e.target.value) : null))}
              >
                <option value="">{t('people.nobody')}</option>
                {speakers.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.displayName}
                  </option>
                ))}
              </select>
            </li>
          ))}
        </ul>
      </ViewSection>

      <ViewSection title={t('people.recognition')}>
        <FileField workspace={workspace} value={file.relativePath} onChange={file.setRelativePath} />
        <div className="recognitions">
          <Recognition
            label={t('people.recogniseFaces')}
            disabled={!file.relativePath}
            queue={() => backend.enqueueFaceRecognitionTask(ws, file.relativePath)}
            task={faceRun}
          />
          <Recognition
            label={t('people.recogniseSpeakers')}
            disabled={!file.relativePath}
            queue={() => backend.enqueueSpeakerRecognitionTask(ws, file.mediaFilePath)}
            task={speakerRun}
          />
        </div>
      </ViewSection>
    </ViewPage>
  );
}

// What a completed face recognition found, from its stored result: the faces it kept (one per
// person seen often enough) and the file it looked at; null when the result names neither.
function foundFaces(task: FollowedTask): { count: number; file: string } | null {
  try {
    const result = JSON.parse(task.result ?? '') as { clusterCount?: unknown; relativePath?: unknown };
    if (typeof result.clusterCount !== 'number' || typeof result.relativePath !== 'string') return null;
    return { count: result.clusterCount, file: result.relativePath };
  } catch {
    return null;
  }
}
