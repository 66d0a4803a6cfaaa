// The message language of the interface follows the back end's: the configured value of
// "ui.language.current" when there is one, else the system's language; "zh" for Chinese tags, else
// "en". Pure functions here; messages.tsx holds the React side.
import { en, type MessageKey } from './en';
import { zh } from './zh';

export type Language = 'en' | 'zh';

export const LANGUAGE_SETTING = 'ui.language.current';

const catalogues: Record<Language, Record<MessageKey, string>> = { en, zh };

/** "zh" for "zh" and every "zh-…" tag (ASCII case ignored, white space around it removed), else "en". */
export function normalizeLanguage(tag: string | null | undefined): Language {
  const lower = (tag ?? '').trim().replace(/[A-Z]/g, (c) => c.toLowerCase());
  return lower === 'zh' || lower.startsWith('zh-') ? 'zh' : 'en';
}

/** The language's tag for the page and for what the browser writes in a language (dates, times). */
export function languageTag(language: Language): string {
  return language === 'zh' ? 'zh-CN' : 'en';
}

/** A date and time as the interface's language writes them, whatever the browser's own locale. */
export function formatDateTime(language: Language, date: Date): string {
  return date.toLocaleString(languageTag(language));
}

export type MessageArgs = Record<string, string | number>;

const pluralRules: Record<Language, Intl.PluralRules> = { en: new Intl.PluralRules('en'), zh: new Intl.PluralRules('zh') };

// A text counting something ({{count}} a number) takes the language's plural form: the catalogue's
// `<key>.one` (or another category of the language's rule) where it has one, else the text itself.
function countedKey(language: Language, key: MessageKey, count: unknown): MessageKey {
  if (typeof count !== 'number') return key;
  const form = `${key}.${pluralRules[language].select(count)}`;
  return form in catalogues[language] ? (form as MessageKey) : key;
}

/** The text of `key` in `language` with each {{name}} replaced; an unknown name stays as written. */
export function translate(language: Language, key: MessageKey, args?: MessageArgs): string {
  const text = catalogues[language][countedKey(language, key, args?.count)];
  if (!args) return text;
  return text.replace(/\{\{(\w+)\}\}/g, (whole, name: string) => (name in args ? String(args[name]) : whole));
}

export type Translate = (key: MessageKey, args?: MessageArgs) => string;
export type { MessageKey };
