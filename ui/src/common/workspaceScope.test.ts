import { describe, expect, it } from 'vitest';
import { readScope, scopeKey, subscribeScope, writeScope } from './workspaceScope';

describe('workspace scope', () => {
  it('keeps a value per workspace and per part, each starting from its own initial value', () => {
    const filter = scopeKey('test.filter', () => '');
    const scroll = scopeKey('test.scroll', () => new Map<string, number>());
    writeScope(1, filter, 'talk');
    writeScope(2, filter, (now) => `${now}voice`);
    writeScope(1, filter, 'interview', 'a.mp4');
    expect([readScope(1, filter), readScope(2, filter), readScope(null, filter)]).toEqual(['talk', 'voice', '']);
    expect([readScope(1, filter, 'a.mp4'), readScope(1, filter, 'b.mp4')]).toEqual(['interview', '']);
    // A mutable initial value is made once per workspace and then kept.
    readScope(1, scroll).set('editor', 120);
    expect(readScope(1, scroll).get('editor')).toBe(120);
    expect(readScope(2, scroll).size).toBe(0);
  });

  it('tells only those who read the value that changed, and only when it changed', () => {
    const view = scopeKey('test.view', () => 'library');
    const told: string[] = [];
    const stop = subscribeScope(1, view, () => told.push('1'));
    subscribeScope(2, view, () => told.push('2'));
    subscribeScope(1, view, () => told.push('1/part'), 'part');
    writeScope(1, view, 'editor');
    writeScope(1, view, 'editor');
    writeScope(2, view, 'export');
    stop();
    writeScope(1, view, 'search');
    expect(told).toEqual(['1', '2']);
  });
});
