// "Before the first transcription": what the stored settings need for the spoken language (the
// recognition and the alignment model, with the choice of language right here), and the follow-up
// analyses whose files are missing, offered switched off. Saving writes the language and the
// switches into "settings.local_transcription" (other members kept) and then transcribes; closing
// it (Cancel, Escape) stores nothing and transcribes nothing. A dialog over the editor, wherever the
// transcription was asked for.
import { useMemo, useState } from 'react';
import type { JsonValue } from '@generated/bindings';
import { useT } from '../i18n/messages';
import { ModelNeedLine } from '../common/models/ModelNeedLine';
import { summarizeModels } from '../common/models/modelPresence';
import { followUpsToOffer, type FollowUpKey, type TranscriptionCheck } from '../common/models/transcriptionCheck';
import { LanguageField, languageName } from '../common/TranscriptionFields';
import { ModalDialog } from '../common/ModalDialog';

const FOLLOW_UP_LABEL = {
  recognizeEmotions: 'settings.transcription.emotions',
  recognizeAudioEvents: 'settings.transcription.audioEvents',
} as const;

export interface TranscriptionCheckAnswer {
  /** The settings object to store, or null to keep what is stored. */
  settings: { [key: string]: JsonValue } | null;
}

export function TranscriptionCheckDialog({
  check,
  onAnswer,
  onCancel,
  onOpenSettings,
}: {
  check: TranscriptionCheck;
  onAnswer(answer: TranscriptionCheckAnswer): void;
  onCancel(): void;
  onOpenSettings(): void;
}) {
  const t = useT();
  const [language, setLanguage] = useState(check.language);
  const offered = useMemo(() => new Set(followUpsToOffer(check)), [check]);
  const [switches, setSwitches] = useState<Record<FollowUpKey, boolean>>(
    () => Object.fromEntries(check.followUps.map((f) => [f.key, f.on && !offered.has(f.key)])) as Record<FollowUpKey, boolean>,
  );
  const model = typeof check.stored.model === 'string' ? check.stored.model : null;
  const summary = useMemo(() => summarizeModels({ model, language }, check.folders), [model, language, check.folders]);
  const folder = check.folders[0]?.path ?? '';
  const save = () => onAnswer({ settings: { ...check.stored, language, ...switches } });

  return (
    <ModalDialog
      title={t('check.title')}
      className="transcription-check"
      onCancel={onCancel}
      actions={
        <>
          <button type="button" className="primary" onClick={save}>
            {t('check.saveAndTranscribe')}
          </button>
          <button type="button" onClick={() => onAnswer({ settings: null })}>
            {t('check.keep')}
          </button>
          <button type="button" className="quiet" onClick={onCancel}>
            {t('editor.cancel')}
          </button>
          <button type="button" className="quiet" onClick={onOpenSettings}>
            {t('editor.openModelSettings')}
          </button>
        </>
      }
    >
      <p>{t('check.intro')}</p>
      <LanguageField value={language} onChange={setLanguage} />
      <ModelNeedLine need={summary.recognition} title={t('models.recognition', { key: summary.recognition.key })} folder={folder} />
      <ModelNeedLine need={summary.alignment} title={t('models.alignment', { language: languageName(t, summary.alignment.key) })} folder={folder} />
      <fieldset>
        <legend>{t('settings.transcription.steps')}</legend>
        {check.followUps.map((f) => (
          <div key={f.key}>
            <label className="choice">
              <input type="checkbox" checked={switches[f.key]} onChange={(e) => setSwitches({ ...switches, [f.key]: e.target.checked })} />
              {t(FOLLOW_UP_LABEL[f.key])}
            </label>
            {f.presence === 'absent' && (
              <p className="muted">{t('check.followUpMissing', { files: f.missing.map((m) => m.name).join(', '), folder: check.analysisFolder })}</p>
            )}
          </div>
        ))}
      </fieldset>
    </ModalDialog>
  );
}
