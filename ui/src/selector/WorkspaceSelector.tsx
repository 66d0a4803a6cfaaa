// The workspace selector window: the registered workspaces, and a new one on a folder. Choosing a
// workspace (open, create, open an existing folder) makes it current and finishes the selection, so
// the main window opens on it and this window closes.
import { useCallback, useEffect, useState } from 'react';
import type { WorkspaceRecord } from '@generated/bindings';
import { CONNECTION_LOST } from '../client/bridge';
import { backend, pluginCall } from '../client/commands';
import { useOnReconnect } from '../client/hooks';
import { useReportFailure } from '../common/failures';
import { useT } from '../i18n/messages';
import { ConfirmDelete } from './ConfirmDelete';
import { folderName } from './folderName';
import { WorkspaceRow } from './WorkspaceRow';
import './selector.css';

// Only a window has native dialogs; in a browser (the headless front end) the path is typed.
const canChooseFolder = !location.protocol.startsWith('http');

// Whether each folder is still there; a folder outside the interface's file access stays unknown.
async function missingFolders(list: WorkspaceRecord[]): Promise<Set<number>> {
  const missing = new Set<number>();
  await Promise.all(
    list.map(async (w) => {
      const exists = await pluginCall<boolean>('plugin:fs|exists', { path: w.localPath }).catch(() => true);
      if (!exists) missing.add(w.id);
    }),
  );
  return missing;
}

export function WorkspaceSelector() {
  const t = useT();
  const report = useReportFailure();
  const [workspaces, setWorkspaces] = useState<WorkspaceRecord[] | null>(null);
  const [missing, setMissing] = useState<Set<number>>(new Set());
  const [deleting, setDeleting] = useState<WorkspaceRecord | null>(null);
  const [name, setName] = useState('');
  const [folder, setFolder] = useState('');
  const [busy, setBusy] = useState(false);

  const refresh = useCallback(async () => {
    try {
      const list = await backend.listWorkspaces();
      setWorkspaces(list);
      setMissing(await missingFolders(list));
    } catch (e) {
      report(e);
    }
  }, [report]);
  useEffect(() => void refresh(), [refresh]);
  useOnReconnect(() => void refresh());

  const choose = async (workspace: WorkspaceRecord) => {
    await backend.activateWorkspace(workspace.id);
    // The selector closes while this call runs, so its answer may never come.
    backend.completeWorkspaceSelection(workspace.id, false).catch((e: unknown) => {
      if (!(e instanceof Error && e.name === CONNECTION_LOST)) report(e);
    });
  };

  // Runs one user action at a time; a failure is shown and changes nothing here.
  const act = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch (e) {
      report(e);
    } finally {
      setBusy(false);
    }
  };

  const create = () =>
    act(async () => {
      const created = await backend.createWorkspace(name.trim() || folderName(folder), folder.trim());
      await choose(created.workspace);
    });
  const openFolder = () => act(async () => choose(await backend.openWorkspace(folder.trim())));
  const chooseFolder = () =>
    act(async () => {
      const picked = await pluginCall<string | null>('plugin:dialog|open', {
        options: { directory: true, title: t('selector.chooseTitle') },
      });
      if (typeof picked === 'string') setFolder(picked);
    });
  const rename = async (workspace: WorkspaceRecord, nextName: string) => {
    try {
      const renamed = await backend.renameWorkspace(workspace.id, nextName);
      setWorkspaces((now) => now?.map((w) => (w.id === renamed.id ? renamed : w)) ?? null);
      return true;
    } catch (e) {
      report(e);
      return false;
    }
  };
  const remove = (workspace: WorkspaceRecord) =>
    act(async () => {
      setDeleting(null);
      await backend.deleteWorkspace(workspace.id);
      await refresh();
    });

  return (
    <div className="selector">
      <header>
        <h1>{t('selector.title')}</h1>
        <p className="muted">{t('selector.intro')}</p>
      </header>
      <section aria-labelledby="list-title" className="selector-list">
        <h2 id="list-title">{t('selector.list')}</h2>
        {workspaces === null ? (
          <p className="muted">{t('selector.loading')}</p>
        ) : workspaces.length === 0 ? (
          <p className="muted">{t('selector.empty')}</p>
        ) : (
          <ul aria-labelledby="list-title">
            {workspaces.map((w) => (
              <WorkspaceRow
                key={w.id}
                workspace={w}
                folderMissing={missing.has(w.id)}
                onOpen={() => void act(() => choose(w))}
                onRename={(next) => rename(w, next)}
                onDelete={() => setDeleting(w)}
              />
            ))}
          </ul>
        )}
      </section>
      <section aria-labelledby="create-title" className="selector-create">
        <h2 id="create-title">{t('selector.create')}</h2>
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void create();
          }}
        >
          <label>
            <span>{t('selector.folder')}</span>
            <span className="folder-row">
              <input value={folder} onChange={(event) => setFolder(event.target.value)} aria-describedby="folder-hint" required spellCheck={false} />
              {canChooseFolder && (
                <button type="button" onClick={() => void chooseFolder()} disabled={busy}>
                  {t('selector.choose')}
                </button>
              )}
            </span>
          </label>
          <p id="folder-hint" className="muted hint">
            {t('selector.folderHint')}
          </p>
          <label>
            <span>{t('selector.name')}</span>
            <input value={name} placeholder={folderName(folder)} onChange={(event) => setName(event.target.value)} />
          </label>
          <div className="actions">
            <button type="submit" className="primary" disabled={busy}>
              {t('selector.createButton')}
            </button>
            <button type="button" disabled={busy || folder.trim() === ''} onClick={() => void openFolder()}>
              {t('selector.openFolder')}
            </button>
          </div>
        </form>
      </section>
      {deleting && <ConfirmDelete workspace={deleting} onConfirm={() => void remove(deleting)} onCancel={() => setDeleting(null)} />}
    </div>
  );
}
