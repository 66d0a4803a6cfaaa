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
  it('moves the play head once the engine takes the seek, before its state is read again', async () => {
    const engine = startingEngine();
    const player = await EmbeddedPlayer.create(engine.commands);
    await player.load('/media/talk.mp4');
    // From now on the state read does not answer: what the page shows comes from the seek's answer.
    engine.commands.state = () => new Promise<AvPlayerState>(() => {});
    const seen: number[] = [];
    player.subscribe((s) => seen.push(s.currentTime));
    void player.seek(7.43);
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toEqual([7.43]);
    // Past the end, the play head stops at the end the engine reported.
    void player.seek(99);
    await new Promise((r) => setTimeout(r, 0));
    expect(seen.at(-1)).toBe(10.7);
  });
});
