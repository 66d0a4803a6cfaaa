// Changing a segment's speaker: a name (one of the transcript's speakers, or a new one) given to
// this segment, or to it and every later segment that had the same speaker; a blank name clears it.
// "New speaker from this segment" also records the segment's voice for that speaker.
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

export function SpeakerEditor({ session, segment, names, onClose }: SpeakerEditorProps) {
  const t = useT();
  const [name, setName] = useState(segment.speakerName ?? '');
  const done = (work: Promise<void>) => void work.finally(onClose);
  const listId = `speakers-${segment.id}`;
  return (
    <div className="popover" role="dialog" aria-label={t('editor.speakerTitle')} onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      <label>
        {t('editor.speakerName')}
        <input
          autoFocus
          list={listId}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') done(session.assignSpeaker(segment.id, name, false));
          }}
        />
      </label>
      <datalist id={listId}>
        {names.map((n) => (
          <option key={n} value={n} />
        ))}
      </datalist>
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
