// An export run while the page waits: the back end's live progress event (heard only while the run is
// under way) and, at its end, the files it wrote; a failure is reported with the back end's text.
import { useState } from 'react';
import { useEvent } from '../client/hooks';
import { useReportFailure } from '../common/failures';

type ProgressEvent = 'media-export-progress' | 'shot-export-progress';

export interface ExportNow {
  running: boolean;
  progress: { progressPercent: number; message: string } | null;
  written: string[];
}

export function useExportNow(event: ProgressEvent) {
  const report = useReportFailure();
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<ExportNow['progress']>(null);
  const [written, setWritten] = useState<string[]>([]);
  useEvent(event, (p) => {
    if (running) setProgress(p);
  });

  // `call` runs the export and answers with the files written.
  const run = async (call: () => Promise<string[]>) => {
    setRunning(true);
    setProgress(null);
    setWritten([]);
    try {
      setWritten(await call());
    } catch (e) {
      report(e);
    } finally {
      setRunning(false);
    }
  };
  const now: ExportNow = { running, progress, written };
  // The files of the last run give way to a run in the background started after it.
  const clear = () => setWritten([]);
  return { now, run, clear };
}
