// One value the back end stores (a configuration value, the preferences), read when the view opens
// (again after a reconnect, and on a return to a kept view after something may have changed) and
// written on each change, so it takes effect for the next work that
// reads it. The view shows what was written only once the write succeeded; writes reach the store
// in the order made, and a read that a write overtook is not shown (client/storeOrder.ts).
import { useCallback, useEffect, useState } from 'react';
import type { JsonValue } from '@generated/bindings';
import { useReportFailure } from './failures';
import { backend } from '../client/commands';
import { useOnReconnect } from '../client/hooks';
import { StoreOrder } from '../client/storeOrder';
import { useChangedVisit } from './useChangedVisit';

/** `read` and `store` must keep their identity between renders (module functions, or memoised). */
export function useStoredValue<T>(read: () => Promise<T>, store: (next: T) => Promise<unknown>) {
  const report = useReportFailure();
  const [value, setValue] = useState<T | undefined>(undefined); // undefined while loading
  const [order] = useState(() => new StoreOrder());

  // A read that fails leaves the value unknown, not as last read: what is shown (and written back
  // whole, as the preferences are) is never older than a change that could not be read.
  const load = useCallback(() => {
    order.read(read, setValue).catch((e: unknown) => {
      setValue(undefined);
      report(e);
    });
  }, [read, report, order]);
  const changedVisit = useChangedVisit();
  useEffect(load, [load, changedVisit]);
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
  return useStoredValue<T | null>(read, store);
}
