// One configuration value of the back end's store, read when the page opens (and after a reconnect)
// and written through the store on each change, so it takes effect for the next work that reads it.
// The view shows what was written only once the write succeeded.
import { useCallback, useEffect, useState } from 'react';
import type { JsonValue } from '@generated/bindings';
import { useReportFailure } from './failures';
import { backend } from '../client/commands';
import { useOnReconnect } from '../client/hooks';

export function useConfigValue<T>(key: string) {
  const report = useReportFailure();
  const [value, setValue] = useState<T | null | undefined>(undefined); // undefined while loading

  const load = useCallback(() => {
    backend
      .getConfigValue(key)
      .then((v) => setValue((v ?? null) as T | null))
      .catch(report);
  }, [key, report]);
  useEffect(load, [load]);
  useOnReconnect(load);

  const write = useCallback(
    async (next: T) => {
      try {
        await backend.setConfigValue(key, next as JsonValue);
        setValue(next);
        return true;
      } catch (e) {
        report(e);
        return false;
      }
    },
    [key, report],
  );
  return { value, write, reload: load };
}
