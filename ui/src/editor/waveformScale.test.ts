import { describe, expect, it } from 'vitest';
import { LABEL_ROOM_PX, MAX_PX_PER_SECOND, rulerSpacing, zoomedPxPerSecond, zoomSteps } from './waveformScale';

describe('the waveform scales', () => {
  it.each([
    ['a 44 s file in a 950 px lane', 950 / 44],
    ['a 10 s file', 100],
    ['an hour', 1400 / 3600],
    ['a file shorter than a second, already past the closest zoom', 2000],
  ])('%s: every step zooms in from the fitted scale, the last at the closest zoom or once past it', (_what, fitted) => {
    const steps = zoomSteps(fitted);
    expect(steps).toBeGreaterThanOrEqual(1);
    for (let step = 1; step <= steps; step++) expect(zoomedPxPerSecond(fitted, step)).toBeGreaterThan(zoomedPxPerSecond(fitted, step - 1));
    const last = zoomedPxPerSecond(fitted, steps);
    expect(last >= MAX_PX_PER_SECOND || steps === 1).toBe(true);
    if (steps > 1) expect(zoomedPxPerSecond(fitted, steps - 1)).toBeLessThan(MAX_PX_PER_SECOND);
  });

  it.each([0.01, 0.4, 21.6, 100, 430, MAX_PX_PER_SECOND, 1700])('at %s px a second the ruler labels keep their room, and not much more', (px) => {
    const { labelSeconds, tickSeconds } = rulerSpacing(px);
    expect(labelSeconds * px).toBeGreaterThanOrEqual(LABEL_ROOM_PX);
    expect(labelSeconds * px).toBeLessThanOrEqual(LABEL_ROOM_PX * 3);
    expect(tickSeconds * 2).toBeCloseTo(labelSeconds);
  });
});
