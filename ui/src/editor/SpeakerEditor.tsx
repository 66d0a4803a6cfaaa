// Changing a segment's speaker: a name (one of the transcript's speakers, or a new one) given to
// this segment, or to it and every later segment that had the same speaker; a blank name clears it.
// "New speaker from this segment" also records the segment's voice for that speaker. The names to
// choose from are the page's own buttons under the field, not the engine's list: the engine draws
// that as a separate window over the page, where it would hide the popover's actions.
import { useState } from 'react';
import { useT } from '../i18n/messages';
import type { EditorSession } from './editorSession';
import type { StoredTranscriptSegment } from './model/records';

export interface SpeakerEditorProps {
  session: EditorSession;
  segment: StoredTranscriptSegment;
  names: readonly string[];
  onClose: () => void;
}

// A transcript with many speakers offers the first few that match what is typed.
const MAX_OFFERED = 8;

export function SpeakerEditor({ session, segment, names, onClose }: SpeakerEditorProps) {
  const t = useT();
  const [name, setName] = useState(segment.speakerName ?? '');
  const done = (work: Promise<void>) => void work.finally(onClose);
  // Every other name while the field holds the segment's own; then those that hold what is typed.
  const typed = name === (segment.speakerName ?? '') ? '' : name.trim().toLocaleLowerCase();
  const offered = names.filter((n) => n !== name && n.toLocaleLowerCase().includes(typed)).slice(0, MAX_OFFERED);
  return (
    <div className="popover" role="dialog" aria-label={t('editor.speakerTitle')} onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      <label>
        {t('editor.speakerName')}
        <input
          autoFocus
          autoComplete="off"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') done(session.assignSpeaker(segment.id, name, false));
          }}
        />
      </label>
      {offered.length > 0 && (
        <div className="speaker-names" role="group" aria-label={t('editor.speakerNames')}>
          {offered.map((n) => (
            <button key={n} type="button" className="quiet" onClick={() => setName(n)}>
              {n}
            </button>
          ))}
        </div>
      )}
      <div className="column">
        <button type="button" className="primary" onClick={() => done(session.assignSpeaker(segment.id, name, false))}>
          {t('editor.speakerThis')}
        </button>
        <button type="button" onClick={() => done(session.assignSpeaker(segment.id, name, true))}>
          {t('editor.speakerFromHere')}
        </button>
        <button type="button" disabled={name.trim() === ''} onClick={() => done(session.createSpeakerFromSegment(segment.id, name.trim()))}>
          {t('editor.speakerNewFromSegment')}
        </button>
        <button type="button" className="quiet" onClick={onClose}>
          {t('editor.cancel')}
        </button>
      </div>
    </div>
  );
}
