// Export the edit as a timeline for another editor: OpenTimelineIO, FCPXML, xmeml, a JianYing draft
// or a DaVinci Resolve timeline (which needs Resolve here; the back end says so when it is missing).
// Left empty, the output is the file's own name with the format's extension beside it, the same name
// every time: a file already there is replaced only once the user says so.
import { useState } from 'react';
import { useReportFailure } from '../common/failures';
import { ModalDialog } from '../common/ModalDialog';
import { backend, pluginCall } from '../client/commands';
import { useT } from '../i18n/messages';
import { exportSelection, type ExportScope } from './editSegments';
import { ExportResult } from './ExportResult';
import { fileStem, sourceFolder, type MediaSource } from './mediaSource';
import { OutputPathField } from './OutputPathField';
import { ScopeChoice } from './ScopeChoice';
import { choicesKey, useFileChoices } from './exportChoices';

export const TIMELINE_FORMATS = [
  { id: 'otio', label: 'export.timeline.otio', extension: 'otio' },
  { id: 'fcpxml', label: 'export.timeline.fcpxml', extension: 'fcpxml' },
  { id: 'xml', label: 'export.timeline.xml', extension: 'xml' },
  { id: 'jianying', label: 'export.timeline.jianying', extension: 'zip' },
  { id: 'drt', label: 'export.timeline.drt', extension: 'drt' },
] as const;

/** The name the back end gives a timeline left without an output: the media file's stem and the format's extension. */
export function defaultTimelineName(mediaFilePath: string, extension: string): string {
  const stem = fileStem(mediaFilePath);
  return `${stem.trim() === '' ? 'timeline' : stem}.${extension}`;
}

// Whether something is at `path`; false where the page may not look (a folder outside the
// workspace), which only the user's own typed path can name.
const existsAt = (path: string) => pluginCall<boolean>('plugin:fs|exists', { path }).catch(() => false);

const SCOPES: ExportScope[] = ['edit', 'highlights', 'whole'];
const CHOICES = choicesKey('timeline', { format: 'otio' as string, scope: 'edit' as ExportScope, name: '', output: '' });

export function TimelineExportPanel({ source }: { source: MediaSource }) {
  const t = useT();
  const report = useReportFailure();
  const [choices, choose] = useFileChoices(CHOICES, source);
  const { format, scope, name, output } = choices;
  const setFormat = (format: string) => choose({ format });
  const setScope = (scope: ExportScope) => choose({ scope });
  const setName = (name: string) => choose({ name });
  const setOutput = (output: string) => choose({ output });
  const [running, setRunning] = useState(false);
  const [written, setWritten] = useState<string[]>([]);
  const [replacing, setReplacing] = useState<string | null>(null);
  const extension = TIMELINE_FORMATS.find((f) => f.id === format)?.extension ?? format;
  const defaultName = defaultTimelineName(source.mediaFilePath, extension);
  const target = () => output.trim() || `${sourceFolder(source)}/${defaultName}`;

  const askFirst = async () => {
    setRunning(true);
    const path = target();
    if (await existsAt(path)) {
      setRunning(false);
      setReplacing(path);
    } else await exportTimeline();
  };

  const exportTimeline = async () => {
    setReplacing(null);
    setRunning(true);
    setWritten([]);
    try {
      const { mode, segments } = exportSelection(scope, await source.storedRegions());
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
      <OutputPathField
        label={t('export.outputFile')}
        value={output}
        onChange={setOutput}
        kind="file"
        hint={t('export.timeline.outputHint', { name: defaultName })}
        startIn={`${sourceFolder(source)}/${defaultName}`}
      />
      <div className="actions">
        <button type="button" className="primary" disabled={running} onClick={() => void askFirst()}>
          {t('export.timeline.start')}
        </button>
      </div>
      {written.length > 0 && <ExportResult paths={written} />}
      {replacing && (
        <ModalDialog
          role="alertdialog"
          title={t('export.replace.title', { name: replacing.split('/').pop() ?? replacing })}
          onCancel={() => setReplacing(null)}
          actions={
            <>
              <button type="button" className="primary" onClick={() => void exportTimeline()}>
                {t('export.replace.confirm')}
              </button>
              <button type="button" onClick={() => setReplacing(null)}>
                {t('export.replace.cancel')}
              </button>
            </>
          }
        >
          <p>{t('export.replace.body', { path: replacing })}</p>
        </ModalDialog>
      )}
    </section>
  );
}
