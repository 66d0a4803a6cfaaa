import { describe, expect, it } from 'vitest';
import { StoreOrder } from './storeOrder';

const tick = () => new Promise((r) => setTimeout(r, 0));

// A stored value behind commands that answer when told to, in any order, as the back end's do.
function slowStore(initial: string) {
  let stored = initial;
  const waiting: (() => void)[] = [];
  const later = <T>(work: () => T): Promise<T> => new Promise((resolve) => waiting.push(() => resolve(work())));
  return {
    stored: () => stored,
    // A read sees the value when the store runs it; its answer may arrive much later.
    get: () => {
      const seen = stored;
      return later(() => seen);
    },
    set: (value: string) => later(() => void (stored = value)),
    // Answers the oldest command still waiting (or the newest with `newestFirst`).
    answer: async (newestFirst = false) => {
      await tick();
      (newestFirst ? waiting.pop() : waiting.shift())?.();
      await tick();
    },
    waiting: () => waiting.length,
  };
}

describe('the order of a stored value', () => {
  it('stores two writes asked close together in the order asked, whichever the store would answer first', async () => {
    const store = slowStore('en');
    const order = new StoreOrder();
    const first = order.write(() => store.set('zh'));
    const second = order.write(() => store.set('en'));
    await tick();
    expect(store.waiting()).toBe(1); // the second is not sent before the first has ended
    await store.answer(true);
    await first;
    await store.answer(true);
    await second;
    expect(store.stored()).toBe('en');
  });

  it('asks a read that a write overtook again, so it shows what the write left stored, written or refused', async () => {
    for (const refused of [false, true]) {
      const store = slowStore('en');
      const order = new StoreOrder();
      const shown: string[] = [];
      const read = order.read(store.get, (v) => void shown.push(v)); // the store reads "en" now
      const written = order.write(() => (refused ? Promise.reject(new Error('refused')) : store.set('zh'))).catch(() => undefined);
      await store.answer(true);
      await written;
      await store.answer(); // the old "en" arrives after the write
      await store.answer(); // the read asked again
      await read;
      expect(shown).toEqual([refused ? 'en' : 'zh']);
    }
  });

  it('sends a read asked while a write is under way only once it has ended, so a view made anew shows what its former self wrote', async () => {
    const store = slowStore('en');
    const order = new StoreOrder();
    const written = order.write(() => store.set('zh')); // the view that asked it goes away
    const shown: string[] = [];
    const read = order.read(store.get, (v) => void shown.push(v)); // the view made anew
    await tick();
    expect(store.waiting()).toBe(1);
    await store.answer(true);
    await written;
    await store.answer(true);
    await read;
    expect(shown).toEqual(['zh']);
  });
});
