// One value the back end stores (a configuration value, the preferences), read when the view opens
// (again after a reconnect, and on every return to a kept view) and written on each change, so it
// takes effect for the next work that reads it. The view shows what was written only once the write
// succeeded; writes reach the store in the order made, and a read waits for the writes asked before
// it, also those of a view that has gone meanwhile (client/storeOrder.ts: one order per value, named
// by `name`).
import { useCallback, useEffect, useState } from 'react';
import type { JsonValue } from '@generated/bindings';
import { useReportFailure } from './failures';
import { backend } from '../client/commands';
import { useOnReconnect } from '../client/hooks';
import { configValueName, storeOrderOf } from '../client/storeOrder';
import { useVisit } from './viewProps';

// What the back end last answered for each value in this page (read or written through it), while no
// read of it has failed since: a view made later shows it at once, and its own read, which it always
// makes, replaces it when it has changed.
const confirmed = new Map<string, unknown>();

function readConfirmed<T>(name: string, read: () => Promise<T>, take: (value: T) => void): Promise<void> {
  return storeOrderOf(name)
    .read(read, (value) => {
      confirmed.set(name, value);
      take(value);
    })
    .catch((e: unknown) => {
      confirmed.delete(name);
      throw e;
    });
}

const readConfig = <T>(key: string) => backend.getConfigValue(key).then((v) => (v ?? null) as T | null);

/** `read` and `store` must keep their identity between renders (module functions, or memoised). */
export function useStoredValue<T>(name: string, read: () => Promise<T>, store: (next: T) => Promise<unknown>) {
  const report = useReportFailure();
  // undefined while loading
  const [value, setValue] = useState<T | undefined>(() => confirmed.get(name) as T | undefined);
  const order = storeOrderOf(name);

  // A read that fails leaves the value unknown, not as last read: what is shown (and written back
  // whole, as the preferences are) is never older than a change that could not be read.
  // An answer equal to what is shown leaves it as it is, so a form built on it keeps what is typed.
  const take = useCallback((next: T) => setValue((now) => (now !== undefined && JSON.stringify(now) === JSON.stringify(next) ? now : next)), []);
  const load = useCallback(() => {
    readConfirmed(name, read, take).catch((e: unknown) => {
      setValue(undefined);
      report(e);
    });
  }, [name, read, take, report]);
  // Read again on every return, not only after a change this page made or saw: the program's other
  // windows and other programs write these values too, and one small value is read in no time.
  const visit = useVisit();
  useEffect(load, [load, visit]);
  useOnReconnect(load);

  const write = useCallback(
    async (next: T) => {
      try {
        await order.write(() => store(next));
        confirmed.set(name, next);
        setValue(next);
        return true;
      } catch (e) {
        report(e);
        return false;
      }
    },
    [name, store, report, order],
  );
  return { value, write, reload: load };
}

/** One value of the back end's configuration store; null when nothing is stored under `key`. */
export function useConfigValue<T>(key: string) {
  const read = useCallback(() => readConfig<T>(key), [key]);
  const store = useCallback((next: T | null) => backend.setConfigValue(key, next as JsonValue), [key]);
  return useStoredValue<T | null>(configValueName(key), read, store);
}
