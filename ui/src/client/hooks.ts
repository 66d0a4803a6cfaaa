// React's side of the client: events and the connection state as hooks. A view listens with
// `useEvent("task-execution-updated", (payload) => ...)`; the listener goes when the view unmounts.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import type { EventName } from '@generated/bindings';
import { bridge } from './bridge';
import { onTaskQueued } from './commands';
import { subscribe, type EventHandler } from './events';

export function useEvent<N extends EventName>(name: N, handler: EventHandler<N>): void {
  // The latest handler is called, so a view may pass a fresh closure on every render.
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => subscribe(name, (payload) => latest.current(payload)), [name]);
}

/** Calls `handler` with the id of each task this page queues (any `enqueue…` command). */
export function useTaskQueued(handler: (taskId: string) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => onTaskQueued((id) => latest.current(id)), []);
}

const connectionStore = {
  subscribe: (changed: () => void) => bridge().onConnection(changed),
  snapshot: () => bridge().connected(),
};

/** False while the page's connection to the back end is down (headless front end only). */
export function useConnected(): boolean {
  return useSyncExternalStore(connectionStore.subscribe, connectionStore.snapshot);
}

/** Runs `refresh` each time a dropped connection comes back: events sent meanwhile were missed. */
export function useOnReconnect(refresh: () => void): void {
  const latest = useRef(refresh);
  latest.current = refresh;
  useEffect(
    () =>
      bridge().onConnection((up) => {
        if (up) latest.current();
      }),
    [],
  );
}
