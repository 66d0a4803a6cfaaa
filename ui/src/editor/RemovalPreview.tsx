// Before smart removal runs: what it will mark with the current "settings.remove_words" (the pause
// length, the filler words, the repeats), that nothing leaves the media file and how to take it
// back, the way to the settings section that changes the rules, and the choice to run it or not:
// a dialog over the editor, so its buttons are in sight however the column beside it is scrolled.
import { useEffect, useState } from 'react';
import { backend } from '../client/commands';
import { useT } from '../i18n/messages';
import { removalRules, type RemovalRules } from './model/removalRules';
import { formatSeconds } from '../common/timecode';
import { showSettingsSection } from '../common/showView';
import { REMOVE_WORDS_KEY } from '../common/removeWords';
import { ModalDialog } from '../common/ModalDialog';

export function RemovalPreview({ onRun, onCancel }: { onRun(): void; onCancel(): void }) {
  const t = useT();
  const [rules, setRules] = useState<RemovalRules | null>(null);
  useEffect(() => {
    let live = true;
    backend.getConfigValue(REMOVE_WORDS_KEY).then(
      (stored) => live && setRules(removalRules(stored)),
      () => live && setRules(removalRules(null)),
    );
    return () => {
      live = false;
    };
  }, []);
  // Opened once the rules are read, so that the keys start on the run button.
  if (rules === null) return null;
  return (
    <ModalDialog
      title={t('removal.previewTitle')}
      onCancel={onCancel}
      actions={
        <>
          <button type="button" className="primary" onClick={onRun}>
            {t('removal.previewRun')}
          </button>
          <button type="button" onClick={() => showSettingsSection('removal')}>
            {t('removal.changeRules')}
          </button>
          <button type="button" className="quiet" onClick={onCancel}>
            {t('editor.cancel')}
          </button>
        </>
      }
    >
      <ul>
        <li>{t('removal.rulePause', { seconds: formatSeconds(rules.pauseMs / 1000, 1) })}</li>
        <li>{t('removal.ruleFillers', { words: rules.fillers.join(', ') })}</li>
        <li>{t('removal.ruleRepeats', { length: String(rules.repeatMinLength), copies: String(rules.repeatMaxCopies) })}</li>
      </ul>
      <p className="muted">{t('removal.previewSafe')}</p>
      <p className="muted">{t('removal.previewChange')}</p>
    </ModalDialog>
  );
}
