// A refused or failed transcription where the user clicked: the back end's text as it came, then
// what the interface knows in its own words (which model the spoken language needs and whether the
// page sees it), with the spoken language to choose right here (written at once, and the models
// looked at again). A failure after the transcript was stored says so: the transcript is kept,
// the step after it failed.
import { useEffect, useRef, useState } from 'react';
import { backend } from '../client/commands';
import { useReportFailure } from '../common/failures';
import { useT } from '../i18n/messages';
import { TRANSCRIPTION_SETTINGS_KEY } from '../common/models/modelFolders';
import { ModelNeedLine } from '../common/models/ModelNeedLine';
import { checkTranscription, type TranscriptionCheck } from '../common/models/transcriptionCheck';
import { LanguageField, languageName } from '../common/TranscriptionFields';

export interface TranscriptionFailure {
  text: string;
  /** The transcript was stored before a follow-up step failed. */
  transcriptStored: boolean;
}

export function TranscriptionRefusal({ failure, onDismiss, onOpenSettings }: { failure: TranscriptionFailure; onDismiss(): void; onOpenSettings(): void }) {
  const t = useT();
  const report = useReportFailure();
  const box = useRef<HTMLDivElement>(null);
  const [check, setCheck] = useState<TranscriptionCheck | null>(null);

  useEffect(() => {
    box.current?.scrollIntoView({ block: 'nearest' });
  }, [failure]);
  useEffect(() => {
    if (failure.transcriptStored) return;
    let live = true;
    checkTranscription().then(
      (c) => live && setCheck(c),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [failure]);

  const chooseLanguage = async (language: string) => {
    if (!check) return;
    try {
      await backend.setConfigValue(TRANSCRIPTION_SETTINGS_KEY, { ...check.stored, language });
      setCheck(await checkTranscription());
    } catch (e) {
      report(e);
    }
  };

  const folder = check?.folders[0]?.path ?? '';
  return (
    <div ref={box} role="alert" className={failure.transcriptStored ? 'follow-up-failed' : 'failure-inline'}>
      {failure.transcriptStored ? (
        <>
          <p className="outcome-done">{t('editor.transcriptStored')}</p>
          <p>{t('tasks.followUpFailed')}</p>
        </>
      ) : (
        <p>{t('editor.transcriptionRefused')}</p>
      )}
      <p className="backend-text">{failure.text}</p>
      {check && !check.models.ready && (
        <>
          <LanguageField value={check.language} onChange={(language) => void chooseLanguage(language)} />
          {!check.models.recognition.found && (
            <ModelNeedLine need={check.models.recognition} title={t('models.recognition', { key: check.models.recognition.key })} folder={folder} />
          )}
          {!check.models.alignment.found && (
            <ModelNeedLine
              need={check.models.alignment}
              title={t('models.alignment', { language: languageName(t, check.models.alignment.key) })}
              folder={folder}
            />
          )}
        </>
      )}
      <div className="row wrap">
        <button type="button" className="quiet" onClick={onOpenSettings}>
          {t('editor.openModelSettings')}
        </button>
        <button type="button" className="quiet" onClick={onDismiss}>
          {t('failure.dismiss')}
        </button>
      </div>
    </div>
  );
}
