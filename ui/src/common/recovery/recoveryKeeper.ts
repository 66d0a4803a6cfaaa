// The interface state worth restoring after a crash or a kill, kept in one recovery file while the user
// works. Views put named slots into it (the editor its open file and play head, the AI review its
// pending review, the correction dialog its typed manuscript); the keeper saves the whole snapshot at
// most once per interval, and at once when asked (the page going away). A save that fails is tried again
// an interval later; a save never starts while another is still on its way, so the file always holds
// one whole snapshot.
//
// A normal exit of the program removes the snapshot (the back end does it: the page cannot tell its
// window closing from a crash). A page that goes while the program runs on (a tab of the headless front
// end) writes it with `closedCleanly` set; a snapshot with no slots needs no restoring either.
import type { JsonValue } from '@generated/bindings';

export const SNAPSHOT_VERSION = 1;
export const SAVE_INTERVAL_MS = 2000;

export interface RecoverySnapshot {
  version: number;
  savedAt: number;
  closedCleanly: boolean;
  slots: { [name: string]: JsonValue };
}

export interface KeeperDeps {
  save(snapshot: RecoverySnapshot): Promise<void>;
  now(): number;
  /** Runs `run` after `ms`; returns the cancel. */
  schedule(run: () => void, ms: number): () => void;
  intervalMs?: number;
  onSaveFailed?(error: unknown): void;
}

export interface RecoveryKeeper {
  /** Sets a slot (undefined removes it); saving follows within the interval when the snapshot changed. */
  put(name: string, value: JsonValue | undefined): void;
  /** Saves now (waiting for a save already on its way), optionally marking the session as closed cleanly. */
  flush(closedCleanly?: boolean): Promise<void>;
  /** While held nothing is written (the last session's snapshot waits for the user's answer); the
   * changes meanwhile are saved on release. */
  hold(on: boolean): void;
  snapshot(): RecoverySnapshot;
}

export function createRecoveryKeeper(deps: KeeperDeps): RecoveryKeeper {
  const interval = deps.intervalMs ?? SAVE_INTERVAL_MS;
  const slots = new Map<string, string>(); // JSON text per slot, so equal values compare equal
  let closedCleanly = false;
  let dirty = false;
  let lastSaveAt = -Infinity;
  let cancelTimer: (() => void) | null = null;
  let held = false;
  let chain: Promise<void> = Promise.resolve(); // saves run one after the other

  const snapshot = (): RecoverySnapshot => ({
    version: SNAPSHOT_VERSION,
    savedAt: deps.now(),
    closedCleanly,
    slots: Object.fromEntries([...slots].map(([k, v]) => [k, JSON.parse(v) as JsonValue])),
  });

  const saveNow = (): Promise<void> => {
    cancelTimer?.();
    cancelTimer = null;
    chain = chain.then(async () => {
      if (held || !dirty) return;
      dirty = false;
      lastSaveAt = deps.now();
      try {
        await deps.save(snapshot());
      } catch (error) {
        dirty = true;
        deps.onSaveFailed?.(error);
      }
    });
    return chain;
  };

  const plan = () => {
    if (held || cancelTimer || !dirty) return;
    const wait = Math.max(0, lastSaveAt + interval - deps.now());
    cancelTimer = deps.schedule(() => {
      cancelTimer = null;
      void saveNow().then(plan);
    }, wait);
  };

  return {
    put(name, value) {
      const text = value === undefined ? undefined : JSON.stringify(value);
      if (slots.get(name) === text) return;
      if (text === undefined) slots.delete(name);
      else slots.set(name, text);
      closedCleanly = false;
      dirty = true;
      plan();
    },
    async flush(clean = false) {
      if (clean !== closedCleanly) {
        closedCleanly = clean;
        dirty = true;
      }
      await saveNow();
    },
    hold(on) {
      held = on;
      if (!on) plan();
    },
    snapshot,
  };
}

/** The snapshot found at start-up, when it holds something to offer: written by a session that did not
 * close cleanly, in this version, with at least one slot. */
export function restorableSnapshot(found: unknown): RecoverySnapshot | null {
  if (typeof found !== 'object' || found === null) return null;
  const s = found as Partial<RecoverySnapshot>;
  if (s.version !== SNAPSHOT_VERSION || s.closedCleanly !== false) return null;
  if (typeof s.slots !== 'object' || s.slots === null || Object.keys(s.slots).length === 0) return null;
  return s as RecoverySnapshot;
}
