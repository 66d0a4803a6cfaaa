// The message language in React: <MessagesProvider> reads the back end's language when the page
// starts and again whenever the window gets the focus (another window may have changed it), and
// `setLanguage` changes the setting, so the whole interface switches without a restart.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { backend, pluginCall } from '../client/commands';
import { configValueName, storeOrderOf } from '../client/storeOrder';
import { formatDateTime, LANGUAGE_SETTING, languageTag, normalizeLanguage, translate, type Language, type Translate } from './language';

interface Messages {
  language: Language;
  t: Translate;
  setLanguage(language: Language): Promise<void>;
}

const MessagesContext = createContext<Messages | null>(null);

/** The back end's message language, read the way it decides it. */
export async function readLanguage(): Promise<Language> {
  const configured = await backend.getConfigValue(LANGUAGE_SETTING).catch(() => null);
  if (typeof configured === 'string') return normalizeLanguage(configured);
  const system = await pluginCall<string | null>('plugin:os|locale').catch(() => null);
  return normalizeLanguage(system);
}

export function MessagesProvider({ initial, children }: { initial: Language; children: ReactNode }) {
  const [language, setCurrent] = useState<Language>(initial);
  const order = storeOrderOf(configValueName(LANGUAGE_SETTING));

  useEffect(() => {
    document.documentElement.lang = languageTag(language);
  }, [language]);

  useEffect(() => {
    const reread = () => void order.read(readLanguage, setCurrent);
    window.addEventListener('focus', reread);
    return () => window.removeEventListener('focus', reread);
  }, [order]);

  const setLanguage = useCallback(
    async (next: Language) => {
      await order.write(() => backend.setConfigValue(LANGUAGE_SETTING, next));
      setCurrent(next);
    },
    [order],
  );

  const value = useMemo<Messages>(() => ({ language, setLanguage, t: (key, args) => translate(language, key, args) }), [language, setLanguage]);
  return <MessagesContext.Provider value={value}>{children}</MessagesContext.Provider>;
}

export function useMessages(): Messages {
  const messages = useContext(MessagesContext);
  if (!messages) throw new Error('useMessages outside <MessagesProvider>');
  return messages;
}

/** The translate function of the current language: t('selector.open'). */
export function useT(): Translate {
  return useMessages().t;
}

/** Writes a date and time in the interface's language: dateTime(new Date(ms)). */
export function useDateTime(): (date: Date) => string {
  const { language } = useMessages();
  return useCallback((date: Date) => formatDateTime(language, date), [language]);
}
