// Export the edit as a timeline for another editor: OpenTimelineIO, FCPXML, xmeml, a JianYing draft
// or a DaVinci Resolve timeline (which needs Resolve here; the back end says so when it is missing).
import { useState } from 'react';
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import { exportSelection, type ExportScope } from './editSegments';
import { ExportResult } from './ExportResult';
import type { MediaSource } from './mediaSource';
import { OutputPathField } from './OutputPathField';
import { ScopeChoice } from './ScopeChoice';

export const TIMELINE_FORMATS = [
  { id: 'otio', label: 'export.timeline.otio' },
  { id: 'fcpxml', label: 'export.timeline.fcpxml' },
  { id: 'xml', label: 'export.timeline.xml' },
  { id: 'jianying', label: 'export.timeline.jianying' },
  { id: 'drt', label: 'export.timeline.drt' },
] as const;

const SCOPES: ExportScope[] = ['edit', 'highlights', 'whole'];

export function TimelineExportPanel({ source }: { source: MediaSource }) {
  const t = useT();
  const report = useReportFailure();
  const [format, setFormat] = useState<string>('otio');
  const [scope, setScope] = useState<ExportScope>('edit');
  const [name, setName] = useState('');
  const [output, setOutput] = useState('');
  const [running, setRunning] = useState(false);
  const [written, setWritten] = useState<string[]>([]);

  const exportTimeline = async () => {
    setRunning(true);
    setWritten([]);
    try {
      const { mode, segments } = exportSelection(scope, source.regions);
      const result = await backend.exportTimeline({
        mediaFilePath: source.mediaFilePath,
        outputFilePath: output.trim() === '' ? null : output.trim(),
        timelineName: name,
        mode,
        segments,
        format,
      });
      setWritten([result.outputFilePath]);
    } catch (e) {
      report(e);
    } finally {
      setRunning(false);
    }
  };

  return (
    <section className="export-panel" aria-labelledby="timeline-export-title">
      <h2 id="timeline-export-title">{t('export.timeline.title')}</h2>
      <ScopeChoice<ExportScope> name="timeline-export-scope" scopes={SCOPES} value={scope} onChange={setScope} />
      <div className="row">
        <label className="field">
          <span>{t('export.timeline.format')}</span>
          <select value={format} onChange={(e) => setFormat(e.target.value)}>
            {TIMELINE_FORMATS.map((f) => (
              <option key={f.id} value={f.id}>
                {t(f.label)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>{t('export.timeline.name')}</span>
          <input type="text" value={name} placeholder={t('export.timeline.nameDefault')} onChange={(e) => setName(e.target.value)} />
        </label>
      </div>
      <OutputPathField label={t('export.outputFile')} value={output} onChange={setOutput} kind="file" hint={t('export.outputFile.hint')} />
      <div className="actions">
        <button type="button" className="primary" disabled={running} onClick={() => void exportTimeline()}>
          {t('export.timeline.start')}
        </button>
      </div>
      {written.length > 0 && <ExportResult paths={written} />}
    </section>
  );
}
