// Export the frame at the play head (or a typed time) as a picture into a folder.
import { useState } from 'react';
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import { formatTime } from '../common/timecode';
import { useMediaClock } from '../common/useMediaClock';
import { ExportResult } from './ExportResult';
import { sourceFolder, type MediaSource } from './mediaSource';
import { OutputPathField } from './OutputPathField';

interface Props {
  source: MediaSource;
  /** The editor's play head, in seconds. */
  playheadSeconds?: number;
}

export function FrameExportPanel({ source, playheadSeconds }: Props) {
  const t = useT();
  const clock = useMediaClock(source.workspace.id, source.relativePath);
  const report = useReportFailure();
  const [seconds, setSeconds] = useState(String(playheadSeconds ?? 0));
  const [folder, setFolder] = useState(() => sourceFolder(source));
  const [written, setWritten] = useState<string[]>([]);
  const [running, setRunning] = useState(false);

  const exportFrame = async () => {
    setRunning(true);
    try {
      const path = await backend.exportVideoFrame({
        mediaFilePath: source.mediaFilePath,
        outputDirectory: folder.trim(),
        timestampSeconds: Number(seconds),
      });
      setWritten([path]);
    } catch (e) {
      report(e);
    } finally {
      setRunning(false);
    }
  };

  return (
    <section className="export-panel" aria-labelledby="frame-export-title">
      <h2 id="frame-export-title">{t('export.frame.title')}</h2>
      <div className="row">
        <label className="field">
          <span>{t('export.frame.time')}</span>
          <input type="number" min={0} step={0.001} value={seconds} onChange={(e) => setSeconds(e.target.value)} />
        </label>
        {Number.isFinite(Number(seconds)) && <span className="muted">{t('export.frame.at', { time: formatTime(Number(seconds), clock) })}</span>}
      </div>
      <OutputPathField label={t('export.outputFolder')} value={folder} onChange={setFolder} kind="folder" startIn={sourceFolder(source)} />
      <div className="actions">
        <button type="button" className="primary" disabled={running} onClick={() => void exportFrame()}>
          {t('export.frame.start')}
        </button>
      </div>
      {written.length > 0 && <ExportResult paths={written} />}
    </section>
  );
}
