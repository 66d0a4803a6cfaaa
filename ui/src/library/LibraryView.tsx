// The library view (the centre area while "library" is chosen): the workspace's analysed videos
// as a grid by category, each with its thumbnail, duration, content type and scenes. Choosing a
// video selects it in the media panel and shows its details in the inspector. The stored rows
// outlive files deleted or renamed on disk, so the grid shows only those the tree lists now, and
// reads the rows again whenever the tree changes (a rename in the tree carries a file's rows along).
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { WorkspaceCategoryVideo } from '@generated/bindings';
import { bridge } from '../client/bridge';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useReportFailure } from '../common/failures';
import type { ViewProps } from '../common/viewProps';
import { useT } from '../i18n/messages';
import { selectFile, useLibrary } from './libraryState';
import { useWorkspaceFiles } from '../common/workspaceFiles';
import { groupByCategory } from './model/categories';
import { formatSeconds } from '../common/timecode';

export function LibraryView({ workspace }: ViewProps) {
  const t = useT();
  const report = useReportFailure();
  const selected = useLibrary((s) => s.selected);
  const [stored, setStored] = useState<WorkspaceCategoryVideo[] | null>(null);
  const workspaceId = workspace?.id ?? null;
  const folder = useWorkspaceFiles();
  const files = folder.workspaceId === workspaceId ? folder.files : null;
  const missing = folder.workspaceId === workspaceId ? folder.missing : null;

  // Read once the tree has listed the folder (its rows live in the folder), and again at every change.
  const listed = files !== null;
  const load = useCallback(() => {
    if (workspaceId === null) return setStored(null);
    if (listed) backend.listWorkspaceCategoryVideos(workspaceId).then(setStored).catch(report);
  }, [workspaceId, listed, report]);
  useEffect(load, [load, files]);
  useOnReconnect(load);
  useEvent('workspace-index-progress', (e) => {
    if (e.workspaceId === workspaceId && e.phase === 'completed') load();
  });

  const videos = useMemo(() => (stored && files ? stored.filter((v) => files.has(v.relativePath)) : null), [stored, files]);
  const groups = useMemo(() => groupByCategory(videos ?? []), [videos]);
  if (!workspace) return <p className="library-empty">{t('library.noWorkspace')}</p>;
  if (missing) return <p className="library-empty">{t('library.folderMissing.short', { path: missing.path })}</p>;
  if (videos === null) return <p className="library-empty">{t('indexing.loading')}</p>;
  if (videos.length === 0) return <p className="library-empty">{t('categories.empty')}</p>;
  return (
    <div className="category-view">
      {groups.map((group) => (
        <section key={group.category ?? ''} className="category-group" aria-label={group.category ?? t('categories.none')}>
          <h2>
            {group.category ?? t('categories.none')} <span className="category-count">{group.videos.length}</span>
          </h2>
          <ul className="category-grid">
            {group.videos.map((video) => (
              <li key={video.mediaFileId}>
                <button
                  type="button"
                  className={`category-card${selected === video.relativePath ? ' selected' : ''}`}
                  onClick={() => selectFile(video.relativePath)}
                >
                  {video.thumbnailPath ? (
                    <img src={bridge().convertFileSrc(video.thumbnailPath)} alt="" loading="lazy" />
                  ) : (
                    <span className="category-thumb-empty" aria-hidden="true" />
                  )}
                  <span className="category-name">{video.fileName}</span>
                  <span className="category-facts">
                    {[video.durationMs !== null ? formatSeconds(video.durationMs / 1000) : null, video.contentType, ...video.scenes]
                      .filter(Boolean)
                      .join(' · ')}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
