// The choice of an LLM supplier and one of its models among those configured in settings, for the
// AI tasks started from the interface.
import type { StoredModelSupplierConfig } from '@generated/bindings';
import { useT } from '../i18n/messages';
import { useConfigValue } from './useConfigValue';

export const SUPPLIERS_KEY = 'model_supplier';

export interface SupplierModel {
  supplierId: string;
  model: string;
}

/** The configured suppliers, as stored (undefined while loading). */
export function useSuppliers() {
  return useConfigValue<StoredModelSupplierConfig[]>(SUPPLIERS_KEY);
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
  const choices = (suppliers ?? []).filter((s) => s.enabled).flatMap((s) => (s.models ?? []).map((model) => ({ supplierId: s.supplier_id, model })));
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
