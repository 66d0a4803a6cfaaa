// The message language: English, Chinese or the system's. The choice is written to the back end's
// store (its own texts follow at once) and to the preferences; the whole interface switches with it.
import type { AppPreferences } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import { pluginCall } from '../client/commands';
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

  const choose = async (next: Choice) => {
    try {
      const effective = next === 'system' ? normalizeLanguage(await pluginCall<string | null>('plugin:os|locale').catch(() => null)) : next;
      await setLanguage(effective);
      if (preferences) await save({ ...preferences, language: next === 'system' ? null : next });
    } catch (e) {
      report(e);
    }
  };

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
