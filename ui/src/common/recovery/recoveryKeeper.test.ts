import { describe, expect, it } from 'vitest';
import { createRecoveryKeeper, restorableSnapshot, type RecoverySnapshot } from './recoveryKeeper';

// A clock and a timer queue the test advances by hand.
function harness(failFirst = 0) {
  let now = 1000;
  let timers: { at: number; run: () => void }[] = [];
  const saved: RecoverySnapshot[] = [];
  let failures = failFirst;
  let release: (() => void) | null = null;
  const holdSaves = { on: false };
  const keeper = createRecoveryKeeper({
    now: () => now,
    schedule: (run, ms) => {
      const timer = { at: now + ms, run };
      timers.push(timer);
      return () => (timers = timers.filter((t) => t !== timer));
    },
    save: async (s) => {
      if (holdSaves.on) await new Promise<void>((r) => (release = r));
      if (failures-- > 0) throw new Error('disk full');
      saved.push(s);
    },
    intervalMs: 2000,
  });
  const advance = async (ms: number) => {
    now += ms;
    for (const t of timers.filter((t) => t.at <= now)) {
      timers = timers.filter((x) => x !== t);
      t.run();
    }
    for (let i = 0; i < 10; i++) await Promise.resolve();
  };
  return { keeper, saved, advance, holdSaves, release: () => release?.() };
}

describe('createRecoveryKeeper', () => {
  it('saves the first change at once and later ones at most once per interval, with the latest values', async () => {
    const h = harness();
    h.keeper.put('editor', { mediaFilePath: '/w/a.mp4', playheadSeconds: 1 });
    await h.advance(0);
    expect(h.saved).toHaveLength(1);
    h.keeper.put('editor', { mediaFilePath: '/w/a.mp4', playheadSeconds: 2 });
    h.keeper.put('editor', { mediaFilePath: '/w/a.mp4', playheadSeconds: 3 });
    await h.advance(1999);
    expect(h.saved).toHaveLength(1);
    await h.advance(1);
    expect(h.saved).toHaveLength(2);
    expect(h.saved[1]!.slots).toEqual({ editor: { mediaFilePath: '/w/a.mp4', playheadSeconds: 3 } });
    expect(h.saved[1]!.closedCleanly).toBe(false);
  });

  it('writes nothing for a value that did not change, and drops a removed slot', async () => {
    const h = harness();
    h.keeper.put('manuscript', 'Hello');
    await h.advance(0);
    h.keeper.put('manuscript', 'Hello');
    await h.advance(5000);
    expect(h.saved).toHaveLength(1);
    h.keeper.put('manuscript', undefined);
    await h.advance(5000);
    expect(h.saved.at(-1)!.slots).toEqual({});
  });

  it('tries a failed save again an interval later', async () => {
    const h = harness(1);
    h.keeper.put('aiReview', { taskId: '7' });
    await h.advance(0);
    expect(h.saved).toHaveLength(0);
    await h.advance(2000);
    expect(h.saved.map((s) => s.slots)).toEqual([{ aiReview: { taskId: '7' } }]);
  });

  it('flushes at once, after a save already on its way, and can mark the session closed', async () => {
    const h = harness();
    h.holdSaves.on = true;
    h.keeper.put('editor', { playheadSeconds: 1 });
    await h.advance(0);
    h.keeper.put('editor', { playheadSeconds: 2 });
    const flushed = h.keeper.flush(true);
    h.holdSaves.on = false;
    h.release();
    await flushed;
    expect(h.saved.map((s) => [s.slots.editor, s.closedCleanly])).toEqual([
      [{ playheadSeconds: 1 }, false],
      [{ playheadSeconds: 2 }, true],
    ]);
  });
});

it('writes nothing while held, and the changes made meanwhile on release', async () => {
  const h = harness();
  h.keeper.hold(true);
  h.keeper.put('editor', { playheadSeconds: 1 });
  await h.advance(5000);
  await h.keeper.flush(true);
  expect(h.saved).toHaveLength(0);
  h.keeper.hold(false);
  await h.advance(0);
  expect(h.saved.map((s) => [s.slots, s.closedCleanly])).toEqual([[{ editor: { playheadSeconds: 1 } }, true]]);
});

describe('restorableSnapshot', () => {
  const snapshot = { version: 1, savedAt: 5, closedCleanly: false, slots: { editor: { playheadSeconds: 4 } } };
  it.each([
    [snapshot, true],
    [{ ...snapshot, closedCleanly: true }, false],
    [{ ...snapshot, slots: {} }, false],
    [{ ...snapshot, version: 2 }, false],
    [null, false],
    ['crash', false],
  ])('%j → %s', (found, offered) => expect(restorableSnapshot(found) !== null).toBe(offered));
});
