// What a smart removal run will look for, read from "settings.remove_words" as the back end reads it.
import { readRemoveWords } from '../../common/removeWords';

export interface RemovalRules {
  pauseMs: number;
  fillers: string[];
  /** The shortest repeat removed, in characters, and how many copies in a row still count as a stutter. */
  repeatMinLength: number;
  repeatMaxCopies: number;
}

export function removalRules(stored: unknown): RemovalRules {
  const settings = readRemoveWords(stored);
  return {
    pauseMs: settings.pause.minDurationMs,
    fillers: settings.filler.words,
    repeatMinLength: settings.duplicate.minLength,
    repeatMaxCopies: settings.duplicate.maxFrequency,
  };
}
