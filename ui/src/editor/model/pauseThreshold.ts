// The pause threshold: the shortest pause smart removal marks, read from its settings as the back end
// reads them, so the transcript shows as gaps exactly the silences a run would take.
import { readRemoveWords } from '../../common/removeWords';

export function pauseThresholdMs(settings: unknown): number {
  return readRemoveWords(settings).pause.minDurationMs;
}
