// Media times as editors read them, in one place for every view. A position or a span of the media
// is timecode, HH:MM:SS:FF at the file's frame rate (frames counted at the nominal whole rate, as
// non-drop timecode does: 29.97 counts 30 a second), or, where the user chose seconds,
// HH:MM:SS.mmm. A length (a pause, a cut, a range) is written the same, hours included, so that
// 38 seconds never reads as 38 minutes. A file without a picture counts at the rate a timeline
// export gives it. Durations in lists of files stay m:ss.
export type TimeFormat = 'timecode' | 'seconds';

export const TIME_FORMAT_SETTING = 'ui.time_format';
export const FALLBACK_FRAME_RATE = 30;

export interface MediaClock {
  format: TimeFormat;
  fps: number; // the file's frame rate; FALLBACK_FRAME_RATE without a picture
}

export const defaultClock: MediaClock = { format: 'timecode', fps: FALLBACK_FRAME_RATE };

export const timeFormatOf = (stored: unknown): TimeFormat => (stored === 'seconds' ? 'seconds' : 'timecode');

// The probe's frame rate ("25.000", "29.970"); anything else counts at the fallback.
export function frameRateOf(text: string | undefined | null): number {
  const fps = Number(text);
  return Number.isFinite(fps) && fps >= 1 && fps <= 1000 ? fps : FALLBACK_FRAME_RATE;
}

const two = (n: number): string => String(n).padStart(2, '0');
const safe = (seconds: number): number => (Number.isFinite(seconds) && seconds > 0 ? seconds : 0);

// `seconds` (a position or a length) as HH:MM:SS:FF, or HH:MM:SS.mmm.
export function formatTime(seconds: number, clock: MediaClock): string {
  const s = safe(seconds);
  let whole: number;
  let tail: string;
  if (clock.format === 'seconds') {
    const ms = Math.round(s * 1000);
    whole = Math.floor(ms / 1000);
    tail = `.${String(ms % 1000).padStart(3, '0')}`;
  } else {
    const nominal = Math.round(clock.fps);
    // The frame holding this instant; a hair of tolerance so 1.2 s at 25 fps is frame 30, not 29.
    const frames = Math.floor(s * clock.fps + 1e-6);
    whole = Math.floor(frames / nominal);
    tail = `:${two(frames % nominal)}`;
  }
  return `${two(Math.floor(whole / 3600))}:${two(Math.floor((whole % 3600) / 60))}:${two(whole % 60)}${tail}`;
}

// A time the user typed, in seconds of the media: HH:MM:SS:FF at the clock's rate (the frames
// counted as formatTime writes them, so what it wrote reads back to the same frame), [HH:]MM:SS
// with or without a fraction, or plain seconds ("12.5"). Null when it is none of these.
export function parseTime(text: string, clock: MediaClock): number | null {
  const parts = text.trim().split(':');
  const last = parts.length - 1;
  const numbers = parts.map((p, i) => (/^\d+$/.test(p) || (i === last && /^\d*\.\d+$|^\d+\.$/.test(p)) ? Number(p) : Number.NaN));
  if (numbers.some((n) => !Number.isFinite(n))) return null;
  // Minutes and seconds past the first field stay below 60.
  if (numbers.slice(1, 3).some((n) => n >= 60)) return null;
  if (parts.length === 4) {
    const nominal = Math.round(clock.fps);
    const [h, m, sec, frames] = numbers as [number, number, number, number];
    if (frames >= nominal || parts[3]!.includes('.')) return null;
    return ((h * 3600 + m * 60 + sec) * nominal + frames) / clock.fps;
  }
  if (parts.length > 3) return null;
  return numbers.reduce((total, n) => total * 60 + n, 0);
}

export const formatSpan = (startSeconds: number, endSeconds: number, clock: MediaClock): string =>
  `${formatTime(startSeconds, clock)} – ${formatTime(endSeconds, clock)}`;

// A duration in a list of files: m:ss, h:mm:ss past an hour, with tenths where asked.
export function formatSeconds(seconds: number, decimals = 0): string {
  const scale = 10 ** decimals;
  const total = Math.round(safe(seconds) * scale) / scale;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const sec = decimals > 0 ? s.toFixed(decimals).padStart(decimals + 3, '0') : String(Math.floor(s)).padStart(2, '0');
  if (decimals > 0 && h === 0 && m === 0) return `${s.toFixed(decimals)} s`;
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
}

// A time found in the picture (a shot's end) as the interface shows it: never past the end of the
// media, whose length is the one the index stored. The scenes run to the end of the last frame read,
// which can lie a frame beyond it.
export const withinMedia = (ms: number, durationMs: number | null): number => (durationMs !== null && durationMs > 0 ? Math.min(ms, durationMs) : ms);
