import { describe, expect, it } from 'vitest';
import type { AvPlayerState } from '@generated/bindings';
import { EmbeddedPlayer, type EmbeddedPlayerCommands } from './embeddedPlayer';

// The engine's order when it opens a file, as the real one shows it on a busy machine: the length
// is known (reads 2 on) before the file is started (reads 4 on), and until then a seek is refused
// with the engine's error.
function startingEngine() {
  let reads = 0;
  let position = 0;
  const log: string[] = [];
  const started = () => reads >= 4;
  const commands: EmbeddedPlayerCommands = {
    init: async () => null,
    load: async () => null,
    setPlaying: async () => null,
    seek: async (seconds) => {
      if (!started()) {
        log.push(`refused ${seconds}`);
        throw new Error('Video player operation failed: libmpv error -12');
      }
      log.push(`seek ${seconds}`);
      position = seconds;
      return null;
    },
    setVolume: async () => null,
    setRate: async () => null,
    place: async () => null,
    state: async (): Promise<AvPlayerState> => {
      reads += 1;
      const known = reads >= 2;
      return {
        isReadyToPlay: false,
        durationSeconds: known ? 10.7 : 0,
        currentTimeSeconds: position,
        isPlaying: false,
        volume: 0.75,
        playbackRate: 1,
        naturalWidth: 0,
        naturalHeight: 0,
      };
    },
    destroy: async () => null,
  };
  return { commands, log, started };
}

describe('the embedded player opening a file', () => {
  it('is handed out only once the engine takes a seek, so the first seek asked for lands', async () => {
    const engine = startingEngine();
    const player = await EmbeddedPlayer.create(engine.commands);
    await player.load('/media/talk.mp4');
    expect(engine.started()).toBe(true);
    expect(engine.log.at(-1)).toBe('seek 0');
    await player.seek(7.43);
    expect(player.snapshot().currentTime).toBe(7.43);
  });
});

describe('the embedded player seeking', () => {
  // An engine past its start whose answers to seeks and state reads wait until the test lets them go.
  async function heldEngine() {
    const engine = startingEngine();
    const player = await EmbeddedPlayer.create(engine.commands);
    await player.load('/media/talk.mp4');
    let position = 0;
    const held: { seconds: number; answer: (taken: boolean) => void }[] = [];
    engine.commands.seek = (seconds) =>
      new Promise((resolve, reject) =>
        held.push({
          seconds,
          answer: (taken) => {
            if (!taken) return reject(new Error('Video player operation failed: libmpv error -12'));
            position = seconds;
            resolve(null);
          },
        }),
      );
    let reads = 0;
    const state = engine.commands.state;
    engine.commands.state = async () => {
      reads += 1;
      return { ...(await state()), currentTimeSeconds: position };
    };
    const seen: number[] = [];
    player.subscribe((s) => seen.push(s.currentTime));
    const settled = () => new Promise((r) => setTimeout(r, 0));
    return { player, held, seen, settled, reads: () => reads, at: (seconds: number) => (position = seconds) };
  }

  it('moves the play head at once, before the engine answers, and ends where the engine says it is', async () => {
    const { player, held, seen, settled, reads } = await heldEngine();
    const seeking = player.seek(7.43);
    expect(seen).toEqual([7.43]);
    expect(player.snapshot().currentTime).toBe(7.43);
    const before = reads();
    held[0]!.answer(true);
    await seeking;
    expect(reads()).toBe(before + 1);
    expect(player.snapshot().currentTime).toBe(7.43);
    // Past the end, the play head stops at the end the engine reported.
    void player.seek(99);
    await settled();
    expect(seen.at(-1)).toBe(10.7);
  });

  it('goes back to where the engine stands when it refuses the seek', async () => {
    const { player, held, seen, reads } = await heldEngine();
    const seeking = player.seek(7.43);
    const before = reads();
    held[0]!.answer(false);
    await expect(seeking).rejects.toThrow('libmpv error -12');
    expect(seen).toEqual([7.43, 0, 0]);
    expect(reads()).toBe(before + 1);
    expect(player.snapshot().currentTime).toBe(0);
  });

  it('keeps a later seek shown while an earlier one is refused, and takes no state read made during a seek', async () => {
    const { player, held, seen, at } = await heldEngine();
    const first = player.seek(3);
    const second = player.seek(5);
    held[0]!.answer(false);
    await expect(first).rejects.toThrow();
    // The engine still stands where it was; the read after the refusal says so, but the second seek
    // is under way and its read will tell.
    expect(player.snapshot().currentTime).toBe(5);
    at(5);
    held[1]!.answer(true);
    await second;
    expect(player.snapshot().currentTime).toBe(5);
    expect(seen).toEqual([3, 5, 5]);
  });
});
