// What a user needs of the program: its version and the folders it keeps its data, models and logs
// in; the build profile and the environment values the interface may read are behind "Details".
import { useEffect, useState } from 'react';
import type { AppEnvSnapshot } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import { backend, pluginCall } from '../client/commands';
import { useT } from '../i18n/messages';
import { configuredModelFolder, defaultModelFolder } from '../common/models/modelFolders';

interface Folders {
  data: string;
  models: string;
  logs: string;
}

const folderOf = (directory: string) => pluginCall<string>('plugin:path|resolve_directory', { directory }).catch(() => '');

export function AboutSection() {
  const t = useT();
  const report = useReportFailure();
  const [version, setVersion] = useState('');
  const [folders, setFolders] = useState<Folders | null>(null);
  const [env, setEnv] = useState<AppEnvSnapshot | null>(null);
  useEffect(() => {
    backend.getAppVersion().then(setVersion).catch(report);
    backend.getPublicEnv().then(setEnv).catch(report);
    Promise.all([folderOf('AppLocalData'), configuredModelFolder().catch(() => null), defaultModelFolder().catch(() => ''), folderOf('AppLog')]).then(
      ([data, chosen, standard, logs]) => setFolders({ data, models: chosen ?? standard, logs }),
    );
  }, [report]);
  return (
    <>
      <dl className="facts">
        <dt>{t('settings.about.version')}</dt>
        <dd>{version}</dd>
        <dt>{t('settings.about.dataFolder')}</dt>
        <dd className="path">{folders?.data}</dd>
        <dt>{t('settings.about.modelFolder')}</dt>
        <dd className="path">{folders?.models}</dd>
        <dt>{t('settings.about.logFolder')}</dt>
        <dd className="path">{folders?.logs}</dd>
      </dl>
      <details>
        <summary>{t('settings.about.details')}</summary>
        <dl className="facts">
          <dt>{t('settings.about.profile')}</dt>
          <dd>{env?.profile}</dd>
          {Object.entries(env?.values ?? {})
            // The environment's names are plain ASCII: compared as such, since the locale's collation
            // is built on its first use, a wait of its own in the settings' first drawing.
            .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
            .map(([key, value]) => (
              <div key={key} className="fact">
                <dt>{key}</dt>
                <dd className="path">{value}</dd>
              </div>
            ))}
        </dl>
      </details>
    </>
  );
}
