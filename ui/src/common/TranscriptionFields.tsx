// The fields local and remote transcription share: the spoken language and the longest subtitle line.
import { useEffect, useState } from 'react';
import type { MessageKey } from '../i18n/en';
import type { Translate } from '../i18n/language';
import { useT } from '../i18n/messages';

export const TRANSCRIPTION_LANGUAGES: readonly { code: string; label: MessageKey }[] = [
  { code: 'auto', label: 'language.auto' },
  { code: 'zh', label: 'language.zh' },
  { code: 'en', label: 'language.en' },
  { code: 'ja', label: 'language.ja' },
  { code: 'ko', label: 'language.ko' },
  { code: 'fr', label: 'language.fr' },
  { code: 'de', label: 'language.de' },
  { code: 'es', label: 'language.es' },
  { code: 'it', label: 'language.it' },
  { code: 'pt', label: 'language.pt' },
  { code: 'ar', label: 'language.ar' },
  { code: 'hi', label: 'language.hi' },
  { code: 'th', label: 'language.th' },
  { code: 'vi', label: 'language.vi' },
  { code: 'id', label: 'language.id' },
];

/** The language list's name of a language code, so that one choice reads the same wherever it is shown; a
 *  code the list does not offer stays as it is. */
export function languageName(t: Translate, code: string): string {
  const listed = TRANSCRIPTION_LANGUAGES.find((l) => l.code === code);
  return listed ? t(listed.label) : code;
}

export function LanguageField({ value, onChange }: { value: string; onChange(code: string): void }) {
  const t = useT();
  return (
    <label className="field">
      <span>{t('settings.transcription.language')}</span>
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {TRANSCRIPTION_LANGUAGES.map((l) => (
          <option key={l.code} value={l.code}>
            {t(l.label)}
          </option>
        ))}
      </select>
    </label>
  );
}

/** A whole number of characters, written when the field is left; empty means the default (null). */
export function LineLengthField({ value, onChange }: { value: number | null; onChange(length: number | null): void }) {
  const t = useT();
  const [text, setText] = useState(value == null ? '' : String(value));
  useEffect(() => setText(value == null ? '' : String(value)), [value]);
  const commit = () => {
    const n = Math.round(Number(text));
    onChange(text.trim() === '' || !Number.isFinite(n) ? null : Math.max(1, n));
  };
  return (
    <label className="field">
      <span>{t('settings.transcription.lineLength')}</span>
      <input type="number" min={1} value={text} onChange={(e) => setText(e.target.value)} onBlur={commit} />
    </label>
  );
}
