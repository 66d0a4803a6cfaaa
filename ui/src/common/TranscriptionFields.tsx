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

const textOf = (n: number | null) => (n == null ? '' : String(n));

/** A whole number of characters, written when the field is left; empty means the default (null),
 * which the field shows as `fallback`, the length the back end takes for it. */
export function LineLengthField({
  value,
  fallback,
  describedBy,
  onChange,
}: {
  value: number | null;
  fallback?: number;
  describedBy?: string;
  onChange(length: number | null): void;
}) {
  const t = useT();
  const shown = value ?? fallback ?? null;
  const [text, setText] = useState(textOf(shown));
  useEffect(() => setText(textOf(shown)), [shown]);
  const commit = () => {
    const n = Math.round(Number(text));
    const next = text.trim() === '' || !Number.isFinite(n) ? null : Math.max(1, n);
    // Leaving the field as it was writes nothing, so a default stays a default; an emptied field
    // shows its default again.
    if (next === shown || (next === null && value === null)) {
      setText(textOf(shown));
      return;
    }
    onChange(next);
  };
  return (
    <label className="field">
      <span>{t('settings.transcription.lineLength')}</span>
      <input type="number" min={1} value={text} aria-describedby={describedBy} onChange={(e) => setText(e.target.value)} onBlur={commit} />
    </label>
  );
}
