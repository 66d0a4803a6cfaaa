// The media file a per-file view works on: the one open in the editor, else one chosen here from the
// workspace's indexed media, as its path relative to the workspace folder.
import { useEffect, useState } from 'react';
import { backend } from '../client/commands';
import { useOnReconnect } from '../client/hooks';
import type { WorkspaceRecord } from '@generated/bindings';
import { useMediaToOpen } from './openMedia';
import { relativeToWorkspace } from './workspacePaths';
import { useT } from '../i18n/messages';

export function useChosenFile(workspace: WorkspaceRecord) {
  const open = useMediaToOpen();
  const [relativePath, setRelativePath] = useState(open ? relativeToWorkspace(workspace.localPath, open.mediaFilePath) : '');
  useEffect(() => {
    if (open) setRelativePath(relativeToWorkspace(workspace.localPath, open.mediaFilePath));
  }, [open, workspace.localPath]);
  const mediaFilePath = relativePath ? `${workspace.localPath.replace(/\/+$/, '')}/${relativePath}` : '';
  return { relativePath, mediaFilePath, setRelativePath };
}

export function FileField({ workspace, value, onChange }: { workspace: WorkspaceRecord; value: string; onChange: (relativePath: string) => void }) {
  const t = useT();
  const [paths, setPaths] = useState<string[] | null>(null);
  const load = () => {
    backend.listIndexedWorkspaceMediaPaths(workspace.id).then(
      (list) => setPaths([...list].sort()),
      () => setPaths([]),
    );
  };
  useEffect(load, [workspace.id]);
  useOnReconnect(load);
  // The file open in the editor stays a choice even before indexing lists it.
  const choices = paths && value && !paths.includes(value) ? [value, ...paths] : (paths ?? []);
  return (
    <label className="view-field">
      <span>{t('ai.mediaFile')}</span>
      <select value={value} onChange={(e) => onChange(e.target.value)} disabled={paths === null}>
        <option value="">{t('fileChoice.none')}</option>
        {choices.map((p) => (
          <option key={p} value={p}>
            {p}
          </option>
        ))}
      </select>
      {paths !== null && paths.length === 0 && <small className="muted">{t('export.noIndexedMedia')}</small>}
    </label>
  );
}
