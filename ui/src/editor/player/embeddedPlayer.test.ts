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
