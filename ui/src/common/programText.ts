// A text the back end stored (a task's failure, for one) in the interface's language of the moment.
// The back end translates a failure where it happens and stores it as text, so a failure stored while
// the interface was in English would stay English after the user chose Chinese; the back end writes
// it again from its catalogue where the text is its own, and any other text comes back as stored.
// The stored text shows until that answer comes (and where it cannot come: the connection lost).
import { useEffect, useState } from 'react';
import { backend } from '../client/commands';
import { useMessages } from '../i18n/messages';

export function useProgramText(text: string | null): string | null {
  const { language } = useMessages();
  const [written, setWritten] = useState<{ text: string; language: string; value: string } | null>(null);
  useEffect(() => {
    if (text === null) return;
    let live = true;
    backend.translateProgramText(text).then(
      (value) => live && setWritten({ text, language, value }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [text, language]);
  if (text === null) return null;
  return written !== null && written.text === text && written.language === language ? written.value : text;
}
