import { describe, expect, it } from 'vitest';
import { actionIds, actionOf, editorActions } from './actions';
import type { KeyLike } from './keyboard';

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });

describe('editor keys', () => {
  it.each([
    [key(' '), 'playPause'],
    [key('j'), 'rewind'],
    [key('K', { shiftKey: true }), 'stop'],
    [key('l'), 'forward'],
    [key('ArrowLeft'), 'previousWord'],
    [key('ArrowRight', { shiftKey: true }), 'extendNext'],
    [key('Backspace'), 'delete'],
    [key('Delete', { shiftKey: true }), 'restore'],
    [key('z', { ctrlKey: true }), 'undo'],
    [key('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [key('y', { ctrlKey: true }), 'redo'],
    [key('z', { metaKey: true }), 'undo'],
    [key('?', { shiftKey: true }), 'shortcuts'],
    [key('s', { ctrlKey: true }), null],
    [key('h', { altKey: true }), null],
    [key('x'), null],
  ] as [KeyLike, string | null][])('%j is %s', (e, action) => {
    expect(actionOf(e)).toBe(action);
  });

  it('no key does two things', () => {
    for (const b of actionIds) {
      const others = actionIds.filter((o) => o !== b);
      for (const sample of ['a', 'z', 'y', 'h', 's', 'm', 'j', 'k', 'l', 'f', ' ', '?', 'Delete', 'Backspace', 'ArrowLeft', 'ArrowRight', 'Escape']) {
        for (const mods of [{}, { shiftKey: true }, { ctrlKey: true }, { ctrlKey: true, shiftKey: true }]) {
          const e = key(sample, mods);
          if (editorActions[b].match(e)) expect(others.filter((o) => editorActions[o].match(e))).toEqual([]);
        }
      }
    }
  });
});
