// Remote transcription: the options a remote transcription is started with, as the settings page
// edits them.
import type { RemoteTranscriptionOptions } from '@generated/bindings';
import { useT } from '../i18n/messages';
import { LanguageField, LineLengthField } from '../common/TranscriptionFields';
import { DEFAULT_REMOTE_OPTIONS, REMOTE_TRANSCRIPTION_KEY, remoteOptionsOf } from '../common/remoteTranscription';
import { useConfigValue } from '../common/useStoredValue';

export function RemoteTranscriptionSection() {
  const t = useT();
  const { value, write } = useConfigValue<RemoteTranscriptionOptions>(REMOTE_TRANSCRIPTION_KEY);
  const options = remoteOptionsOf(value);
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
