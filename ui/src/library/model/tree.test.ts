import { describe, expect, it } from 'vitest';
import { applyTreeChange, compareTreeNodes, filesBelow, findNode, flattenTree } from './tree';

interface N {
  relativePath: string;
  name: string;
  isDirectory: boolean;
  children: N[];
}

const file = (relativePath: string): N => ({ relativePath, name: relativePath.split('/').pop()!, isDirectory: false, children: [] });
const dir = (relativePath: string, children: N[]): N => ({ relativePath, name: relativePath.split('/').pop()!, isDirectory: true, children });

describe('tree order', () => {
  it.each([
    [dir('z', [file('z/a.mp4')]), file('a.mp4')],
    [file('b.mp4'), file('C.mp4')],
    [file('A.mp4'), file('a.mp4')],
    [file('a.mp4'), file('a.mp4.mov')],
    // U+FF5E (one UTF-16 unit) sorts before U+1F600 (a surrogate pair) as UTF-8 bytes do.
    [file('\uff5e.mp4'), file('\u{1f600}.mp4')],
  ])('%j comes before %j', (first, second) => {
    expect(compareTreeNodes(first, second)).toBeLessThan(0);
    expect(compareTreeNodes(second, first)).toBeGreaterThan(0);
  });
});

const tree = (): N[] => [dir('sub', [dir('sub/deeper', [file('sub/deeper/clip.mp4')]), file('sub/voice.mp3')]), file('broken.mp4'), file('talk.mp4')];

describe('flattening', () => {
  it('shows the children of expanded folders only, with their depth', () => {
    const rows = flattenTree(tree(), new Set(['sub']));
    expect(rows.map((r) => [r.node.relativePath, r.depth, r.expanded])).toEqual([
      ['sub', 0, true],
      ['sub/deeper', 1, false],
      ['sub/voice.mp3', 1, false],
      ['broken.mp4', 0, false],
      ['talk.mp4', 0, false],
    ]);
    // An expanded folder under a closed one stays hidden.
    expect(flattenTree(tree(), new Set(['sub/deeper'])).map((r) => r.node.relativePath)).toEqual(['sub', 'broken.mp4', 'talk.mp4']);
  });

  it('gathers the files below a folder and finds nodes by path', () => {
    expect(filesBelow(tree()[0]!)).toEqual(['sub/deeper/clip.mp4', 'sub/voice.mp3']);
    expect(findNode(tree(), 'sub/deeper/clip.mp4')?.name).toBe('clip.mp4');
    expect(findNode(tree(), 'sub/none.mp4')).toBeUndefined();
  });
});

describe('watcher changes', () => {
  it('inserts a new file in tree order and keeps untouched folders as they were', () => {
    const before = tree();
    const after = applyTreeChange(before, { changeType: 'upsert', relativePath: 'sub/b.mp4', node: file('sub/b.mp4') })!;
    expect(after[0]!.children.map((n) => n.relativePath)).toEqual(['sub/deeper', 'sub/b.mp4', 'sub/voice.mp3']);
    expect(after[0]!.children[0]).toBe(before[0]!.children[0]);
    expect(after[1]).toBe(before[1]);
  });

  it('replaces an entry that is already listed', () => {
    const changed = { ...file('talk.mp4'), name: 'talk.mp4' };
    const after = applyTreeChange(tree(), { changeType: 'upsert', relativePath: 'talk.mp4', node: changed })!;
    expect(after.filter((n) => n.relativePath === 'talk.mp4')).toEqual([changed]);
  });

  it('asks for a new listing when the parent folder is not listed', () => {
    expect(applyTreeChange(tree(), { changeType: 'upsert', relativePath: 'new/x.mp4', node: file('new/x.mp4') })).toBeNull();
  });

  it('removes an entry, and folders left without media go with it', () => {
    const after = applyTreeChange(tree(), { changeType: 'remove', relativePath: 'sub/deeper/clip.mp4', node: null })!;
    expect(flattenTree(after, new Set(['sub'])).map((r) => r.node.relativePath)).toEqual(['sub', 'sub/voice.mp3', 'broken.mp4', 'talk.mp4']);
    // A removal of something never listed (notes.txt) changes nothing.
    expect(applyTreeChange(after, { changeType: 'remove', relativePath: 'notes.txt', node: null })).toEqual(after);
    expect(applyTreeChange(after, { changeType: 'remove', relativePath: 'gone/notes.txt', node: null })).toBe(after);
  });
});
