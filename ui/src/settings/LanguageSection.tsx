// The message language: English, Chinese or the system's. The choice is written to the back end's
// store (its own texts follow at once) and to the preferences; the whole interface switches with it.
// Choices made quickly one after another are written in the order made, so both stores end with the
// last, also when the section is made anew between them. A choice made while the section still loads
// the preferences is saved into them as read then; when they cannot be read (a damaged file), only the
// language changes and the file is left as it is.
import { useRef } from 'react';
import type { AppPreferences } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import { backend, pluginCall } from '../client/commands';
import { storeOrderOf } from '../client/storeOrder';
import { normalizeLanguage, type Language } from '../i18n/language';
import { useMessages } from '../i18n/messages';

type Choice = Language | 'system';

interface Props {
  preferences: AppPreferences | null;
  save(next: AppPreferences): Promise<boolean>;
}

export function LanguageSection({ preferences, save }: Props) {
  const { t, language, setLanguage } = useMessages();
  const report = useReportFailure();
  // The stored preferences say which choice is on (none while they load), so the settings opened
  // again show the language chosen before.
  const stored = preferences?.language;
  const choice: Choice | null =
    preferences === null ? null : stored === 'en' || stored === 'zh' ? stored : stored == null ? 'system' : normalizeLanguage(stored);

  const order = storeOrderOf('language choice');
  const latest = useRef(preferences);
  latest.current = preferences;

  const choose = (next: Choice) =>
    order
      .write(async () => {
        const effective = next === 'system' ? normalizeLanguage(await pluginCall<string | null>('plugin:os|locale').catch(() => null)) : next;
        await setLanguage(effective);
        const into = latest.current ?? (await backend.loadPreferences().catch(() => null));
        if (into) await save({ ...into, language: next === 'system' ? null : next });
      })
      .catch(report);

  const options: { id: Choice; label: string }[] = [
    { id: 'en', label: 'English' },
    { id: 'zh', label: '中文' },
    { id: 'system', label: t('settings.language.system') },
  ];
  return (
    <fieldset>
      <legend>{t('settings.language.choose', { current: language === 'zh' ? '中文' : 'English' })}</legend>
      {options.map((o) => (
        <label key={o.id} className="choice">
          <input type="radio" name="message-language" checked={choice === o.id} onChange={() => void choose(o.id)} />
          {o.label}
        </label>
      ))}
    </fieldset>
  );
}
