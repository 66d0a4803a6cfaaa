// The people of the workspace: its speakers (created, renamed, deleted, with their segment counts),
// the voiceprints registered on this machine, and the face clusters with their thumbnails, each
// linkable to a speaker; recognition of faces and speakers runs here on a chosen file.
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import type { RegisteredSpeakerProfile, WorkspaceFaceClusterRecord, WorkspaceRecord, WorkspaceSpeakerRecord } from '@generated/bindings';
import { FileField, useChosenFile } from '../common/fileChoice';
import { ViewPage, ViewSection } from '../common/ViewSection';
import { useReportFailure } from '../common/failures';
import type { ViewProps } from '../common/viewProps';
import { bridge } from '../client/bridge';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useT } from '../i18n/messages';
import './people.css';

export function PeopleView({ workspace }: ViewProps) {
  const t = useT();
  if (!workspace) return <p className="placeholder">{t('search.noWorkspace')}</p>;
  return <People workspace={workspace} />;
}

function NameEditor({ name, label, save }: { name: string; label: string; save: (next: string) => void }) {
  const [text, setText] = useState(name);
  useEffect(() => setText(name), [name]);
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        if (text.trim() && text.trim() !== name) save(text.trim());
      }}
    >
      <input aria-label={label} value={text} onChange={(e) => setText(e.target.value)} />
    </form>
  );
}

function People({ workspace }: { workspace: WorkspaceRecord }) {
  const t = useT();
  const report = useReportFailure();
  const ws = workspace.id;
  const file = useChosenFile(workspace);
  const [speakers, setSpeakers] = useState<WorkspaceSpeakerRecord[]>([]);
  const [profiles, setProfiles] = useState<RegisteredSpeakerProfile[]>([]);
  const [usedHere, setUsedHere] = useState<ReadonlySet<string>>(new Set());
  const [faces, setFaces] = useState<WorkspaceFaceClusterRecord[]>([]);
  const [newName, setNewName] = useState('');

  const load = useCallback(() => {
    backend.listWorkspaceSpeakers(ws).then(setSpeakers).catch(report);
    backend.listRegisteredSpeakerProfiles(null).then(setProfiles).catch(report);
    backend
      .listWorkspaceRegisteredSpeakerProfiles(ws, null)
      .then((here) => setUsedHere(new Set(here.map((p) => `${p.speakerModel}/${p.name}`))))
      .catch(report);
    backend.listWorkspaceFaceClusters(ws).then(setFaces).catch(report);
  }, [ws, report]);
  useEffect(load, [load]);
  useOnReconnect(load);
  useEvent('task-execution-completed', load);

  const act = (work: Promise<unknown>) => void work.then(load, report);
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
                save={(next) => act(backend.renameWorkspaceSpeaker(ws, s.id, next))}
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

      <ViewSection title={t('people.voiceprints')}>
        {profiles.length === 0 && <p className="muted">{t('people.noVoiceprints')}</p>}
        <ul className="people-list">
          {profiles.map((p) => (
            <li key={`${p.speakerModel}/${p.name}`} aria-label={p.name}>
              <NameEditor
                name={p.name}
                label={t('people.rename', { name: p.name })}
                save={(next) => act(backend.renameRegisteredSpeaker(p.name, next, p.speakerModel))}
              />
              <span className="muted">{p.speakerModel}</span>
              {usedHere.has(`${p.speakerModel}/${p.name}`) && <span className="muted">· {t('people.inWorkspace')}</span>}
              <button type="button" onClick={() => act(backend.deleteRegisteredSpeaker(p.name, p.speakerModel))}>
                {t('people.delete', { name: p.name })}
              </button>
            </li>
          ))}
        </ul>
      </ViewSection>

      <ViewSection title={t('people.faces')}>
        {faces.length === 0 && <p className="muted">{t('people.noFaces')}</p>}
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
        <div className="row">
          <button type="button" disabled={!file.relativePath} onClick={() => act(backend.enqueueFaceRecognitionTask(ws, file.relativePath))}>
            {t('people.recogniseFaces')}
          </button>
          <button type="button" disabled={!file.relativePath} onClick={() => act(backend.enqueueSpeakerRecognitionTask(ws, file.mediaFilePath))}>
            {t('people.recogniseSpeakers')}
          </button>
        </div>
      </ViewSection>
    </ViewPage>
  );
}
