// Smart removal's rules: the shortest pause it cuts, the filler words and the repeat rule, read as the
// back end reads "settings.remove_words" and written back as a whole record (the members this form
// does not show keep their values), since the back end takes a record only with every member. A value
// outside what the command accepts is refused here with its range instead of being clamped unseen;
// the form shows a saved value once the store has taken it.
import { useEffect, useState } from 'react';
import type { RemoveWordsSettings } from '@generated/bindings';
import { formatSeconds } from '../common/timecode';
import { distinctFillerWords, readRemoveWords, removeWordsDefaults, removeWordsRange, REMOVE_WORDS_KEY } from '../common/removeWords';
import { useConfigValue } from '../common/useStoredValue';
import type { MessageKey } from '../i18n/en';
import { useT } from '../i18n/messages';

interface Draft {
  pauseSeconds: string;
  fillers: string;
  repeatMinLength: string;
  repeatMaxCopies: string;
}

const draftOf = (s: RemoveWordsSettings): Draft => ({
  pauseSeconds: String(s.pause.minDurationMs / 1000),
  fillers: s.filler.words.join('\n'),
  repeatMinLength: String(s.duplicate.minLength),
  repeatMaxCopies: String(s.duplicate.maxFrequency),
});

type Refusal = { key: MessageKey; args: Record<string, string> };

/** The record the draft asks for, or why it cannot be stored. */
function recordOf(draft: Draft, base: RemoveWordsSettings): RemoveWordsSettings | Refusal {
  const whole = (text: string, low: number, high: number, key: MessageKey): number | Refusal => {
    const n = Number(text.trim());
    return text.trim() !== '' && Number.isInteger(n) && n >= low && n <= high ? n : { key, args: { low: String(low), high: String(high) } };
  };
  const pause = removeWordsRange('pause', 'minDurationMs');
  const seconds = Number(draft.pauseSeconds.trim().replace(',', '.'));
  const pauseMs = Math.round(seconds * 1000);
  if (draft.pauseSeconds.trim() === '' || !Number.isFinite(seconds) || pauseMs < pause.low || pauseMs > pause.high)
    return { key: 'settings.removal.badPause', args: { low: formatSeconds(pause.low / 1000, 1), high: formatSeconds(pause.high / 1000, 1) } };
  const words = distinctFillerWords(draft.fillers.split('\n'));
  if (words.length === 0) return { key: 'settings.removal.noFillers', args: {} };
  const length = removeWordsRange('duplicate', 'minLength');
  const minLength = whole(draft.repeatMinLength, length.low, length.high, 'settings.removal.badRepeatLength');
  if (typeof minLength !== 'number') return minLength;
  const copies = removeWordsRange('duplicate', 'maxFrequency');
  const maxFrequency = whole(draft.repeatMaxCopies, copies.low, copies.high, 'settings.removal.badRepeatCopies');
  if (typeof maxFrequency !== 'number') return maxFrequency;
  return {
    pause: { ...base.pause, minDurationMs: pauseMs },
    filler: { ...base.filler, words },
    duplicate: { ...base.duplicate, minLength, maxFrequency },
  };
}

export function RemovalRulesSection() {
  const t = useT();
  const stored = useConfigValue<RemoveWordsSettings>(REMOVE_WORDS_KEY);
  const confirmed = stored.value === undefined ? null : readRemoveWords(stored.value);
  const confirmedText = confirmed && JSON.stringify(confirmed);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [note, setNote] = useState<{ refusal: Refusal } | { saved: true } | null>(null);
  useEffect(() => {
    if (confirmedText) setDraft(draftOf(JSON.parse(confirmedText) as RemoveWordsSettings));
  }, [confirmedText]);

  if (!confirmed || !draft) return <p aria-busy="true">…</p>;
  const edit = (patch: Partial<Draft>) => {
    setDraft({ ...draft, ...patch });
    setNote(null);
  };
  const store = async (next: RemoveWordsSettings) => {
    setNote(null);
    if (!(await stored.write(next))) return;
    // What was stored, as the back end will read it (also when it equals what was there before).
    setDraft(draftOf(readRemoveWords(next)));
    setNote({ saved: true });
  };
  const save = () => {
    const next = recordOf(draft, confirmed);
    if ('key' in next) setNote({ refusal: next });
    else void store(next);
  };

  return (
    <>
      <p className="muted">{t('settings.removal.intro')}</p>
      <div className="row">
        <label className="field">
          <span>{t('settings.removal.pause')}</span>
          <input type="text" inputMode="decimal" value={draft.pauseSeconds} onChange={(e) => edit({ pauseSeconds: e.target.value })} />
        </label>
        <label className="field">
          <span>{t('settings.removal.repeatLength')}</span>
          <input type="text" inputMode="numeric" value={draft.repeatMinLength} onChange={(e) => edit({ repeatMinLength: e.target.value })} />
        </label>
        <label className="field">
          <span>{t('settings.removal.repeatCopies')}</span>
          <input type="text" inputMode="numeric" value={draft.repeatMaxCopies} onChange={(e) => edit({ repeatMaxCopies: e.target.value })} />
        </label>
      </div>
      <label className="field wide">
        <span>{t('settings.removal.fillers')}</span>
        <textarea rows={6} value={draft.fillers} onChange={(e) => edit({ fillers: e.target.value })} />
      </label>
      <div className="actions">
        <button type="button" className="primary" onClick={save}>
          {t('settings.removal.save')}
        </button>
        <button type="button" onClick={() => void store(removeWordsDefaults())}>
          {t('settings.removal.defaults')}
        </button>
      </div>
      {note && 'refusal' in note && <p role="alert">{t(note.refusal.key, note.refusal.args)}</p>}
      {note && 'saved' in note && <p role="status">{t('settings.removal.saved')}</p>}
    </>
  );
}
