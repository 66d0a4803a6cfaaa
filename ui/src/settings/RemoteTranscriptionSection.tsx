// Remote transcription: the options a remote transcription is started with, kept by the interface in
// "settings.remote_transcription" (the back end takes them with each request, not from the store).
import type { RemoteTranscriptionOptions } from '@generated/bindings';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import { LanguageField, LineLengthField } from '../common/TranscriptionFields';
import { useConfigValue } from '../common/useConfigValue';

export const REMOTE_TRANSCRIPTION_KEY = 'settings.remote_transcription';

export const DEFAULT_REMOTE_OPTIONS: RemoteTranscriptionOptions = {
  language: 'auto',
  maxLineLength: 25,
  hotwordsEnabled: true,
  recognizeSpeakers: true,
  startTime: null,
  endTime: null,
};

/** The stored options over the defaults, for whoever starts a remote transcription. */
export async function remoteTranscriptionOptions(): Promise<RemoteTranscriptionOptions> {
  const stored = (await backend.getConfigValue(REMOTE_TRANSCRIPTION_KEY)) as Partial<RemoteTranscriptionOptions> | null;
  return { ...DEFAULT_REMOTE_OPTIONS, ...(stored ?? {}) };
}

export function RemoteTranscriptionSection() {
  const t = useT();
  const { value, write } = useConfigValue<RemoteTranscriptionOptions>(REMOTE_TRANSCRIPTION_KEY);
  const options = { ...DEFAULT_REMOTE_OPTIONS, ...(value ?? {}) };
  const change = (patch: Partial<RemoteTranscriptionOptions>) => void write({ ...options, ...patch });
  return (
    <>
      <div className="row">
        <LanguageField value={options.language} onChange={(language) => change({ language })} />
        <LineLengthField
          value={options.maxLineLength}
          onChange={(maxLineLength) => change({ maxLineLength: maxLineLength ?? DEFAULT_REMOTE_OPTIONS.maxLineLength })}
        />
      </div>
      <label className="choice">
        <input type="checkbox" checked={options.hotwordsEnabled} onChange={(e) => change({ hotwordsEnabled: e.target.checked })} />
        {t('settings.hotwords.enabled')}
      </label>
      <label className="choice">
        <input type="checkbox" checked={options.recognizeSpeakers} onChange={(e) => change({ recognizeSpeakers: e.target.checked })} />
        {t('settings.remote.speakers')}
      </label>
    </>
  );
}
