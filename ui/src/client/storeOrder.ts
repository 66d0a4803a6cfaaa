// The order of a view's reads and writes of one stored value. The back end answers commands as they
// finish, not as they were sent, so two writes sent close together may be stored the other way
// round, and a read asked before a write ended may answer with what the write replaced. Writes here
// run one after another, in the order asked; a read that a write began after is asked again once
// the writes have ended, so what it hands on is what they left stored (written, or kept when refused).
export class StoreOrder {
  private writes = 0;
  private last: Promise<unknown> = Promise.resolve();

  /** Reads, and hands `take` an answer that no write overtook. */
  async read<T>(read: () => Promise<T>, take: (value: T) => void): Promise<void> {
    for (;;) {
      const seen = this.writes;
      const value = await read();
      if (seen === this.writes) return take(value);
      await this.last;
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
