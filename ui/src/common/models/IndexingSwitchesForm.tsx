// The indexing switches of "settings.indexing", each with one line saying what it does, and for the
// analyses that need files this machine may lack, what the page found of them. Used on its own
// (the settings dialog of the media panel) and inside the first-run offer.
import type { MessageKey } from '../../i18n/en';
import { useT } from '../../i18n/messages';
import type { AnalysisCheck, BooleanSwitch, IndexingSwitches } from './analyses';

const SWITCHES: readonly { key: BooleanSwitch; title: MessageKey; line: MessageKey }[] = [
  { key: 'autoVideoUnderstanding', title: 'indexing.videoUnderstanding', line: 'indexing.videoUnderstandingLine' },
  { key: 'autoRecognizeSpeakerEmotions', title: 'indexing.speakerEmotions', line: 'indexing.speakerEmotionsLine' },
  { key: 'autoAnalyzeSoundEvents', title: 'indexing.soundEvents', line: 'indexing.soundEventsLine' },
  { key: 'faceAnalysis', title: 'indexing.faceAnalysis', line: 'indexing.faceAnalysisLine' },
];

export function IndexingSwitchesForm({
  value,
  onChange,
  checks,
  modelFolder,
}: {
  value: IndexingSwitches;
  onChange(next: IndexingSwitches): void;
  checks: readonly AnalysisCheck[] | null;
  modelFolder: string | null;
}) {
  const t = useT();
  return (
    <fieldset className="indexing-switches">
      <legend>{t('indexing.switches')}</legend>
      {SWITCHES.map(({ key, title, line }) => {
        const check = checks?.find((c) => c.key === key);
        return (
          <label key={key} className="indexing-switch">
            <input type="checkbox" checked={value[key]} onChange={(e) => onChange({ ...value, [key]: e.target.checked })} />
            <span className="indexing-switch-title">{t(title)}</span>
            <span className="indexing-switch-line">{t(line)}</span>
            {check?.presence === 'absent' && (
              <span className="indexing-switch-missing" role="note">
                {t('indexing.missing', { names: check.missing.map((m) => m.name).join(', '), folder: modelFolder ?? '' })}
              </span>
            )}
            {check?.presence === 'unknown' && <span className="indexing-switch-unknown">{t('indexing.unchecked')}</span>}
          </label>
        );
      })}
      <label className="indexing-switch">
        <input
          type="checkbox"
          checked={value.sceneDetectionMode === 'precise'}
          onChange={(e) => onChange({ ...value, sceneDetectionMode: e.target.checked ? 'precise' : 'lightweight' })}
        />
        <span className="indexing-switch-title">{t('indexing.preciseScenes')}</span>
        <span className="indexing-switch-line">{t('indexing.preciseScenesLine')}</span>
      </label>
    </fieldset>
  );
}
