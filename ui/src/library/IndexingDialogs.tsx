// The two dialogs around the indexing switches: the settings themselves, and the offer made before
// a first index (or after a failure) to switch off the analyses this machine cannot run. What the
// user saves is what is stored; closing either stores nothing.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/messages';
import { ModalDialog } from '../common/ModalDialog';
import { IndexingSwitchesForm } from '../common/models/IndexingSwitchesForm';
import type { IndexingSwitches } from '../common/models/analyses';
import { IndexingSettingsForm } from '../common/models/IndexingSettingsForm';
import type { Offer } from './useIndexing';

export function IndexingSettingsDialog({ onClose }: { onClose(): void }) {
  const t = useT();
  return (
    <ModalDialog title={t('indexing.settingsTitle')} onCancel={onClose}>
      <IndexingSettingsForm onDone={onClose} onCancel={onClose} />
    </ModalDialog>
  );
}

export function AnalysisOfferDialog({
  offer,
  busy,
  onAnswer,
  onDismiss,
}: {
  offer: Offer;
  busy: boolean;
  onAnswer(switches: IndexingSwitches | null): void;
  onDismiss(): void;
}) {
  const t = useT();
  const [value, setValue] = useState(offer.proposed);
  // The switches the user changed stay as they were left when the look for the files ends and the
  // offer proposes anew; the others take the new proposal.
  const touched = useRef(new Set<keyof IndexingSwitches>());
  useEffect(() => {
    setValue((now) => {
      const next = { ...offer.proposed };
      for (const key of touched.current) Object.assign(next, { [key]: now[key] });
      return next;
    });
  }, [offer]);
  const change = (next: IndexingSwitches) => {
    for (const key of Object.keys(next) as (keyof IndexingSwitches)[]) if (next[key] !== value[key]) touched.current.add(key);
    setValue(next);
  };
  const looking = offer.checks === null;
  return (
    <ModalDialog
      title={t(offer.failure === null ? 'offer.titleBefore' : 'offer.titleAfter')}
      onCancel={onDismiss}
      actions={
        <>
          <button type="button" onClick={onDismiss}>
            {t('indexing.cancel')}
          </button>
          {offer.failure === null && (
            <button type="button" disabled={busy || looking} onClick={() => onAnswer(null)}>
              {t('offer.keep')}
            </button>
          )}
          <button type="button" className="primary" disabled={busy || looking} onClick={() => onAnswer(value)}>
            {t(offer.failure === null ? 'offer.saveAndIndex' : 'offer.saveAndIndexAgain')}
          </button>
        </>
      }
    >
      <p>{t(offer.failure === null ? 'offer.introBefore' : 'offer.introAfter')}</p>
      {offer.failure !== null && <p className="offer-failure">{offer.failure}</p>}
      {looking && <p role="status">{t('offer.looking')}</p>}
      <IndexingSwitchesForm value={value} onChange={change} checks={offer.checks} modelFolder={offer.modelFolder} />
    </ModalDialog>
  );
}
