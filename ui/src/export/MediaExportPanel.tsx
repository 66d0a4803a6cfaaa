// Export media: the edit, the highlights, the transcript selection or the whole file, in one of the
// back end's formats, at the source size or another, to a typed or chosen path — either now, with the
// back end's live progress, or as a background task that can be aborted.
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import type { TimeSpanMs } from '../common/openExport';
import { exportSelection, secondsText } from './editSegments';
import { ExportOutcome } from './ExportResult';
import { sourceFolder, type MediaSource } from './mediaSource';
import { OutputPathField } from './OutputPathField';
import { ScopeChoice, type Scope } from './ScopeChoice';
import { useExportNow } from './useExportNow';
import { useExportTask } from './useExportTask';
import { choicesKey, useFileChoices } from './exportChoices';

export const MEDIA_FORMATS = ['mp4', 'mov', 'mkv', 'webm', 'mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg'] as const;
const RESOLUTIONS = ['', '3840x2160', '1920x1080', '1280x720', '854x480'] as const;
const CHOICES = choicesKey('media', { scope: 'edit' as Scope, format: 'mp4' as string, resolution: '', bitrate: '', output: '' });

interface Props {
  source: MediaSource;
  /** The transcript selection of the editor, when there is one. */
  selection?: readonly TimeSpanMs[];
}

export function MediaExportPanel({ source, selection }: Props) {
  const t = useT();
  const [choices, choose] = useFileChoices(CHOICES, source);
  const { format, resolution, bitrate, output } = choices;
  // The transcript selection is the editor's of the moment: without one, the edit is exported.
  const hasSelection = selection !== undefined && selection.length > 0;
  const scope = choices.scope === 'selection' && !hasSelection ? 'edit' : choices.scope;
  const setScope = (scope: Scope) => choose({ scope });
  const setFormat = (format: string) => choose({ format });
  const setResolution = (resolution: string) => choose({ resolution });
  const setBitrate = (bitrate: string) => choose({ bitrate });
  const setOutput = (output: string) => choose({ output });
  const { now, run, clear } = useExportNow('media-export-progress');
  const { running } = now;
  const background = useExportTask(`export.media:${source.workspace.id}:${source.relativePath}`);

  const request = async () => {
    const chosen =
      scope === 'selection'
        ? { mode: 'highlight' as const, segments: (selection ?? []).map((s) => ({ start: secondsText(s.startMs), end: secondsText(s.endMs) })) }
        : exportSelection(scope, await source.storedRegions());
    return {
      mediaFilePath: source.mediaFilePath,
      outputFilePath: output.trim() === '' ? null : output.trim(),
      mode: chosen.mode,
      segments: chosen.segments,
      resolution: resolution.trim() === '' ? null : resolution.trim(),
      bitrate: bitrate.trim() === '' ? null : bitrate.trim(),
      format,
    };
  };

  // Each run takes the place of the panel's last, whichever way that one ran.
  const exportNow = () => {
    background.dismiss();
    return run(async () => [(await backend.exportMedia(await request())).outputFilePath]);
  };

  // The queue settles the request as an export now would: the same choices, the same file.
  const exportInBackground = () => {
    clear();
    return background.start(async () =>
      scope === 'highlights'
        ? backend.enqueueClipCompositionTask(source.workspace.id, await request())
        : backend.enqueueTranscriptSelectionExportTask(source.workspace.id, await request()),
    );
  };

  const scopes: Scope[] = hasSelection ? ['edit', 'highlights', 'selection', 'whole'] : ['edit', 'highlights', 'whole'];
  return (
    <section className="export-panel" aria-labelledby="media-export-title">
      <h2 id="media-export-title">{t('export.media.title')}</h2>
      <ScopeChoice name="media-export-scope" scopes={scopes} value={scope} onChange={setScope} />
      <div className="row">
        <label className="field">
          <span>{t('export.format')}</span>
          <select value={format} onChange={(e) => setFormat(e.target.value)}>
            {MEDIA_FORMATS.map((f) => (
              <option key={f} value={f}>
                {f}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>{t('export.resolution')}</span>
          <input
            type="text"
            list="export-resolutions"
            value={resolution}
            placeholder={t('export.resolution.source')}
            onChange={(e) => setResolution(e.target.value)}
          />
          <datalist id="export-resolutions">
            {RESOLUTIONS.filter((r) => r !== '').map((r) => (
              <option key={r} value={r} />
            ))}
          </datalist>
        </label>
        <label className="field">
          <span>{t('export.bitrate')}</span>
          <input type="text" value={bitrate} placeholder={t('export.bitrate.default')} onChange={(e) => setBitrate(e.target.value)} />
        </label>
      </div>
      <OutputPathField
        label={t('export.outputFile')}
        value={output}
        onChange={setOutput}
        kind="file"
        hint={t('export.outputFile.hint')}
        startIn={sourceFolder(source)}
      />
      <div className="actions">
        <button type="button" className="primary" disabled={running} onClick={() => void exportNow()} aria-describedby="media-export-roads">
          {t('export.media.start')}
        </button>
        <button type="button" disabled={running || background.running} onClick={() => void exportInBackground()} aria-describedby="media-export-roads">
          {t('export.background')}
        </button>
      </div>
      <p className="muted choice-hint" id="media-export-roads">
        {t('export.roads')}
      </p>
      <ExportOutcome now={now} background={background} />
    </section>
  );
}
