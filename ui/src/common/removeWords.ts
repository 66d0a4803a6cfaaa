// Smart removal's settings ("settings.remove_words") as the back end reads them: a stored record with
// every member of its type, else the default record whole (never merged member by member); then every
// number clamped into its range and the filler words trimmed, blank ones and later copies that differ
// only in case dropped, the default list when none is left. The defaults and ranges are generated
// from the back end's own rules.
import type { RemoveWordsSettings } from '@generated/bindings';
import { REMOVE_WORDS } from '@generated/remove-words';
import { isTextList, objectOf } from './storedValue';

export const REMOVE_WORDS_KEY = 'settings.remove_words';

type NumberKeys<R> = { [K in keyof R]: R[K] extends number ? K : never }[keyof R];
type Member = keyof RemoveWordsSettings;

export const removeWordsDefaults = (): RemoveWordsSettings => ({
  pause: { ...REMOVE_WORDS.defaults.pause },
  filler: { ...REMOVE_WORDS.defaults.filler, words: [...REMOVE_WORDS.defaults.filler.words] },
  duplicate: { ...REMOVE_WORDS.defaults.duplicate },
});

/** The range the back end clamps a number of the settings into. */
export function removeWordsRange<M extends Member>(member: M, key: NumberKeys<RemoveWordsSettings[M]>): { low: number; high: number } {
  const low = REMOVE_WORDS.lowest[member] as Record<string, number>;
  const high = REMOVE_WORDS.highest[member] as Record<string, number>;
  return { low: low[key as string]!, high: high[key as string]! };
}

const isInt32 = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= -2147483648 && v <= 2147483647;

/** The stored value when the back end's reader takes it, else null. */
function storedRecord(stored: unknown): RemoveWordsSettings | null {
  const value = objectOf(stored);
  if (!value) return null;
  const defaults = removeWordsDefaults();
  for (const member of Object.keys(defaults) as Member[]) {
    const got = objectOf(value[member]);
    if (!got) return null;
    for (const [key, fallback] of Object.entries(defaults[member])) {
      const v = got[key];
      if (Array.isArray(fallback) ? !isTextList(v) : !isInt32(v)) return null;
    }
  }
  return value as unknown as RemoveWordsSettings;
}

export function distinctFillerWords(words: readonly string[]): string[] {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const word of words.map((w) => w.trim())) {
    const folded = word.toLowerCase();
    if (word === '' || seen.has(folded)) continue;
    seen.add(folded);
    kept.push(word);
  }
  return kept;
}

export function normalizeRemoveWords(settings: RemoveWordsSettings): RemoveWordsSettings {
  const clamped = <M extends Member>(member: M): RemoveWordsSettings[M] => {
    const record = { ...settings[member] } as Record<string, unknown>;
    for (const key of Object.keys(REMOVE_WORDS.lowest[member])) {
      const { low, high } = removeWordsRange(member, key as never);
      record[key] = Math.max(low, Math.min(high, record[key] as number));
    }
    return record as unknown as RemoveWordsSettings[M];
  };
  const words = distinctFillerWords(settings.filler.words);
  return {
    pause: clamped('pause'),
    filler: { ...clamped('filler'), words: words.length > 0 ? words : [...REMOVE_WORDS.defaults.filler.words] },
    duplicate: clamped('duplicate'),
  };
}

/** What a smart removal run works with, given the value stored under the key (or null). */
export function readRemoveWords(stored: unknown): RemoveWordsSettings {
  return normalizeRemoveWords(storedRecord(stored) ?? removeWordsDefaults());
}
