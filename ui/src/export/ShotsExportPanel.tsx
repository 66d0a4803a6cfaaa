// Export shots of the video found by indexing: each chosen shot as a file of its own, or all of them
// merged into one, now (with the back end's progress) or as a background task that can be aborted.
import { useEffect, useState } from 'react';
import type { WorkspaceVideoShot } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import { useChangedVisit } from '../common/useChangedVisit';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import { formatTime, withinMedia } from '../common/timecode';
import { useMediaClock, useMediaDurationMs } from '../common/useMediaClock';
import { ExportOutcome } from './ExportResult';
import { sourceFolder, type MediaSource } from './mediaSource';
import { OutputPathField } from './OutputPathField';
import { useExportNow } from './useExportNow';
import { useExportTask } from './useExportTask';

export function ShotsExportPanel({ source }: { source: MediaSource }) {
  const t = useT();
  const clock = useMediaClock(source.workspace.id, source.relativePath);
  const durationMs = useMediaDurationMs(source.workspace.id, source.relativePath);
  const report = useReportFailure();
  const [shots, setShots] = useState<WorkspaceVideoShot[]>([]);
  const [chosen, setChosen] = useState<ReadonlySet<number>>(new Set());
  const [folder, setFolder] = useState(() => sourceFolder(source));
  const [fileName, setFileName] = useState(
    () =>
      source.relativePath
        .split('/')
        .pop()
        ?.replace(/\.[^.]*$/, '') || 'shots',
  );
  const [merge, setMerge] = useState(false);
  const { now, run, clear } = useExportNow('shot-export-progress');
  const { running } = now;
  const background = useExportTask(`export.shots:${source.workspace.id}:${source.relativePath}`);

  const changedVisit = useChangedVisit();
  const { workspace, relativePath } = source;
  useEffect(() => {
    backend
      .listWorkspaceVideoShots(workspace.id, relativePath)
      .then((list) => {
        setShots(list);
        setChosen(new Set(list.map((s) => s.shotIndex)));
      })
      .catch(report);
  }, [workspace.id, relativePath, changedVisit, report]);

  const request = () => ({
    mediaFilePath: source.mediaFilePath,
    outputDirectory: folder.trim(),
    fileName: fileName.trim(),
    mergeShots: merge,
    shots: shots.filter((s) => chosen.has(s.shotIndex)).map((s) => ({ shotIndex: s.shotIndex, startMs: s.startMs, endMs: withinMedia(s.endMs, durationMs) })),
  });

  // Each run takes the place of the panel's last, whichever way that one ran.
  const exportNow = () => {
    background.dismiss();
    return run(async () => (await backend.exportShots(request())).outputFilePaths);
  };
  const exportInBackground = () => {
    clear();
    return background.start(() => backend.enqueueClipMultipleExportTask(source.workspace.id, request()));
  };

  const toggle = (index: number) =>
    setChosen((now) => {
      const next = new Set(now);
      if (next.has(index)) next.delete(index);
      else next.add(index);
      return next;
    });

  return (
    <section className="export-panel" aria-labelledby="shots-export-title">
      <h2 id="shots-export-title">{t('export.shots.title')}</h2>
      {shots.length === 0 ? (
        <p className="muted">{t('export.shots.none')}</p>
      ) : (
        <fieldset className="shot-list">
          <legend>{t('export.shots.choose')}</legend>
          {shots.map((s) => (
            <label key={s.shotIndex} className="choice">
              <input type="checkbox" checked={chosen.has(s.shotIndex)} onChange={() => toggle(s.shotIndex)} />
              {t('export.shots.item', {
                index: s.shotIndex + 1,
                start: formatTime(s.startMs / 1000, clock),
                end: formatTime(withinMedia(s.endMs, durationMs) / 1000, clock),
              })}
            </label>
          ))}
        </fieldset>
      )}
      <OutputPathField label={t('export.outputFolder')} value={folder} onChange={setFolder} kind="folder" startIn={sourceFolder(source)} />
      <div className="row">
        <label className="field">
          <span>{t('export.shots.fileName')}</span>
          <input type="text" value={fileName} onChange={(e) => setFileName(e.target.value)} />
        </label>
        <label className="choice">
          <input type="checkbox" checked={merge} onChange={(e) => setMerge(e.target.checked)} />
          {t('export.shots.merge')}
        </label>
      </div>
      <div className="actions">
        <button
          type="button"
          className="primary"
          disabled={running || chosen.size === 0}
          onClick={() => void exportNow()}
          aria-describedby="shots-export-roads"
        >
          {t('export.shots.start')}
        </button>
        <button
          type="button"
          disabled={running || background.running || chosen.size === 0}
          aria-describedby="shots-export-roads"
          onClick={() => void exportInBackground()}
        >
          {t('export.background')}
        </button>
      </div>
      <p className="muted choice-hint" id="shots-export-roads">
        {t('export.roads')}
      </p>
      <ExportOutcome now={now} background={background} />
    </section>
  );
}
