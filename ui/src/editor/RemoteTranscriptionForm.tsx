// Remote transcription from the editor: its options start as Settings keep them
// ("settings.remote_transcription", read through common/remoteTranscription), and what is changed
// here is for this run only. What it transcribes is the whole file, the stretch the transcript
// selection covers, or the times the user types (timecode or seconds, read at the file's clock);
// the range travels in seconds of the media, as the back end checks and cuts it.
import { useEffect, useRef, useState } from 'react';
import type { RemoteTranscriptionOptions } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import type { TimeSpanMs } from '../common/openExport';
import { DEFAULT_REMOTE_OPTIONS, remoteRange, remoteTranscriptionOptions, type RemoteRangeProblem } from '../common/remoteTranscription';
import { formatSpan, formatTime } from '../common/timecode';
import { LanguageField } from '../common/TranscriptionFields';
import { useClock } from '../common/useMediaClock';
import { useChangedVisit } from '../common/useChangedVisit';
import type { MessageKey } from '../i18n/en';
import { useT } from '../i18n/messages';

export interface RemoteRequest {
  options: RemoteTranscriptionOptions;
  authToken: string;
}

type RangeChoice = 'whole' | 'selection' | 'typed';

interface Props {
  /** The stretch of the media the transcript selection covers; null without one. */
  selection: TimeSpanMs | null;
  busy: boolean;
  onStart(request: RemoteRequest): void;
}

const PROBLEMS: Record<RemoteRangeProblem, MessageKey> = {
  noSelection: 'editor.remoteNoSelection',
  typeTimes: 'editor.remoteTypeTimes',
  badTime: 'editor.remoteBadTime',
  endBeforeStart: 'editor.remoteEndBeforeStart',
};

export function RemoteTranscriptionForm({ selection, busy, onStart }: Props) {
  const t = useT();
  const report = useReportFailure();
  const clock = useClock();
  const [options, setOptions] = useState<RemoteTranscriptionOptions>(DEFAULT_REMOTE_OPTIONS);
  const [token, setToken] = useState('');
  const [choice, setChoice] = useState<RangeChoice>('whole');
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const changed = useRef(false);
  const change = (patch: Partial<RemoteTranscriptionOptions>) => {
    changed.current = true;
    setOptions((shown) => ({ ...shown, ...patch }));
  };

  // Read again when the editor is shown after a change may have been made, so that what Settings
  // keep is here; once the user has changed a field here, the options are theirs.
  const visit = useChangedVisit();
  useEffect(() => {
    let live = true;
    remoteTranscriptionOptions().then((stored) => live && !changed.current && setOptions(stored), report);
    return () => {
      live = false;
    };
  }, [report, visit]);

  const range = remoteRange(
    choice === 'selection' ? { kind: 'span', span: selection } : choice === 'typed' ? { kind: 'typed', from, to } : { kind: 'whole' },
    clock,
  );
  const problem = 'problem' in range ? PROBLEMS[range.problem] : null;

  const start = () => {
    if (!('problem' in range)) onStart({ options: { ...options, ...range }, authToken: token });
  };
  const choiceOf = (value: RangeChoice, label: string) => (
    <label className="choice">
      <input type="radio" name="remote-range" checked={choice === value} onChange={() => setChoice(value)} />
      {label}
    </label>
  );
  return (
    <details aria-label={t('editor.remoteTitle')}>
      <summary>{t('editor.remoteTitle')}</summary>
      <div className="column">
        <LanguageField value={options.language} onChange={(language) => change({ language })} />
        <label>
          {t('editor.remoteLineLength')}{' '}
          <input type="number" min={5} max={100} value={options.maxLineLength} onChange={(e) => change({ maxLineLength: Number(e.target.value) })} />
        </label>
        <label>
          <input type="checkbox" checked={options.hotwordsEnabled} onChange={(e) => change({ hotwordsEnabled: e.target.checked })} />
          {t('editor.remoteHotwords')}
        </label>
        <label>
          <input type="checkbox" checked={options.recognizeSpeakers} onChange={(e) => change({ recognizeSpeakers: e.target.checked })} />
          {t('editor.remoteSpeakers')}
        </label>
        <fieldset className="column">
          <legend>{t('editor.remoteRange')}</legend>
          {choiceOf('whole', t('editor.remoteRangeWhole'))}
          {choiceOf(
            'selection',
            selection
              ? t('editor.remoteRangeSelection', { span: formatSpan(selection.startMs / 1000, selection.endMs / 1000, clock) })
              : t('editor.remoteRangeSelectionNone'),
          )}
          {choiceOf('typed', t('editor.remoteRangeTyped'))}
          {choice === 'typed' && (
            <div className="row wrap">
              <label>
                {t('editor.remoteFrom')} <input value={from} placeholder={formatTime(0, clock)} onChange={(e) => setFrom(e.target.value)} />
              </label>
              <label>
                {t('editor.remoteTo')} <input value={to} placeholder={formatTime(0, clock)} onChange={(e) => setTo(e.target.value)} />
              </label>
            </div>
          )}
          {problem && (
            <p className="muted" role="status">
              {t(problem)}
            </p>
          )}
        </fieldset>
        <label>
          {t('editor.remoteToken')} <input type="password" value={token} onChange={(e) => setToken(e.target.value)} />
        </label>
        <button type="button" disabled={busy || token.trim() === '' || problem !== null} onClick={start}>
          {t('editor.remoteStart')}
        </button>
      </div>
    </details>
  );
}
