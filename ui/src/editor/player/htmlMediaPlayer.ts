// The player over an HTML media element of the page. The file comes through the program's asset
// protocol (`fileUrl` turns a local path into its address), which serves byte ranges, so seeking
// works in long files; an audio-only file plays in the same element.
import { clampRate, clampVolume, Listeners, type MediaPlayer, type PlayerSnapshot } from './mediaPlayer';

export class HtmlMediaPlayer implements MediaPlayer {
  private readonly listeners = new Listeners<PlayerSnapshot>();
  private readonly events = ['timeupdate', 'durationchange', 'play', 'pause', 'ratechange', 'volumechange', 'loadedmetadata', 'seeked', 'ended'];
  private frame = 0;

  constructor(
    private readonly element: HTMLMediaElement,
    private readonly fileUrl: (path: string) => string,
  ) {
    for (const e of this.events) element.addEventListener(e, this.changed);
    element.addEventListener('play', this.tick);
  }

  private readonly changed = (): void => this.listeners.emit(this.snapshot());

  // timeupdate fires only a few times a second; while playing, the position is reported every frame
  // so the transcript's highlight and play-the-edit follow closely.
  private readonly tick = (): void => {
    cancelAnimationFrame(this.frame);
    const step = (): void => {
      if (this.element.paused) return;
      this.changed();
      this.frame = requestAnimationFrame(step);
    };
    this.frame = requestAnimationFrame(step);
  };

  async load(path: string): Promise<void> {
    this.element.src = this.fileUrl(path);
    this.element.load();
  }

  async play(): Promise<void> {
    await this.element.play();
  }

  async pause(): Promise<void> {
    this.element.pause();
  }

  async seek(seconds: number): Promise<void> {
    this.element.currentTime = Math.max(0, seconds);
    this.changed();
  }

  async setRate(rate: number): Promise<void> {
    this.element.playbackRate = clampRate(rate);
  }

  async setVolume(volume: number): Promise<void> {
    this.element.volume = clampVolume(volume);
  }

  snapshot(): PlayerSnapshot {
    const e = this.element;
    return {
      currentTime: e.currentTime,
      duration: Number.isFinite(e.duration) ? e.duration : 0,
      playing: !e.paused && !e.ended,
      rate: e.playbackRate,
      volume: e.volume,
      ready: e.readyState >= 1,
    };
  }

  subscribe(listener: (snapshot: PlayerSnapshot) => void): () => void {
    return this.listeners.add(listener);
  }

  async destroy(): Promise<void> {
    cancelAnimationFrame(this.frame);
    for (const e of this.events) this.element.removeEventListener(e, this.changed);
    this.element.removeEventListener('play', this.tick);
    this.element.removeAttribute('src');
    this.element.load();
  }
}
