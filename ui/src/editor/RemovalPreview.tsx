// Before smart removal runs: what it will mark with the current "settings.remove_words" (the pause
// length, the filler words, the repeats), that nothing leaves the media file and how to take it
// back, and the choice to run it or not.
import { useEffect, useState } from 'react';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import { removalRules, type RemovalRules } from './model/removalRules';
import { formatSeconds } from '../common/timecode';

export function RemovalPreview({ onRun, onCancel }: { onRun(): void; onCancel(): void }) {
  const t = useT();
  const [rules, setRules] = useState<RemovalRules | null>(null);
  useEffect(() => {
    let live = true;
    backend.getConfigValue('settings.remove_words').then(
      (stored) => live && setRules(removalRules(stored)),
      () => live && setRules(removalRules(null)),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="confirm removal-preview" role="dialog" aria-labelledby="removal-preview-title">
      <h3 id="removal-preview-title">{t('removal.previewTitle')}</h3>
      {rules === null ? (
        <p aria-busy="true">…</p>
      ) : (
        <ul>
          <li>{t('removal.rulePause', { seconds: formatSeconds(rules.pauseMs / 1000, 1) })}</li>
          <li>{rules.fillers === null ? t('removal.ruleFillersBuiltIn') : t('removal.ruleFillers', { words: rules.fillers.join(', ') })}</li>
          <li>{rules.repeatMinLength === null ? t('removal.ruleRepeatsBuiltIn') : t('removal.ruleRepeats', { words: String(rules.repeatMinLength) })}</li>
        </ul>
      )}
      <p className="muted">{t('removal.previewSafe')}</p>
      <p className="muted">{t('removal.previewChange')}</p>
      <div className="row wrap">
        <button type="button" className="primary" disabled={rules === null} onClick={onRun}>{t('removal.previewRun')}</button>
        <button type="button" className="quiet" onClick={onCancel}>{t('editor.cancel')}</button>
      </div>
    </div>
  );
}
