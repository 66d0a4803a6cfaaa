// The LLM suppliers the AI tasks read ("model_supplier"): endpoint and models in the configuration,
// the API key only in the sensitive store. A stored key is never shown again, only that it is there.
// Below them, which supplier and model each AI action uses ("action_model_settings").
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import type { StoredActionModelSettings, StoredModelSupplierConfig } from '@generated/bindings';
import { useReportFailure } from '../common/failures';
import { useT } from '../i18n/messages';
import { useConfigValue } from '../common/useStoredValue';
import { SupplierModelField, useSuppliers } from '../common/supplierChoice';
import { supplierKeyEntry, vault } from './vault';

const ACTION_MODELS_KEY = 'action_model_settings';
const ACTIONS = [
  ['ai_detect_duplicate', 'suppliers.forDuplicates'],
  ['ai_highlight_detection', 'suppliers.forHighlights'],
] as const;

function SupplierRow({ supplier, remove }: { supplier: StoredModelSupplierConfig; remove: () => void }) {
  const t = useT();
  const report = useReportFailure();
  const [hasKey, setHasKey] = useState<boolean | null>(null);
  const [newKey, setNewKey] = useState('');
  const entry = supplierKeyEntry(supplier.supplier_id);
  const check = useCallback(() => {
    vault.has(entry).then(setHasKey).catch(report);
  }, [entry, report]);
  useEffect(check, [check]);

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
      <strong>{supplier.supplier_id}</strong> {supplier.api_url} · {(supplier.models ?? []).join(', ')}
      <span className="supplier-key">{hasKey === null ? '' : t(hasKey ? 'suppliers.keyStored' : 'suppliers.noKey')}</span>
      <form onSubmit={storeKey}>
        <input type="password" autoComplete="off" aria-label={t('suppliers.replaceKey')} value={newKey} onChange={(e) => setNewKey(e.target.value)} />
        <button type="submit" disabled={!newKey.trim()}>
          {t('suppliers.storeKey')}
        </button>
      </form>
      <button type="button" onClick={remove}>
        {t('suppliers.remove', { id: supplier.supplier_id })}
      </button>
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
        <input aria-label={t('suppliers.id')} value={id} onChange={(e) => setId(e.target.value)} />
        <input aria-label={t('suppliers.endpoint')} value={url} onChange={(e) => setUrl(e.target.value)} />
        <input aria-label={t('suppliers.models')} value={models} onChange={(e) => setModels(e.target.value)} />
        <input type="password" autoComplete="off" aria-label={t('suppliers.key')} value={key} onChange={(e) => setKey(e.target.value)} />
        <button type="submit" disabled={!id.trim() || !url.trim()}>
          {t('suppliers.addButton')}
        </button>
      </form>
      {ACTIONS.map(([action, label]) => {
        const chosen = actions.value?.[action];
        return (
          <fieldset key={action}>
            <legend>{t(label)}</legend>
            <SupplierModelField
              suppliers={value}
              value={chosen?.supplier_id && chosen.model ? { supplierId: chosen.supplier_id, model: chosen.model } : null}
              onChange={(c) =>
                void actions.write({
                  ai_highlight_detection: null,
                  ai_detect_duplicate: null,
                  ...actions.value,
                  [action]: { supplier_id: c.supplierId, model: c.model },
                })
              }
            />
          </fieldset>
        );
      })}
    </>
  );
}
