// The indexing switches with their save button: in the library's indexing settings dialog, and as
// the settings page's indexing section. What the user saves is what is stored; cancelling stores
// nothing.
import { useEffect, useState } from 'react';
import type { JsonValue } from '@generated/bindings';
import { backend } from '../../client/commands';
import { useReportFailure } from '../failures';
import { useChangedVisit } from '../useChangedVisit';
import { useT } from '../../i18n/messages';
import { IndexingSwitchesForm } from './IndexingSwitchesForm';
import { readSwitches, writeSwitches, type AnalysisCheck, type IndexingSwitches } from './analyses';
import { INDEXING_SETTING, probeAnalyses } from './probeAnalyses';

export function IndexingSettingsForm({ onDone, onCancel }: { onDone?(): void; onCancel?(): void }) {
  const t = useT();
  const report = useReportFailure();
  const [stored, setStored] = useState<JsonValue | null>(null);
  const [value, setValue] = useState<IndexingSwitches | null>(null);
  const [probe, setProbe] = useState<{ checks: AnalysisCheck[]; folder: string } | null>(null);
  const changedVisit = useChangedVisit();

  useEffect(() => {
    backend
      .getConfigValue(INDEXING_SETTING)
      .then((s) => {
        setStored(s);
        setValue(readSwitches(s));
      })
      .catch(report);
    probeAnalyses().then(setProbe, report);
  }, [report, changedVisit]);

  const save = async () => {
    if (!value) return;
    try {
      const written = writeSwitches(stored, value);
      await backend.setConfigValue(INDEXING_SETTING, written);
      setStored(written);
      onDone?.();
    } catch (e) {
      report(e);
    }
  };

  return (
    <>
      {value ? (
        <IndexingSwitchesForm value={value} onChange={setValue} checks={probe?.checks ?? null} modelFolder={probe?.folder ?? null} />
      ) : (
        <p>{t('indexing.loading')}</p>
      )}
      <div className="dialog-actions">
        {onCancel && (
          <button type="button" onClick={onCancel}>
            {t('indexing.cancel')}
          </button>
        )}
        <button type="button" className="primary" disabled={!value} onClick={() => void save()}>
          {t('indexing.save')}
        </button>
      </div>
    </>
  );
}
