import { describe, expect, it } from 'vitest';
import { formatSeconds, formatTime, frameRateOf, type MediaClock } from './timecode';

const at = (fps: number, format: MediaClock['format'] = 'timecode'): MediaClock => ({ format, fps });

describe('media times', () => {
  it.each([
    [0, 0, '0:00'],
    [65.4, 0, '1:05'],
    [3725, 0, '1:02:05'],
    [1.25, 1, '1.3 s'],
    [75.25, 1, '1:15.3'],
    [Number.NaN, 0, '0:00'],
  ])('%d s with %d decimals is %s', (s, d, text) => expect(formatSeconds(s, d)).toBe(text));

  it.each([
    [0, at(25), false, '00:00:00:00'],
    [1.2, at(25), false, '00:00:01:05'], // 30 frames, not 29 from 1.2 * 25 = 29.999…
    [44.52, at(25), false, '00:00:44:13'],
    [3725.5, at(30), false, '01:02:05:15'],
    [(1 / 29.97) * 45, at(29.97), false, '00:00:01:15'], // frame 45 counted at the nominal 30
    [59.999, at(24), false, '00:00:59:23'],
    [-3, at(25), false, '00:00:00:00'],
    [1.5, at(25), true, '00:01:12'],
    [3725.5, at(30), true, '01:02:05:15'],
    [44.5204, at(25, 'seconds'), false, '00:00:44.520'],
    [1.5, at(25, 'seconds'), true, '00:01.500'],
  ] as [number, MediaClock, boolean, string][])('%d s at %j (length %s) is %s', (s, clock, length, text) => expect(formatTime(s, clock, length)).toBe(text));

  it.each([
    ['25.000', 25],
    ['29.970', 29.97],
    [undefined, 30],
    ['', 30],
    ['0', 30],
    ['n/a', 30],
  ] as [string | undefined, number][])('the probe rate %s counts %d frames a second', (text, fps) => expect(frameRateOf(text)).toBe(fps));
});
