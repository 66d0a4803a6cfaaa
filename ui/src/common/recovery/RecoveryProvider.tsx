// Recovery in the main window. At start the old recovery files are cleaned and the last session's
// snapshot is read; when that session did not close cleanly (a crash, a kill) the window offers to
// restore it. A page the desktop window loaded again because its web process ended (its address says
// "reloaded") takes that snapshot back at once, without asking, and says that it was reloaded. Views
// keep their slot of the snapshot up to date with `useRecoverySlot` and take a restored value with
// `useRestore`, whenever they mount after the user accepted.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { JsonValue } from '@generated/bindings';
import { SESSION_RECOVERY_FILE } from '@generated/recovery-files';
import { backend, CommandFailure } from '../../client/commands';
import type { MessageKey } from '../../i18n/en';
import { useDateTime, useT } from '../../i18n/messages';
import './recovery.css';
import { rememberInAddress } from '../showView';
import { createRecoveryKeeper, restorableSnapshot, type RecoveryKeeper, type RecoverySnapshot } from './recoveryKeeper';

type RestoreHandler = (value: JsonValue) => void;

// What the offer calls each slot the views keep.
const SLOT_LABELS: Record<string, MessageKey> = {
  export: 'recovery.slot.export',
  editor: 'recovery.slot.editor',
  aiReview: 'recovery.slot.aiReview',
  manuscript: 'recovery.slot.manuscript',
};

interface RecoveryApi {
  keeper: RecoveryKeeper;
  /** Registers the handler of a slot; it gets the restored value once. Returns the removal. */
  onRestore(name: string, handler: RestoreHandler): () => void;
}

const RecoveryContext = createContext<RecoveryApi | null>(null);

// Read once as the page starts; the mark is taken out of its address, so that a later load of that
// address is an ordinary start.
function takeReloadMark(): boolean {
  const marked = new URLSearchParams(globalThis.location?.search ?? '').has('reloaded');
  if (marked) rememberInAddress({ reloaded: null });
  return marked;
}
const RELOADED = takeReloadMark();

// Hands slot `name`'s restored value to its handler, once both are there.
function deliverSlot(handlers: Map<string, RestoreHandler>, restored: Map<string, JsonValue>, name: string): void {
  const handler = handlers.get(name);
  if (!handler || !restored.has(name)) return;
  const value = restored.get(name)!;
  restored.delete(name);
  handler(value);
}

function isFileNotFound(e: unknown): boolean {
  return e instanceof CommandFailure && (e.failure as { type?: unknown } | null)?.type === 'FileNotFound';
}

export function RecoveryProvider({ children }: { children: ReactNode }) {
  const t = useT();
  const dateTime = useDateTime();
  const [offer, setOffer] = useState<RecoverySnapshot | null>(null);
  const reloaded = RELOADED;
  const [reloadNotice, setReloadNotice] = useState<'restored' | 'plain' | null>(null);
  const restored = useRef(new Map<string, JsonValue>());
  const handlers = useRef(new Map<string, RestoreHandler>());

  const keeper = useMemo(
    () =>
      createRecoveryKeeper({
        save: (snapshot) => backend.saveEmergencyData(SESSION_RECOVERY_FILE, snapshot as unknown as JsonValue).then(() => undefined),
        now: () => Date.now(),
        schedule: (run, ms) => {
          const timer = window.setTimeout(run, ms);
          return () => window.clearTimeout(timer);
        },
        onSaveFailed: (e) => console.warn('recovery snapshot not saved', e),
      }),
    [],
  );

  const restore = useCallback(
    (snapshot: RecoverySnapshot) => {
      for (const [name, value] of Object.entries(snapshot.slots)) restored.current.set(name, value);
      keeper.hold(false);
      for (const name of Object.keys(snapshot.slots)) deliverSlot(handlers.current, restored.current, name);
    },
    [keeper],
  );

  useEffect(() => {
    // The last session's snapshot stays as it is until the user has answered the offer.
    keeper.hold(true);
    backend.cleanupOldRecoveryFiles().catch((e: unknown) => console.warn('old recovery files not cleaned', e));
    backend
      .loadEmergencyData(SESSION_RECOVERY_FILE)
      .then((found) => {
        const restorable = restorableSnapshot(found);
        if (reloaded) {
          if (restorable) restore(restorable);
          else keeper.hold(false);
          setReloadNotice(restorable ? 'restored' : 'plain');
          return;
        }
        setOffer(restorable);
        if (!restorable) keeper.hold(false);
      })
      .catch((e: unknown) => {
        if (!isFileNotFound(e)) console.warn('recovery snapshot not read', e);
        keeper.hold(false);
        if (reloaded) setReloadNotice('plain');
      });
    const closing = () => void keeper.flush(true);
    window.addEventListener('pagehide', closing);
    return () => window.removeEventListener('pagehide', closing);
  }, [keeper, reloaded, restore]);

  const deliver = (name: string) => deliverSlot(handlers.current, restored.current, name);

  const onRestore = useCallback((name: string, handler: RestoreHandler) => {
    handlers.current.set(name, handler);
    deliver(name);
    return () => {
      if (handlers.current.get(name) === handler) handlers.current.delete(name);
    };
  }, []);

  const accept = () => {
    if (!offer) return;
    setOffer(null);
    restore(offer);
  };
  const discard = () => {
    setOffer(null);
    keeper.hold(false);
    // Written at once, so the next start does not offer the discarded session again.
    void keeper.flush(true);
  };

  const api = useMemo(() => ({ keeper, onRestore }), [keeper, onRestore]);
  return (
    <RecoveryContext.Provider value={api}>
      {reloadNotice && (
        <div role="status" className="recovery-reloaded">
          <p>{t(reloadNotice === 'restored' ? 'recovery.reloadedRestored' : 'recovery.reloaded')}</p>
          <button type="button" onClick={() => setReloadNotice(null)}>
            {t('recovery.reloadedDismiss')}
          </button>
        </div>
      )}
      {offer && (
        <div role="dialog" aria-labelledby="recovery-title" className="recovery-offer">
          <h2 id="recovery-title">{t('recovery.title')}</h2>
          <p>{t('recovery.body', { when: dateTime(new Date(offer.savedAt)) })}</p>
          <ul>
            {Object.keys(offer.slots).map((name) => (
              <li key={name}>{SLOT_LABELS[name] ? t(SLOT_LABELS[name]) : t('recovery.slot.other', { name })}</li>
            ))}
          </ul>
          <button type="button" className="primary" onClick={accept}>
            {t('recovery.restore')}
          </button>
          <button type="button" onClick={discard}>
            {t('recovery.discard')}
          </button>
        </div>
      )}
      {children}
    </RecoveryContext.Provider>
  );
}

function useRecoveryApi(): RecoveryApi {
  const api = useContext(RecoveryContext);
  if (!api) throw new Error('recovery used outside <RecoveryProvider>');
  return api;
}

/** Keeps slot `name` of the snapshot equal to `value` (undefined removes it) while it changes. */
export function useRecoverySlot(name: string, value: JsonValue | undefined): void {
  const { keeper } = useRecoveryApi();
  const text = value === undefined ? undefined : JSON.stringify(value);
  useEffect(() => {
    keeper.put(name, text === undefined ? undefined : (JSON.parse(text) as JsonValue));
  }, [keeper, name, text]);
}

/** Calls `apply` with slot `name`'s restored value, once, if the user restores the last session. */
export function useRestore(name: string, apply: RestoreHandler): void {
  const { onRestore } = useRecoveryApi();
  const latest = useRef(apply);
  latest.current = apply;
  useEffect(() => onRestore(name, (value) => latest.current(value)), [name, onRestore]);
}
