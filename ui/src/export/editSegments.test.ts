import { describe, expect, it } from 'vitest';
import { exportSelection, secondsText } from './editSegments';

const region = (regionType: string, startMs: number, endMs: number, regionId = `${startMs}`) => ({ regionType, regionId, startMs, endMs });

describe('secondsText', () => {
  it.each([
    [0, '0'],
    [1500, '1.5'],
    [12345, '12.345'],
    [60007, '60.007'],
    [3_723_500, '3723.5'],
  ])('%d ms is %s', (ms, text) => expect(secondsText(ms)).toBe(text));
});

describe('exportSelection', () => {
  const regions = [
    region('highlighted', 9000, 12000),
    region('deleted', 4000, 6000),
    region('deleted', 1000, 2500),
    region('deleted', 7000, 7000), // an empty region is left out
    region('highlighted', 2000, 3000),
  ];

  it('keeps the edit by deleting the deleted regions, in time order', () => {
    expect(exportSelection('edit', regions)).toEqual({
      mode: 'delete',
      segments: [
        { start: '1', end: '2.5' },
        { start: '4', end: '6' },
      ],
    });
  });

  it('keeps only the highlighted regions', () => {
    expect(exportSelection('highlights', regions)).toEqual({
      mode: 'highlight',
      segments: [
        { start: '2', end: '3' },
        { start: '9', end: '12' },
      ],
    });
  });

  it('keeps the whole file whatever is marked', () => {
    expect(exportSelection('whole', regions)).toEqual({ mode: 'delete', segments: [] });
  });
});
