// The options a remote transcription is started with, kept by the interface in
// "settings.remote_transcription" (the back end takes them with each request, not from the store).
import type { RemoteTranscriptionOptions } from '@generated/bindings';
import { backend } from '../client/commands';
import { isFlag, isNumber, isText, membersOf, orNull } from './storedValue';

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
