// Models made plain: the model folder (chosen, opened), the folders the program searches in its
// order with what each holds (the environment's folders are searched first but cannot be listed by
// the page, so a model not seen is never called missing), the recognition and alignment models
// for the chosen model and language or which file to put where, every file in the folders with what
// it is for (and deleting one), the GPU engine package, and signed download addresses of missing
// files where the maker's service gives them.
import { useCallback, useEffect, useState } from 'react';
import { MODEL_LOOKUP } from '@generated/model-lookup';
import { useReportFailure } from '../common/failures';
import { backend, pluginCall } from '../client/commands';
import { useOnReconnect } from '../client/hooks';
import { useChangedVisit } from '../common/useChangedVisit';
import { useT } from '../i18n/messages';
import { listModelFolders, modelFolderPaths } from '../common/models/modelFolders';
import { languageName } from '../common/TranscriptionFields';
import { ModelNeedLine } from '../common/models/ModelNeedLine';
import { suggestedRecognitionName, summarizeModels, type ModelChoice, type ModelFolder, type ModelNeed } from '../common/models/modelPresence';

const DELETABLE = /\.(gguf|bin|onnx|zip)$/i;

export function ModelsSection({ choice }: { choice: ModelChoice }) {
  const t = useT();
  const report = useReportFailure();
  const [folders, setFolders] = useState<ModelFolder[] | null>(null);
  const [configured, setConfigured] = useState<string | null>(null);
  const [fallback, setFallback] = useState('');
  const [typed, setTyped] = useState('');
  const [engineInstalled, setEngineInstalled] = useState<boolean | null>(null);
  const [token, setToken] = useState('');
  const [addresses, setAddresses] = useState<Record<string, string>>({});
  const [downloads, setDownloads] = useState(false);

  const load = useCallback(async () => {
    try {
      // Asked all at once (the folders listed as soon as their paths are known): one after another
      // they drew the section over several round trips.
      const paths = modelFolderPaths();
      const [[chosen, standard], listed, installed, service] = await Promise.all([
        paths,
        paths.then(listModelFolders),
        backend.isVekasrCudaEngineInstalled(),
        backend.getPublicEnvValue('PUBLIC_API_BASE_URL'),
      ]);
      setConfigured(chosen);
      setFallback(standard);
      setTyped(chosen ?? '');
      setFolders(listed);
      setEngineInstalled(installed);
      // Signed download addresses come from the maker's service, when the build names one.
      setDownloads((service ?? '').trim() !== '');
    } catch (e) {
      report(e);
    }
  }, [report]);
  const changedVisit = useChangedVisit();
  useEffect(() => void load(), [load, changedVisit]);
  useOnReconnect(() => void load());

  const act = async (run: () => Promise<unknown>) => {
    try {
      await run();
    } catch (e) {
      report(e);
    }
    await load();
  };
  const chooseFolder = (path: string | null) =>
    act(async () => {
      if (path !== null) await backend.allowLocalModelDirectory(path);
      await backend.setConfigValue(MODEL_LOOKUP.modelDirectoryKey, path);
    });

  const folder = configured ?? fallback;
  const summary = folders ? summarizeModels(choice, folders) : null;
  const fetchAddress = (file: string) =>
    backend
      .getSignedModelDownloadUrl(`/model/${file}`, token)
      .then((url) => setAddresses((now) => ({ ...now, [file]: url })))
      .catch(report);

  const needRow = (need: ModelNeed, title: string) => (
    <>
      <ModelNeedLine need={need} title={title} folder={folder} />
      {!need.found && downloads && (
        <div className="row">
          <button type="button" disabled={need.wanted.length === 0} onClick={() => void fetchAddress(suggestedRecognitionName(need.wanted) ?? need.wanted[0]!)}>
            {t('models.downloadAddress')}
          </button>
          {Object.entries(addresses)
            .filter(([file]) => need.wanted.includes(file))
            .map(([file, url]) => (
              <button key={file} type="button" className="quiet" onClick={() => pluginCall('plugin:opener|open_url', { url }).catch(report)}>
                {t('models.openAddress', { file })}
              </button>
            ))}
        </div>
      )}
    </>
  );

  return (
    <>
      <div className="field output-path">
        <label>
          <span>{t('models.folder')}</span>
          <input type="text" value={typed} placeholder={fallback} onChange={(e) => setTyped(e.target.value)} spellCheck={false} />
        </label>
        <button type="button" className="primary" onClick={() => void chooseFolder(typed.trim() === '' ? null : typed.trim())}>
          {t('models.useFolder')}
        </button>
        <button type="button" disabled={configured === null} onClick={() => void chooseFolder(null)}>
          {t('models.useDefault')}
        </button>
        <button type="button" onClick={() => void act(() => backend.openLocalModelDirectory(folder))}>
          {t('models.openFolder')}
        </button>
      </div>
      <h3 id="model-search-order">{t('models.searchOrder')}</h3>
      <ol className="model-search-order" aria-labelledby="model-search-order">
        <li>{t('models.environmentFolders')}</li>
        {(folders ?? []).map((f) => (
          <li key={f.path}>
            <span className="path">{f.path}</span>{' '}
            <span className="muted">
              {f.path === configured ? t('models.chosenFolder') : t('models.defaultFolder')} ·{' '}
              {f.files.size === 0 ? t('models.folderEmpty') : t('models.folderHolds', { count: f.files.size })}
            </span>
          </li>
        ))}
        <li>{t('models.programFolders')}</li>
      </ol>
      {summary && (
        <>
          {needRow(summary.recognition, t('models.recognition', { key: summary.recognition.key }))}
          {needRow(summary.alignment, t('models.alignment', { language: languageName(t, summary.alignment.key) }))}
          {downloads && (
            <label className="field">
              <span>{t('models.apiToken')}</span>
              <input type="password" value={token} onChange={(e) => setToken(e.target.value)} autoComplete="off" />
            </label>
          )}
          <p className="muted">{t('models.manualSteps')}</p>
          <table className="model-files" aria-label={t('models.files')}>
            <thead>
              <tr>
                <th>{t('models.file')}</th>
                <th>{t('models.use')}</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {summary.files.map((f) => (
                <tr key={`${f.folder}/${f.file}`}>
                  <td className="path">{`${f.folder}/${f.file}`}</td>
                  <td>
                    {f.uses.length === 0
                      ? t('models.unused')
                      : f.uses.map((u) => t(u.kind === 'recognition' ? 'models.useRecognition' : 'models.useAlignment', { key: u.key })).join('; ')}
                  </td>
                  <td>
                    {DELETABLE.test(f.file) && (
                      <button
                        type="button"
                        className="danger"
                        aria-label={t('models.deleteNamed', { file: f.file })}
                        onClick={() => void act(() => backend.deleteLocalModelFile(`${f.folder}/${f.file}`))}
                      >
                        {t('models.delete')}
                      </button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
      <h3>{t('models.engine')}</h3>
      <p role="status">
        {engineInstalled === null
          ? '…'
          : engineInstalled
            ? t('models.engineInstalled')
            : t('models.engineMissing', { folder, archive: MODEL_LOOKUP.cudaEngineArchive })}
      </p>
      <div className="actions">
        <button type="button" onClick={() => void act(() => backend.installVekasrCudaEngineZip(`${folder}/${MODEL_LOOKUP.cudaEngineArchive}`))}>
          {t('models.engineInstall')}
        </button>
        <button type="button" className="danger" disabled={!engineInstalled} onClick={() => void act(() => backend.deleteVekasrCudaEngine())}>
          {t('models.engineDelete')}
        </button>
      </div>
    </>
  );
}
