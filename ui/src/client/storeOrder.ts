// The order of the reads and writes of one stored value. The back end answers commands as they
// finish, not as they were sent, so two writes sent close together may be stored the other way
// round, and a read asked before a write ended may answer with what the write replaced. Writes here
// run one after another, in the order asked; a read waits for the writes asked before it, and one
// that a write began after is asked again once the writes have ended, so what it hands on is what
// they left stored (written, or kept when refused).
//
// A value has one order in the page (`storeOrderOf`), whoever reads or writes it: a view made anew
// while its former self's write is still under way (the settings left and shown again, the window's
// part drawn again for the workspace that has just been read) must not show what that write replaces,
// since the one that made the write is gone and never shows its outcome.
export class StoreOrder {
  private writes = 0;
  private last: Promise<unknown> = Promise.resolve();

  /** Reads once the writes asked before have ended, and hands `take` an answer that no write overtook. */
  async read<T>(read: () => Promise<T>, take: (value: T) => void): Promise<void> {
    for (;;) {
      await this.last;
      const seen = this.writes;
      const value = await read();
      if (seen === this.writes) return take(value);
    }
  }

  /** Runs `write` once the writes asked before it have ended (stored or refused). */
  write<T>(write: () => Promise<T>): Promise<T> {
    this.writes += 1;
    const run = this.last.then(write, write);
    const ended = (): void => {
      this.writes += 1;
    };
    this.last = run.then(ended, ended);
    return run;
  }
}

const orders = new Map<string, StoreOrder>();

/** The name of the configuration value stored under `key`, among the stored values' names below. */
export const configValueName = (key: string) => `config:${key}`;

/** The page's one order of the stored value called `name` ("preferences", configValueName(key)). */
export function storeOrderOf(name: string): StoreOrder {
  let order = orders.get(name);
  if (!order) orders.set(name, (order = new StoreOrder()));
  return order;
}
