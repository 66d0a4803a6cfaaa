import { describe, expect, it } from 'vitest';
import { formatSeconds, formatTime, frameRateOf, parseTime, type MediaClock } from './timecode';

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
    [0, at(25), '00:00:00:00'],
    [1.2, at(25), '00:00:01:05'], // 30 frames, not 29 from 1.2 * 25 = 29.999…
    [44.52, at(25), '00:00:44:13'],
    [3725.5, at(30), '01:02:05:15'],
    [(1 / 29.97) * 45, at(29.97), '00:00:01:15'], // frame 45 counted at the nominal 30
    [59.999, at(24), '00:00:59:23'],
    [-3, at(25), '00:00:00:00'],
    [Number.NaN, at(25), '00:00:00:00'],
    [44.5204, at(25, 'seconds'), '00:00:44.520'],
    [3725.5, at(25, 'seconds'), '01:02:05.500'],
  ] as [number, MediaClock, string][])('the position %d s at %j is %s', (s, clock, text) => expect(formatTime(s, clock)).toBe(text));

  // Lengths (a cut, a pause chip, a review item) keep the hours, so no length reads as minutes.
  it.each([
    [38.24, at(25), '00:00:38:06'],
    [3.16, at(25), '00:00:03:04'],
    [0.6, at(30), '00:00:00:18'],
    [1.5, at(25), '00:00:01:12'],
    [3725.5, at(30), '01:02:05:15'],
    [38.24, at(25, 'seconds'), '00:00:38.240'],
    [0.8, at(25, 'seconds'), '00:00:00.800'],
  ] as [number, MediaClock, string][])('the length %d s at %j is %s', (s, clock, text) => expect(formatTime(s, clock)).toBe(text));

  it.each([
    ['00:00:38:06', at(25), 38.24],
    ['01:02:05:15', at(30), 3725.5],
    ['00:00:01:15', at(29.97), 45 / 29.97],
    ['00:00:44.520', at(25), 44.52],
    ['1:05', at(25), 65],
    ['90:00', at(25), 5400],
    ['12.5', at(25), 12.5],
    [' 7 ', at(25), 7],
    ['00:00:01:25', at(25), null], // frame 25 of a 25 fps second does not exist
    ['00:61:00', at(25), null],
    ['00:00:01:02:03', at(25), null],
    ['00:00:01:02.5', at(25), null],
    ['-3', at(25), null],
    ['1,5', at(25), null],
    ['', at(25), null],
    ['12 s', at(25), null],
  ] as [string, MediaClock, number | null][])('typed %j at %j is %d s', (text, clock, seconds) => {
    const read = parseTime(text, clock);
    if (seconds === null) expect(read).toBeNull();
    else expect(read).toBeCloseTo(seconds, 9);
  });

  it.each([
    ['00:00:38:06', at(25)],
    ['00:12:34:29', at(29.97)],
    ['00:00:38.240', at(25, 'seconds')],
  ] as [string, MediaClock][])('%s reads back as the same text at %j', (text, clock) => expect(formatTime(parseTime(text, clock)!, clock)).toBe(text));

  it.each([
    ['25.000', 25],
    ['29.970', 29.97],
    [undefined, 30],
    ['', 30],
    ['0', 30],
    ['n/a', 30],
  ] as [string | undefined, number][])('the probe rate %s counts %d frames a second', (text, fps) => expect(frameRateOf(text)).toBe(fps));
});
