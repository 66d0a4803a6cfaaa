// "Play the edit": while it is on and the player plays, the play head jumps over every deleted span
// of the cut. Each frame looks a little ahead (about two frames of media time at the current rate)
// and jumps from just before a span, so none of its sound is heard.
import { skipTarget, type TimeSpan } from '../model/cutPlan';
import type { MediaPlayer } from './mediaPlayer';

const LOOK_AHEAD_MS = 35;

export class EditPlayback {
  private spans: readonly TimeSpan[] = [];
  private frame = 0;
  private seeking = false;
  enabled = false;

  constructor(private readonly player: MediaPlayer) {
    this.frame = requestAnimationFrame(this.tick);
  }

  setSpans(spans: readonly TimeSpan[]): void {
    this.spans = spans;
  }

  private readonly tick = (): void => {
    this.frame = requestAnimationFrame(this.tick);
    if (!this.enabled || this.seeking) return;
    const now = this.player.snapshot();
    if (!now.playing) return;
    const target = skipTarget(this.spans, now.currentTime * 1000, LOOK_AHEAD_MS * now.rate);
    if (target === null) return;
    this.seeking = true;
    void this.player.seek(target / 1000).finally(() => {
      this.seeking = false;
    });
  };

  dispose(): void {
    cancelAnimationFrame(this.frame);
  }
}
