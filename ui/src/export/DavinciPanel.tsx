// DaVinci Resolve: the workflow plug-in (its release, the installed versions, install, remove, open
// its folder, end its processes), whether a plug-in is connected to the bridge, and sending the
// highlights of the file to Resolve as clips on its open timeline or as a new timeline.
import { useCallback, useEffect, useState } from 'react';
import type { DavinciConnectionStatus, DavinciPluginInstallation } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import { useChangedVisit } from '../common/useChangedVisit';
import { backend } from '../client/commands';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useT } from '../i18n/messages';
import { davinciClips, davinciTimeline } from './davinciRequests';
import { regionSpans } from './editSegments';
import { readSegments, type MediaSource } from './mediaSource';

export function DavinciPanel({ source }: { source: MediaSource | null }) {
  const t = useT();
  const report = useReportFailure();
  const [installation, setInstallation] = useState<DavinciPluginInstallation | null>(null);
  const [installed, setInstalled] = useState<boolean | null>(null);
  const [status, setStatus] = useState<DavinciConnectionStatus>('disconnected');
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState('');
  const [pluginError, setPluginError] = useState('');
  const [compact, setCompact] = useState(true);
  const [subtitles, setSubtitles] = useState(false);
  const [timelineName, setTimelineName] = useState('');

  const refresh = useCallback(() => {
    backend.isDavinciPluginInstalled().then(setInstalled).catch(report);
    backend.getDavinciPluginStatus().then(setStatus).catch(report);
    backend.getDavinciPluginInstallation().then(setInstallation).catch(report);
  }, [report]);
  const changedVisit = useChangedVisit();
  useEffect(refresh, [refresh, changedVisit]);
  useOnReconnect(refresh);
  useEvent('davinci-plugin-connection', (p) => setStatus(p.status));
  useEvent('davinci-plugin-error', (p) => setPluginError(p.error));

  const act = async (run: () => Promise<unknown>) => {
    setBusy(true);
    setNote('');
    try {
      const said = await run();
      if (typeof said === 'string') setNote(said);
    } catch (e) {
      report(e);
    } finally {
      setBusy(false);
      refresh();
    }
  };

  // The count shown is the last read's; what is sent is what is stored when the button is pressed.
  const highlights = source?.regions ? regionSpans(source.regions, 'highlighted') : null;
  const storedHighlights = async (from: MediaSource) => regionSpans(await from.storedRegions(), 'highlighted');
  const sent = (r: { clientCount: number; clipCount: number }) => t('davinci.sent', { clips: r.clipCount, plugins: r.clientCount });
  return (
    <section className="export-panel" aria-labelledby="davinci-title">
      <h2 id="davinci-title">{t('davinci.title')}</h2>
      <dl className="facts">
        <dt>{t('davinci.plugin')}</dt>
        <dd>
          {installed === null
            ? '…'
            : installed
              ? t('davinci.installed', { versions: installation?.installedVersions.join(', ') ?? '' })
              : t('davinci.notInstalled')}
        </dd>
        <dt>{t('davinci.latest')}</dt>
        <dd>{installation?.latestVersion ?? '…'}</dd>
        <dt>{t('davinci.folder')}</dt>
        <dd className="path">{installation?.pluginDirectory ?? '…'}</dd>
        <dt>{t('davinci.connection')}</dt>
        <dd role="status">{status === 'connected' ? t('davinci.connected') : t('davinci.disconnected')}</dd>
      </dl>
      {pluginError && <p role="alert">{pluginError}</p>}
      <div className="actions">
        <button type="button" className="primary" disabled={busy} onClick={() => void act(() => backend.installDavinciPlugin())}>
          {installed ? t('davinci.reinstall') : t('davinci.install')}
        </button>
        <button type="button" className="danger" disabled={busy || !installed} onClick={() => void act(() => backend.deleteDavinciPlugin())}>
          {t('davinci.remove')}
        </button>
        <button type="button" disabled={busy} onClick={() => void act(() => backend.openDavinciPluginDirectory())}>
          {t('davinci.openFolder')}
        </button>
        <button type="button" disabled={busy} onClick={() => void act(async () => t('davinci.closed', { count: await backend.closeDavinciPluginProcesses() }))}>
          {t('davinci.closeProcesses')}
        </button>
      </div>
      {source && (
        <>
          <h3>{t('davinci.send')}</h3>
          <p className="muted">{highlights ? t('davinci.highlightCount', { count: highlights.length }) : '…'}</p>
          <div className="row">
            <label className="choice">
              <input type="checkbox" checked={compact} onChange={(e) => setCompact(e.target.checked)} />
              {t('davinci.compact')}
            </label>
            <label className="choice">
              <input type="checkbox" checked={subtitles} onChange={(e) => setSubtitles(e.target.checked)} />
              {t('davinci.subtitles')}
            </label>
          </div>
          <div className="actions">
            <button
              type="button"
              disabled={busy || !highlights?.length}
              onClick={() =>
                void act(async () =>
                  sent(
                    await backend.sendClipsToDavinci({
                      sourceFilePath: source.mediaFilePath,
                      clips: davinciClips(await storedHighlights(source), await readSegments(source)),
                      compactTimeline: compact,
                      autoAddSubtitles: subtitles,
                    }),
                  ),
                )
              }
            >
              {t('davinci.sendClips')}
            </button>
            <label className="field">
              <span>{t('davinci.timelineName')}</span>
              <input type="text" value={timelineName} onChange={(e) => setTimelineName(e.target.value)} />
            </label>
            <button
              type="button"
              disabled={busy || !highlights?.length}
              onClick={() =>
                void act(async () =>
                  sent(
                    await backend.createDavinciTimeline(
                      davinciTimeline(timelineName.trim() || source.relativePath, source.mediaFilePath, await storedHighlights(source)),
                    ),
                  ),
                )
              }
            >
              {t('davinci.createTimeline')}
            </button>
          </div>
        </>
      )}
      {note && <p role="status">{note}</p>}
    </section>
  );
}
