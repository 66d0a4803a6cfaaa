// The choice of an LLM supplier and one of its models among those configured in settings, for the
// AI tasks started from the interface.
import { useMemo } from 'react';
import type { StoredModelSupplierConfig } from '@generated/bindings';
import { useT } from '../i18n/messages';
import { isFlag, isText, isTextList, objectOf, orNull, recordKeepingOthers } from './storedValue';
import { useConfigValue } from './useStoredValue';

export const SUPPLIERS_KEY = 'model_supplier';

export interface SupplierModel {
  supplierId: string;
  model: string;
}

const SUPPLIER_KINDS = { supplier_id: isText, enabled: isFlag, api_url: isText, api_key: isText, model: orNull(isText), models: orNull(isTextList) };
const NO_SUPPLIER: StoredModelSupplierConfig = { supplier_id: '', enabled: false, api_url: '', api_key: '', model: null, models: null };

/** A stored value as the list of suppliers, as the back end reads it: an entry without a name is left
 * out, a member of another kind is its default, and members this page does not know are kept. */
export function suppliersOf(stored: unknown): StoredModelSupplierConfig[] | null {
  if (!Array.isArray(stored)) return null;
  return stored.filter((entry) => isText(objectOf(entry)?.supplier_id)).map((entry) => recordKeepingOthers(entry, SUPPLIER_KINDS, NO_SUPPLIER));
}

/** The configured suppliers (undefined while loading, null when none are stored). */
export function useSuppliers() {
  const config = useConfigValue<StoredModelSupplierConfig[]>(SUPPLIERS_KEY);
  const value = useMemo(() => (config.value === undefined ? undefined : suppliersOf(config.value)), [config.value]);
  return { ...config, value };
}

/** The supplier and model pairs an AI task can be started with: every model of an enabled supplier. */
export function modelChoices(suppliers: readonly StoredModelSupplierConfig[] | null | undefined): SupplierModel[] {
  return (suppliers ?? []).filter((s) => s.enabled).flatMap((s) => (s.models ?? []).map((model) => ({ supplierId: s.supplier_id, model })));
}

export function SupplierModelField({
  suppliers,
  value,
  onChange,
}: {
  suppliers: readonly StoredModelSupplierConfig[] | null | undefined;
  value: SupplierModel | null;
  onChange: (v: SupplierModel) => void;
}) {
  const t = useT();
  const choices = modelChoices(suppliers);
  const id = (c: SupplierModel) => `${c.supplierId}\n${c.model}`;
  return (
    <label>
      {t('ai.model')}
      <select
        value={value ? id(value) : ''}
        onChange={(e) => {
          const chosen = choices.find((c) => id(c) === e.target.value);
          if (chosen) onChange(chosen);
        }}
      >
        <option value="" disabled>
          {t('ai.chooseModel')}
        </option>
        {choices.map((c) => (
          <option key={id(c)} value={id(c)}>{`${c.supplierId} · ${c.model}`}</option>
        ))}
      </select>
    </label>
  );
}
