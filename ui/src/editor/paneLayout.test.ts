import { describe, expect, it } from 'vitest';
import { PANE_LIMITS, paneSizesOf } from './paneLayout';

const initial = { side: PANE_LIMITS.side.initial, player: PANE_LIMITS.player.initial, timeline: PANE_LIMITS.timeline.initial };

describe('stored pane sizes', () => {
  it.each([
    [null, initial],
    ['wide', initial],
    [
      { side: 500, player: 300, timeline: 200 },
      { side: 500, player: 300, timeline: 200 },
    ],
    [
      { side: 10, timeline: 1e6 },
      { ...initial, side: PANE_LIMITS.side.min, timeline: PANE_LIMITS.timeline.max },
    ],
    [
      { side: '500', player: Number.NaN, timeline: 200.6 },
      { ...initial, timeline: 201 },
    ],
  ] as [unknown, typeof initial][])('%j is read as %j', (stored, sizes) => expect(paneSizesOf(stored)).toEqual(sizes));
});
