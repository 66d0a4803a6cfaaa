import { describe, expect, it } from 'vitest';
import { tipPlace } from './tipPlacement';

// A room of 1000×700 and a button of 30×30 at (left, top).
const room = { left: 0, top: 0, right: 1000, bottom: 700 };
const button = (left: number, top: number) => ({ left, top, right: left + 30, bottom: top + 30 });

describe('a tooltip placed in its room', () => {
  it.each([
    ['under the button, at its left edge, while it fits', button(100, 40), 300, 0, false, 992],
    ['moved left to end inside the room at its right', button(900, 40), 300, 996 - 300 - 900, false, 992],
    ['at the room left edge when the button stands past it', button(-10, 40), 300, 14, false, 992],
    ['over the button when there is no room under it', button(100, 660), 300, 0, true, 992],
    ['wrapped to the room and at its left when wider than the room', button(500, 40), 1200, 4 - 500, false, 992],
  ])('%s', (_, anchor, width, x, above, maxWidth) => {
    expect(tipPlace(anchor, { width, height: 28 }, room)).toEqual({ x, above, maxWidth });
  });
});
