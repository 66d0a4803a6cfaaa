// One value the back end stores (a configuration value, the preferences), read when the view opens
// (and after a reconnect) and written on each change, so it takes effect for the next work that
// reads it. The view shows what was written only once the write succeeded; writes reach the store
// in the order made, and a read waits for the writes asked before it, also those of a view that
// has gone meanwhile (client/storeOrder.ts: one order per value, named by `name`).
import { useCallback, useEffect, useState } from 'react';
import type { JsonValue } from '@generated/bindings';
import { useReportFailure } from './failures';
import { backend } from '../client/commands';
import { useOnReconnect } from '../client/hooks';
import { storeOrderOf } from '../client/storeOrder';

/** `read` and `store` must keep their identity between renders (module functions, or memoised). */
export function useStoredValue<T>(name: string, read: () => Promise<T>, store: (next: T) => Promise<unknown>) {
  const report = useReportFailure();
  const [value, setValue] = useState<T | undefined>(undefined); // undefined while loading
  const order = storeOrderOf(name);

  const load = useCallback(() => {
    order.read(read, setValue).catch(report);
  }, [read, report, order]);
  useEffect(load, [load]);
  useOnReconnect(load);

  const write = useCallback(
    async (next: T) => {
      try {
        await order.write(() => store(next));
        setValue(next);
        return true;
      } catch (e) {
        report(e);
        return false;
      }
    },
    [store, report, order],
  );
  return { value, write, reload: load };
}

/** One value of the back end's configuration store; null when nothing is stored under `key`. */
export function useConfigValue<T>(key: string) {
  const read = useCallback(() => backend.getConfigValue(key).then((v) => (v ?? null) as T | null), [key]);
  const store = useCallback((next: T | null) => backend.setConfigValue(key, next as JsonValue), [key]);
  return useStoredValue<T | null>(`config:${key}`, read, store);
}
