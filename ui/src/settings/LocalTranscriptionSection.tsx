// Local transcription: the recognition model, the spoken language, the subtitle line length, the steps
// after a transcription task, hot words (typed, or imported from the zentik hot-word file) and the GPU
// engine road. One stored object holds both records; each change is written to
// "settings.local_transcription" at once (members this page does not know are kept), and the next
// transcription reads it.
import { useEffect, useId, useState } from 'react';
import type { LocalTranscriptionSettings, LocalTranscriptionTaskSettings } from '@generated/bindings';
import { MODEL_LOOKUP } from '@generated/model-lookup';
import { useReportFailure } from '../common/failures';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import { LanguageField, LineLengthField } from '../common/TranscriptionFields';
import { isFlag, isNumber, isText, isTextList, orNull, recordKeepingOthers } from '../common/storedValue';

export type StoredTranscriptionSettings = LocalTranscriptionSettings & LocalTranscriptionTaskSettings;

/** Every member unset: each takes the back end's default. */
export const UNSET_TRANSCRIPTION_SETTINGS: StoredTranscriptionSettings = {
  enableCuda: null,
  model: null,
  language: null,
  maxSubtitleLength: null,
  hotwordsEnabled: null,
  hotwords: null,
  recognizeSpeakers: null,
  recognizeEmotions: null,
  recognizeAudioEvents: null,
};

const KINDS = {
  enableCuda: orNull(isFlag),
  model: orNull(isText),
  language: orNull(isText),
  maxSubtitleLength: orNull(isNumber),
  hotwordsEnabled: orNull(isFlag),
  hotwords: orNull(isTextList),
  recognizeSpeakers: orNull(isFlag),
  recognizeEmotions: orNull(isFlag),
  recognizeAudioEvents: orNull(isFlag),
};

/** A stored value as the settings this page shows: a known member of another kind is unset (its
 * default), and members this page does not know are kept as they are. */
export const localTranscriptionOf = (stored: unknown): StoredTranscriptionSettings | null =>
  stored === null || stored === undefined ? null : recordKeepingOthers(stored, KINDS, UNSET_TRANSCRIPTION_SETTINGS);

// The back end's default record holds this length, and remote transcription starts from the same.
const DEFAULT_LINE_LENGTH = 25;

const STEPS = [
  { key: 'recognizeSpeakers', label: 'settings.transcription.speakers' },
  { key: 'recognizeEmotions', label: 'settings.transcription.emotions' },
  { key: 'recognizeAudioEvents', label: 'settings.transcription.audioEvents' },
] as const;

interface Props {
  settings: StoredTranscriptionSettings | null;
  write(next: StoredTranscriptionSettings): Promise<boolean>;
}

export function LocalTranscriptionSection({ settings, write }: Props) {
  const t = useT();
  const report = useReportFailure();
  const current = { ...UNSET_TRANSCRIPTION_SETTINGS, ...(settings ?? {}) };
  const [hotwordText, setHotwordText] = useState('');
  const lineNote = useId();
  useEffect(() => setHotwordText((settings?.hotwords ?? []).join('\n')), [settings]);

  const change = (patch: Partial<StoredTranscriptionSettings>) => void write({ ...current, ...patch });
  const hotwords = (text: string) =>
    text
      .split('\n')
      .map((w) => w.trim())
      .filter((w) => w !== '');

  const importZentik = async () => {
    try {
      const result = await backend.loadZentikHotwords();
      change({ hotwords: [...new Set([...(current.hotwords ?? []), ...result.hotwords])] });
    } catch (e) {
      report(e);
    }
  };

  return (
    <>
      <div className="row">
        <label className="field">
          <span>{t('settings.transcription.model')}</span>
          <select value={current.model ?? MODEL_LOOKUP.defaultModelId} onChange={(e) => change({ model: e.target.value })}>
            {MODEL_LOOKUP.recognition.map((r) => (
              <option key={r.id} value={r.id}>
                {r.id}
              </option>
            ))}
          </select>
        </label>
        <LanguageField value={current.language ?? 'auto'} onChange={(language) => change({ language })} />
        <LineLengthField
          value={current.maxSubtitleLength ?? null}
          fallback={DEFAULT_LINE_LENGTH}
          describedBy={lineNote}
          onChange={(maxSubtitleLength) => change({ maxSubtitleLength })}
        />
      </div>
      <p className="muted" id={lineNote}>
        {t('settings.transcription.lineLengthKept')}
      </p>
      <label className="choice">
        <input type="checkbox" checked={current.enableCuda === true} onChange={(e) => change({ enableCuda: e.target.checked })} />
        {t('settings.transcription.cuda')}
      </label>
      <fieldset>
        <legend>{t('settings.transcription.steps')}</legend>
        {STEPS.map((step) => (
          <label key={step.key} className="choice">
            <input type="checkbox" checked={current[step.key] !== false} onChange={(e) => change({ [step.key]: e.target.checked })} />
            {t(step.label)}
          </label>
        ))}
      </fieldset>
      <h3>{t('settings.hotwords')}</h3>
      <label className="choice">
        <input type="checkbox" checked={current.hotwordsEnabled !== false} onChange={(e) => change({ hotwordsEnabled: e.target.checked })} />
        {t('settings.hotwords.enabled')}
      </label>
      <label className="field wide">
        <span>{t('settings.hotwords.list')}</span>
        <textarea rows={4} value={hotwordText} onChange={(e) => setHotwordText(e.target.value)} onBlur={() => change({ hotwords: hotwords(hotwordText) })} />
      </label>
      <div className="actions">
        <button type="button" onClick={() => void importZentik()}>
          {t('settings.hotwords.import')}
        </button>
      </div>
    </>
  );
}
