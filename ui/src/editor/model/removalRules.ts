// What a smart removal run will look for, read from "settings.remove_words" as the back end reads
// it: a stored record whose members are all there, else the built-in rules (null here, since the
// page does not hold the back end's built-in values).
import { pauseThresholdMs } from './pauseThreshold';

export interface RemovalRules {
  pauseMs: number;
  /** The filler words, or null for the built-in list. */
  fillers: string[] | null;
  /** The shortest repeated phrase, in words, or null for the built-in rule. */
  repeatMinLength: number | null;
}

const objectOf = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null);

export function removalRules(stored: unknown): RemovalRules {
  const settings = objectOf(stored);
  const filler = objectOf(settings?.filler);
  const duplicate = objectOf(settings?.duplicate);
  const listed: unknown = filler?.words;
  const words = Array.isArray(listed) && listed.every((w) => typeof w === 'string') ? (listed as string[]) : null;
  const length: unknown = duplicate?.minLength;
  const minLength = typeof length === 'number' && Number.isInteger(length) ? length : null;
  return { pauseMs: pauseThresholdMs(stored), fillers: words, repeatMinLength: minLength };
}
