// One model a transcription needs, said plainly: found (which file, in which folder), or which file
// to put into which folder, with the way to make it as a second line. The page sees only the
// configured and the default folder; the program looks first in the folders named by
// TAMRIX_MODEL_DIR and ZENTIK_MODEL_DIR, so a file not seen here is never called missing outright.
import { useT } from '../../i18n/messages';
import './models.css';
import { converterCommand, suggestedRecognitionName, type ModelNeed } from './modelPresence';

export function ModelNeedLine({ need, title, folder }: { need: ModelNeed; title: string; folder: string }) {
  const t = useT();
  const found = need.found;
  const name = need.kind === 'recognition' ? (suggestedRecognitionName(need.wanted) ?? '') : (need.wanted[0] ?? '');
  return (
    <div className={`model-need ${found ? 'found' : 'missing'}`} role="group" aria-label={title}>
      <h4>{title}</h4>
      {found ? (
        <p>{t('models.found', { file: found.file, folder: found.folder })}</p>
      ) : need.wanted.length === 0 ? (
        <p>{t('models.unknownKey', { key: need.key })}</p>
      ) : (
        <>
          <p role="status">{t('models.notSeen')}</p>
          <p>{t('models.putFile', { name, folder })}</p>
          {need.kind === 'recognition' ? (
            need.wanted.length > 1 && <p className="muted">{t('models.otherNames', { others: need.wanted.filter((w) => w !== name).join(', ') })}</p>
          ) : (
            <>
              {need.key === 'auto' && <p className="muted">{t('models.autoAlignment')}</p>}
              <p className="muted">{t('models.convertWith')}</p>
              <pre className="command">{converterCommand(folder, name)}</pre>
              {need.key === 'en' && <pre className="command">scripts/fetch-models.sh en</pre>}
            </>
          )}
        </>
      )}
    </div>
  );
}
