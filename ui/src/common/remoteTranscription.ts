// The options a remote transcription is started with, kept by the interface in
// "settings.remote_transcription" (the back end takes them with each request, not from the store).
import type { RemoteTranscriptionOptions } from '@generated/bindings';
import { backend } from '../client/commands';
import type { TimeSpanMs } from './openExport';
import { isFlag, isNumber, isText, membersOf, orNull } from './storedValue';
import { parseTime, type MediaClock } from './timecode';

export const REMOTE_TRANSCRIPTION_KEY = 'settings.remote_transcription';

export const DEFAULT_REMOTE_OPTIONS: RemoteTranscriptionOptions = {
  language: 'auto',
  maxLineLength: 25,
  hotwordsEnabled: true,
  recognizeSpeakers: true,
  startTime: null,
  endTime: null,
};

const KINDS = {
  language: isText,
  maxLineLength: isNumber,
  hotwordsEnabled: isFlag,
  recognizeSpeakers: isFlag,
  startTime: orNull(isNumber),
  endTime: orNull(isNumber),
};

/** A stored value as options: a field that is missing or of another kind (a store edited by hand or
 * written by an older version) is its default, and nothing else the value holds is taken. */
export const remoteOptionsOf = (stored: unknown): RemoteTranscriptionOptions => membersOf(stored, KINDS, DEFAULT_REMOTE_OPTIONS);

/** The stored options over the defaults, for whoever starts a remote transcription. */
export async function remoteTranscriptionOptions(): Promise<RemoteTranscriptionOptions> {
  return remoteOptionsOf(await backend.getConfigValue(REMOTE_TRANSCRIPTION_KEY));
}

/** What a remote transcription takes of the file: all of it, a stretch of it, or the times typed. */
export type RemoteRangeChoice = { kind: 'whole' } | { kind: 'span'; span: TimeSpanMs | null } | { kind: 'typed'; from: string; to: string };

/** Why a chosen range cannot be sent yet (the interface's own words, keyed in the catalogue). */
export type RemoteRangeProblem = 'noSelection' | 'typeTimes' | 'badTime' | 'endBeforeStart';

/** The range members of the options, in seconds of the media as the back end checks and cuts them,
 * or why there is none to send. Whether the range lies within the media is the back end's check. */
export function remoteRange(
  choice: RemoteRangeChoice,
  clock: MediaClock,
): { startTime: number | null; endTime: number | null } | { problem: RemoteRangeProblem } {
  if (choice.kind === 'whole') return { startTime: null, endTime: null };
  if (choice.kind === 'span') return choice.span ? { startTime: choice.span.startMs / 1000, endTime: choice.span.endMs / 1000 } : { problem: 'noSelection' };
  const start = parseTime(choice.from, clock);
  const end = parseTime(choice.to, clock);
  if (start === null || end === null) return { problem: choice.from.trim() === '' || choice.to.trim() === '' ? 'typeTimes' : 'badTime' };
  return end > start ? { startTime: start, endTime: end } : { problem: 'endBeforeStart' };
}
