// The export view: one media file of the workspace chosen, and what leaves the program from it —
// media, a frame, shots, a timeline for another editor, clips and timelines sent to DaVinci Resolve.
// It stays mounted while other views are shown (app/views.ts): a return draws it as it was left at
// once, and reads again only what may have changed meanwhile (useChangedVisit), replacing what it
// shows when the answers arrive. The panels are drawn as soon as a file is chosen; the regions of
// its transcript come after them.
import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { TranscriptTimelineRegionTime } from '@generated/bindings';
import { useShownOnce, type ViewProps } from '../common/viewProps';
import { useChangedVisit } from '../common/useChangedVisit';
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { useOnReconnect } from '../client/hooks';
import { useT } from '../i18n/messages';
import { useRecoverySlot, useRestore } from '../common/recovery/RecoveryProvider';
import { DavinciPanel } from './DavinciPanel';
import { FrameExportPanel } from './FrameExportPanel';
import { MediaExportPanel } from './MediaExportPanel';
import { ShotsExportPanel } from './ShotsExportPanel';
import { TimelineExportPanel } from './TimelineExportPanel';
import { absoluteMediaPath, readRegions, type MediaSource } from './mediaSource';
import { useExportToOpen } from '../common/openExport';
import { useMediaToOpen } from '../common/openMedia';
import { relativeToWorkspace } from '../common/workspacePaths';
import { keysLost, returnKeysTo } from '../common/keys';
import { scopeKey, useScoped } from '../common/workspaceScope';
import '../common/forms.css';
import './export.css';

// The file chosen in each workspace, and the editor's request it last followed.
const FILE = scopeKey('export.file', () => ({ chosen: '', followed: '' }));

export function ExportView({ workspace }: ViewProps) {
  const t = useT();
  const report = useReportFailure();
  const changedVisit = useChangedVisit();
  // null until the first list arrives: meanwhile the chosen file is the one choice.
  const [paths, setPaths] = useState<string[] | null>(null);
  const [{ chosen, followed: lastFollowed }, setFile] = useScoped(FILE);
  const setChosen = useCallback(
    (next: string | ((now: string) => string)) => setFile((now) => ({ ...now, chosen: typeof next === 'function' ? next(now.chosen) : next })),
    [setFile],
  );
  // The file follows the editor's: the one it sent here with its play head and selection, else the
  // one it has open, each time either changes; a visit in between gives back the file chosen here.
  const asked = useExportToOpen();
  const opened = useMediaToOpen();
  const followed = asked?.relativePath ?? (workspace && opened ? relativeToWorkspace(workspace.localPath, opened.mediaFilePath) : null);
  const request = `${asked?.serial ?? ''}\n${followed ?? ''}`;
  useEffect(() => {
    if (followed && request !== lastFollowed) setFile({ chosen: followed, followed: request });
  }, [followed, request, lastFollowed, setFile]);
  const fileField = useRef<HTMLSelectElement>(null);
  useEffect(() => {
    // Sent here from the editor, whose button is gone: the keys start on the file (once it is listed).
    if (asked && keysLost()) returnKeysTo(fileField.current);
  }, [asked]);
  // The editor's play head and selection belong to the file it sent here.
  const fromEditor = asked && asked.relativePath === chosen ? asked : null;

  const loadPaths = useCallback(() => {
    if (!workspace) return;
    backend
      .listIndexedWorkspaceMediaPaths(workspace.id)
      .then((list) => {
        const sorted = [...list].sort();
        setPaths(sorted);
        setChosen((now) => (sorted.includes(now) ? now : (sorted[0] ?? '')));
      })
      .catch(report);
  }, [workspace, report, setChosen]);
  useEffect(loadPaths, [loadPaths, changedVisit]);
  useOnReconnect(loadPaths);

  // The chosen file's regions: the last answer stays shown while the next read is on its way.
  const fileKey = workspace && chosen ? `${workspace.id}\n${chosen}` : null;
  const [marks, setMarks] = useState<{ fileKey: string; regions: TranscriptTimelineRegionTime[] } | null>(null);
  const reading = useRef<{ fileKey: string; read: Promise<TranscriptTimelineRegionTime[]> } | null>(null);
  useEffect(() => {
    if (!workspace || !chosen) return;
    const key = `${workspace.id}\n${chosen}`;
    const read = readRegions(workspace, absoluteMediaPath(workspace, chosen));
    reading.current = { fileKey: key, read };
    read.then((regions) => reading.current?.read === read && setMarks({ fileKey: key, regions })).catch(report);
  }, [workspace, chosen, changedVisit, report]);
  const source = useMemo((): MediaSource | null => {
    if (!workspace || !chosen || !fileKey) return null;
    const mediaFilePath = absoluteMediaPath(workspace, chosen);
    return {
      workspace,
      relativePath: chosen,
      mediaFilePath,
      regions: marks?.fileKey === fileKey ? marks.regions : null,
      storedRegions: () => (reading.current?.fileKey === fileKey ? reading.current.read : readRegions(workspace, mediaFilePath)),
    };
  }, [workspace, chosen, fileKey, marks]);

  // The chosen file survives a crash of the window, once the user has seen it chosen.
  const seen = useShownOnce();
  useRecoverySlot('export', seen && workspace && chosen ? { workspaceId: workspace.id, relativePath: chosen } : undefined);
  useRestore('export', (value) => {
    const kept = value as { workspaceId?: unknown; relativePath?: unknown } | null;
    if (workspace && kept?.workspaceId === workspace.id && typeof kept.relativePath === 'string') setChosen(kept.relativePath);
  });

  if (!workspace) return <p className="placeholder">{t('shell.noWorkspace')}</p>;
  return (
    <div className="export-view">
      <label className="field">
        <span>{t('export.mediaFile')}</span>
        <select ref={fileField} value={chosen} onChange={(e) => setChosen(e.target.value)} disabled={paths?.length === 0}>
          {(paths ?? (chosen ? [chosen] : [])).map((p) => (
            <option key={p} value={p}>
              {p}
            </option>
          ))}
        </select>
      </label>
      {paths?.length === 0 && <p className="muted">{t('export.noIndexedMedia')}</p>}
      {source && (
        // Each file's panels are its own: a file chosen anew starts them afresh.
        <Fragment key={fileKey}>
          <MediaExportPanel source={source} selection={fromEditor?.selection} />
          <FrameExportPanel key={fromEditor?.serial ?? 0} source={source} playheadSeconds={fromEditor?.playheadSeconds ?? undefined} />
          <ShotsExportPanel source={source} />
          <TimelineExportPanel source={source} />
        </Fragment>
      )}
      <DavinciPanel source={source} />
    </div>
  );
}
