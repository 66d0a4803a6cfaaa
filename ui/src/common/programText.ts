// A text the back end stored (a task's failure, for one) in the interface's language of the moment.
// The back end translates a failure where it happens and stores it as text, so a failure stored while
// the interface was in English would stay English after the user chose Chinese; the back end writes
// it again from its catalogue where the text is its own, and any other text comes back as stored.
// The stored text shows until that answer comes (and where it cannot come: the connection lost).
import { useEffect, useState } from 'react';
import { backend } from '../client/commands';
import { useMessages } from '../i18n/messages';

// The answers so far, by language and stored text: the task panel's rows come and go as it scrolls.
const written = new Map<string, string>();
const KEPT = 500;

export function useProgramText(text: string | null): string | null {
  const { language } = useMessages();
  const key = text === null ? null : `${language}\n${text}`;
  const [, setAnswered] = useState(0);
  useEffect(() => {
    if (key === null || text === null || written.has(key)) return;
    let live = true;
    backend.translateProgramText(text).then(
      (value) => {
        if (written.size >= KEPT) written.clear();
        written.set(key, value);
        if (live) setAnswered((n) => n + 1);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [key, text]);
  if (key === null) return null;
  return written.get(key) ?? text;
}
