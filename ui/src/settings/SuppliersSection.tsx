// The LLM suppliers the AI tasks read ("model_supplier"): endpoint and models in the configuration,
// the API key only in the sensitive store. A stored key is never shown again, only that it is there.
// Below them, which supplier and model each AI action uses ("action_model_settings"), among the
// suppliers that action's task accepts.
import { useCallback, useEffect, useId, useState, type FormEvent } from 'react';
import type { ActionModelSelection, StoredActionModelSettings, StoredModelSupplierConfig } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import type { MessageKey } from '../i18n/en';
import { useT } from '../i18n/messages';
import { useConfigValue } from '../common/useStoredValue';
import { useChangedVisit } from '../common/useChangedVisit';
import { SupplierModelField, useSuppliers, type SupplierModel } from '../common/supplierChoice';
import { supplierKeyEntry, vault } from './vault';

const ACTION_MODELS_KEY = 'action_model_settings';
// Retake detection refuses every supplier but the maker's relay and this one (the back end's
// resolve_duplicate_detection_model); highlight detection takes any enabled supplier.
const RETAKE_SUPPLIERS = ['norva', 'aliyun-bailian'];
const ACTIONS: readonly { action: keyof StoredActionModelSettings; label: MessageKey; accepts: MessageKey; takes(s: StoredModelSupplierConfig): boolean }[] = [
  {
    action: 'ai_detect_duplicate',
    label: 'suppliers.forDuplicates',
    accepts: 'suppliers.duplicatesAccept',
    takes: (s) => RETAKE_SUPPLIERS.includes(s.supplier_id),
  },
  { action: 'ai_highlight_detection', label: 'suppliers.forHighlights', accepts: 'suppliers.highlightsAccept', takes: () => true },
];

function ActionModelField({
  label,
  accepts,
  suppliers,
  chosen,
  onChange,
}: {
  label: MessageKey;
  accepts: MessageKey;
  suppliers: StoredModelSupplierConfig[];
  chosen: ActionModelSelection | null | undefined;
  onChange: (c: SupplierModel) => void;
}) {
  const t = useT();
  const note = useId();
  const value = chosen?.supplier_id && chosen.model ? { supplierId: chosen.supplier_id, model: chosen.model } : null;
  // A stored choice that is not offered here (made before, or by hand) is named, not hidden behind
  // the empty choice.
  const refused = value && !suppliers.some((s) => s.enabled && s.supplier_id === value.supplierId && (s.models ?? []).includes(value.model));
  return (
    <fieldset className="action-model" aria-describedby={note}>
      <legend>{t(label)}</legend>
      <SupplierModelField suppliers={suppliers} value={refused ? null : value} onChange={onChange} />
      <p className="muted" id={note}>
        {t(accepts)}
        {refused && ` ${t('suppliers.refusedChoice', { choice: `${value.supplierId} · ${value.model}` })}`}
      </p>
    </fieldset>
  );
}

function SupplierRow({ supplier, remove }: { supplier: StoredModelSupplierConfig; remove: () => void }) {
  const t = useT();
  const report = useReportFailure();
  const [hasKey, setHasKey] = useState<boolean | null>(null);
  const [newKey, setNewKey] = useState('');
  const entry = supplierKeyEntry(supplier.supplier_id);
  const check = useCallback(() => {
    vault.has(entry).then(setHasKey).catch(report);
  }, [entry, report]);
  const changedVisit = useChangedVisit();
  useEffect(check, [check, changedVisit]);

  const storeKey = async (e: FormEvent) => {
    e.preventDefault();
    try {
      await vault.set(entry, newKey.trim());
      setNewKey('');
      check();
    } catch (err) {
      report(err);
    }
  };
  return (
    <li aria-label={supplier.supplier_id} className="supplier">
      <div>
        <strong>{supplier.supplier_id}</strong> {supplier.api_url} · {(supplier.models ?? []).join(', ')}
        {hasKey !== null && <span> · {t(hasKey ? 'suppliers.keyStored' : 'suppliers.noKey')}</span>}
      </div>
      <div className="row">
        <form className="row" onSubmit={storeKey}>
          <label className="field">
            <span>{t('suppliers.replaceKey')}</span>
            <input type="password" autoComplete="off" value={newKey} onChange={(e) => setNewKey(e.target.value)} />
          </label>
          <button type="submit" disabled={!newKey.trim()}>
            {t('suppliers.storeKey')}
          </button>
        </form>
        <button type="button" onClick={remove}>
          {t('suppliers.remove', { id: supplier.supplier_id })}
        </button>
      </div>
    </li>
  );
}

export function SuppliersSection() {
  const t = useT();
  const report = useReportFailure();
  const { value, write } = useSuppliers();
  const actions = useConfigValue<StoredActionModelSettings>(ACTION_MODELS_KEY);
  const [id, setId] = useState('');
  const [url, setUrl] = useState('');
  const [models, setModels] = useState('');
  const [key, setKey] = useState('');
  if (value === undefined) return null;
  const suppliers = value ?? [];

  const add = async (e: FormEvent) => {
    e.preventDefault();
    const supplierId = id.trim();
    const list = models
      .split(',')
      .map((m) => m.trim())
      .filter(Boolean);
    const entry: StoredModelSupplierConfig = { supplier_id: supplierId, enabled: true, api_url: url.trim(), api_key: '', model: list[0] ?? null, models: list };
    try {
      // The key first: a supplier listed without its key would be refused by every task.
      if (key.trim()) await vault.set(supplierKeyEntry(supplierId), key.trim());
    } catch (err) {
      report(err);
      return;
    }
    if (await write([...suppliers.filter((s) => s.supplier_id !== supplierId), entry])) {
      setId('');
      setUrl('');
      setModels('');
      setKey('');
    }
  };
  const remove = async (supplierId: string) => {
    if (!(await write(suppliers.filter((s) => s.supplier_id !== supplierId)))) return;
    vault.delete(supplierKeyEntry(supplierId)).catch(report);
  };

  return (
    <>
      <ul className="suppliers" aria-label={t('suppliers.list')}>
        {suppliers.map((s) => (
          <SupplierRow key={s.supplier_id} supplier={s} remove={() => void remove(s.supplier_id)} />
        ))}
      </ul>
      <form className="row" onSubmit={add} aria-label={t('suppliers.add')}>
        <label className="field">
          <span>{t('suppliers.id')}</span>
          <input value={id} onChange={(e) => setId(e.target.value)} />
        </label>
        <label className="field">
          <span>{t('suppliers.endpoint')}</span>
          <input value={url} onChange={(e) => setUrl(e.target.value)} />
        </label>
        <label className="field">
          <span>{t('suppliers.models')}</span>
          <input value={models} onChange={(e) => setModels(e.target.value)} />
        </label>
        <label className="field">
          <span>{t('suppliers.key')}</span>
          <input type="password" autoComplete="off" value={key} onChange={(e) => setKey(e.target.value)} />
        </label>
        <button type="submit" disabled={!id.trim() || !url.trim()}>
          {t('suppliers.addButton')}
        </button>
      </form>
      {ACTIONS.map(({ action, label, accepts, takes }) => (
        <ActionModelField
          key={action}
          label={label}
          accepts={accepts}
          suppliers={suppliers.filter(takes)}
          chosen={actions.value?.[action]}
          onChange={(c) =>
            void actions.write({
              ai_highlight_detection: null,
              ai_detect_duplicate: null,
              ...actions.value,
              [action]: { supplier_id: c.supplierId, model: c.model },
            })
          }
        />
      ))}
      <p className="muted">{t('suppliers.makerService')}</p>
    </>
  );
}
