// The player over the desktop window's embedded player: the engine renders into a native area that
// the back end lays over the window, so the page keeps an empty box where the video goes and this
// player keeps that area on the box (as fractions of the window's inner size) whenever the box
// moves or the window changes size. The native area is above everything the page draws: while the
// page lays anything over the box (overlap.ts), the area is hidden, and it comes back once nothing
// does.
//
// The engine's state is read with a state command: after every change and, while playing, several
// times a second; between two readings the position runs on with the clock at the playback rate,
// so the transcript follows smoothly. A file is opened paused, and the engine refuses a seek until
// it has started the file, which can be a while after the state first reports a duration (longest
// on a busy machine): loading ends only once a seek to the start, where the file opened, is taken,
// so that the first seek the user asks for is not refused.
import type { AvPlayerState, VideoMarginRatio } from '@generated/bindings';
import { clampRate, clampVolume, Listeners, type MediaPlayer, type PlayerSnapshot } from './mediaPlayer';
import { concernsOverlay, overlaid, visibleRect } from './overlap';

// The player commands for one window.
export interface EmbeddedPlayerCommands {
  init(): Promise<unknown>;
  load(path: string): Promise<unknown>;
  setPlaying(playing: boolean): Promise<unknown>;
  seek(seconds: number): Promise<unknown>;
  setVolume(volume: number): Promise<unknown>;
  setRate(rate: number): Promise<unknown>;
  place(margins: VideoMarginRatio): Promise<unknown>;
  state(): Promise<AvPlayerState>;
  destroy(): Promise<unknown>;
}

const POLL_PLAYING_MS = 100;
const OPEN_POLL_MS = 50;
const OPEN_LIMIT_MS = 15000;
/** Margins that leave no video area: the back end hides the area. */
export const HIDDEN_MARGINS: VideoMarginRatio = { left: 0, right: 1, top: 0, bottom: 1 };
// What changes what lies over the box without a change of the document: the pointer and the keys (a
// tooltip shown on hover or focus), an animation's end, a scroll, a popover's toggle.
const OVERLAP_EVENTS = ['pointerover', 'pointerout', 'focusin', 'focusout', 'transitionend', 'animationend', 'scroll', 'toggle'] as const;

export function marginsOf(box: DOMRect, width: number, height: number): VideoMarginRatio {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const clamp = (v: number): number => Math.max(0, Math.min(1, v));
  return { left: clamp(box.left / w), right: clamp((w - box.right) / w), top: clamp(box.top / h), bottom: clamp((h - box.bottom) / h) };
}

export class EmbeddedPlayer implements MediaPlayer {
  private readonly listeners = new Listeners<PlayerSnapshot>();
  private last: PlayerSnapshot = { currentTime: 0, duration: 0, playing: false, rate: 1, volume: 0.75, ready: false };
  private readAt = performance.now();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stopFollowing: (() => void) | null = null;
  private seeks = 0; // seeks asked for
  private moving = 0; // seeks the engine has not answered yet
  private destroyed = false;

  private constructor(private readonly commands: EmbeddedPlayerCommands) {}

  static async create(commands: EmbeddedPlayerCommands): Promise<EmbeddedPlayer> {
    await commands.init();
    return new EmbeddedPlayer(commands);
  }

  // Keeps the video area on `box` until destroyed, hidden while the page lays anything over it (or
  // the box is out of sight). The area is placed again once in the frame after anything that can
  // move the box or lay something over it, and sent only when it differs.
  follow(box: HTMLElement): void {
    this.stopFollowing?.();
    let sent = '';
    let frame: number | null = null;
    const place = (): void => {
      frame = null;
      const bounds = box.getBoundingClientRect();
      const rect = visibleRect(bounds, window.innerWidth, window.innerHeight);
      const margins = rect && !overlaid(box, rect) ? marginsOf(bounds, window.innerWidth, window.innerHeight) : HIDDEN_MARGINS;
      // The same fractions of another window size are another area.
      const text = JSON.stringify([margins, window.innerWidth, window.innerHeight]);
      if (text === sent) return;
      sent = text;
      void this.commands.place(margins);
    };
    // Once a frame at most, however much changes in it.
    const schedule = (): void => {
      if (frame === null) frame = requestAnimationFrame(place);
    };
    const resized = new ResizeObserver(schedule);
    resized.observe(box);
    const changed = new MutationObserver((changes) => {
      if (changes.some((c) => concernsOverlay(c, box))) schedule();
    });
    changed.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    window.addEventListener('resize', schedule);
    for (const e of OVERLAP_EVENTS) document.addEventListener(e, schedule, true);
    this.stopFollowing = () => {
      resized.disconnect();
      changed.disconnect();
      window.removeEventListener('resize', schedule);
      for (const e of OVERLAP_EVENTS) document.removeEventListener(e, schedule, true);
      if (frame !== null) cancelAnimationFrame(frame);
    };
    place();
  }

  private async read(): Promise<void> {
    const asked = this.seeks;
    const s = await this.commands.state();
    // A state read while a seek was under way may tell where the engine stood before it: the read
    // that follows the seek says where it is.
    if (asked !== this.seeks || this.moving > 0) return;
    this.last = {
      currentTime: s.currentTimeSeconds,
      duration: s.durationSeconds,
      playing: s.isPlaying,
      rate: s.playbackRate,
      volume: s.volume,
      ready: s.isReadyToPlay || s.durationSeconds > 0,
    };
    this.readAt = performance.now();
    this.listeners.emit(this.snapshot());
    this.schedule();
  }

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.destroyed || !this.last.playing) return;
    this.timer = setTimeout(() => void this.read(), POLL_PLAYING_MS);
  }

  async load(path: string): Promise<void> {
    await this.commands.load(path);
    const started = performance.now();
    while (!this.destroyed && performance.now() - started < OPEN_LIMIT_MS) {
      await new Promise((r) => setTimeout(r, OPEN_POLL_MS));
      if (this.destroyed) return;
      await this.read();
      if (!this.last.ready) continue;
      const taken = await this.commands.seek(0).then(
        () => true,
        () => false,
      );
      if (taken) return;
    }
  }

  async play(): Promise<void> {
    await this.commands.setPlaying(true);
    await this.read();
  }

  async pause(): Promise<void> {
    await this.commands.setPlaying(false);
    await this.read();
  }

  // The play head moves to the asked time at once, as a media element's does, rather than a round
  // trip to the engine later. The engine's answer decides: taken, the state read brings where it
  // really is; refused, the play head goes back to where it stood (unless a later seek has moved it
  // since) and the state is read all the same.
  async seek(seconds: number): Promise<void> {
    const at = Math.max(0, seconds);
    const before = { last: this.last, readAt: this.readAt };
    const seek = ++this.seeks;
    this.moving += 1;
    const end = this.last.duration;
    this.last = { ...this.last, currentTime: end > 0 ? Math.min(at, end) : at };
    this.readAt = performance.now();
    this.listeners.emit(this.snapshot());
    try {
      await this.commands.seek(at);
    } catch (e) {
      this.moving -= 1;
      if (seek === this.seeks) {
        this.last = before.last;
        this.readAt = before.readAt;
        this.listeners.emit(this.snapshot());
      }
      await this.read().catch(() => undefined);
      throw e;
    }
    this.moving -= 1;
    await this.read();
  }

  async setRate(rate: number): Promise<void> {
    await this.commands.setRate(clampRate(rate));
    await this.read();
  }

  async setVolume(volume: number): Promise<void> {
    await this.commands.setVolume(clampVolume(volume));
    await this.read();
  }

  snapshot(): PlayerSnapshot {
    if (!this.last.playing) return this.last;
    const ran = ((performance.now() - this.readAt) / 1000) * this.last.rate;
    const at = this.last.currentTime + ran;
    return { ...this.last, currentTime: this.last.duration > 0 ? Math.min(at, this.last.duration) : at };
  }

  subscribe(listener: (snapshot: PlayerSnapshot) => void): () => void {
    return this.listeners.add(listener);
  }

  async destroy(): Promise<void> {
    this.destroyed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.stopFollowing?.();
    await this.commands.destroy();
  }
}
