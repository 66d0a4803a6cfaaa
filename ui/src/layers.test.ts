// The interface's folders in layers: data and calls flow one way, so a file imports only its own
// folder and the layers below it. From the bottom: `client` (the one layer over the bindings),
// `i18n` (the texts), `common` (what several views share); above them one folder per view, which
// uses those three and itself, never another view; at the top `app`, which registers the views and
// mounts the pages. Every relative import of every source file is checked, and no files may import
// each other round in a circle, not even through type imports.
import { describe, expect, it } from 'vitest';

// Bottom to top: each may use the ones before it.
const LOWER = ['client', 'i18n', 'common'] as const;
const TOP = 'app';

/** Why a file of folder `from` may not import one of folder `to`, or null when it may. */
function refusal(from: string, to: string): string | null {
  if (from === to || from === TOP) return null;
  if (to === TOP) return `src/${TOP} registers the views and may not be imported`;
  const fromRank = LOWER.indexOf(from as (typeof LOWER)[number]);
  const toRank = LOWER.indexOf(to as (typeof LOWER)[number]);
  if (toRank < 0) return fromRank < 0 ? 'a view uses client, i18n, common and itself, never another view' : `src/${to} is a view above src/${from}`;
  if (fromRank >= 0 && toRank > fromRank) return `src/${to} lies above src/${from}`;
  return null;
}

/** The module names a source imports: static imports and re-exports, style sheets, dynamic imports. */
function importedNames(source: string): string[] {
  const names: string[] = [];
  const statement = /(?:^|\n)\s*(?:import|export)\s+(?:[^'";]*?\sfrom\s*)?['"]([^'"]+)['"]/g;
  const dynamic = /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g;
  for (const m of source.matchAll(statement)) names.push(m[1]!);
  for (const m of source.matchAll(dynamic)) names.push(m[1]!);
  return names;
}

/** `name` imported by `file` as a path below src/ ("editor/mounts"), or null when it is a package or leaves src/. */
function resolved(file: string, name: string): string | null {
  if (!name.startsWith('.')) return null;
  const parts = file.split('/').slice(0, -1);
  for (const part of name.split('?')[0]!.split('/')) {
    if (part === '..') {
      if (parts.length === 0) return null;
      parts.pop();
    } else if (part !== '.') parts.push(part);
  }
  return parts.join('/');
}

/** One circle of the graph (its files in order, the first again at the end), or null. */
function findCircle(graph: ReadonlyMap<string, readonly string[]>): string[] | null {
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (node: string): string[] | null => {
    state.set(node, 'open');
    path.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === 'open') return [...path.slice(path.indexOf(next)), next];
      if (!state.has(next)) {
        const circle = visit(next);
        if (circle) return circle;
      }
    }
    path.pop();
    state.set(node, 'done');
    return null;
  };
  for (const node of graph.keys()) {
    if (state.has(node)) continue;
    const circle = visit(node);
    if (circle) return circle;
  }
  return null;
}

const sources = Object.fromEntries(
  Object.entries(import.meta.glob<string>('./**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true })).map(([key, text]) => [key.slice(2), text]),
);

// The source file an import names: the path itself (a style sheet), or with its extension.
function sourceFile(path: string): string | null {
  for (const candidate of [path, `${path}.ts`, `${path}.tsx`]) if (candidate in sources) return candidate;
  return null;
}

describe('the interface layers', () => {
  it('follow the folder order', () => {
    const cases: [string, string, boolean][] = [
      ['editor', 'client', true],
      ['editor', 'i18n', true],
      ['editor', 'common', true],
      ['editor', 'editor', true],
      ['editor', 'library', false],
      ['ai', 'editor', false],
      ['editor', 'app', false],
      ['common', 'client', true],
      ['common', 'i18n', true],
      ['common', 'editor', false],
      ['common', 'app', false],
      ['i18n', 'client', true],
      ['i18n', 'common', false],
      ['client', 'i18n', false],
      ['client', 'common', false],
      ['app', 'editor', true],
      ['app', 'common', true],
    ];
    for (const [from, to, allowed] of cases) expect(refusal(from, to) === null, `${from} -> ${to}`).toBe(allowed);
  });

  it('read every kind of import', () => {
    const cases: [string, string[]][] = [
      ["import { a } from './a';", ['./a']],
      ["import type { B } from '../common/b';", ['../common/b']],
      ["import {\n  c,\n  type D,\n} from '../client/c';", ['../client/c']],
      ["import './editor.css';", ['./editor.css']],
      ["export { e } from './e';", ['./e']],
      ["const f = await import('./f');", ['./f']],
      ["import text from '../../../src/catalogue.json?raw';", ['../../../src/catalogue.json?raw']],
      ["export const path = './not-an-import';\n// import { g } from './g';", []],
    ];
    for (const [source, names] of cases) expect(importedNames(source), source).toEqual(names);
    expect(resolved('editor/model/a.ts', '../../common/b')).toBe('common/b');
    expect(resolved('editor/a.ts', '../../../src/catalogue.json?raw')).toBeNull();
    expect(resolved('editor/a.ts', 'react')).toBeNull();
  });

  it('hold for every import of the source tree', () => {
    const files = Object.keys(sources);
    expect(files.length, 'the source tree was not found').toBeGreaterThan(100);
    const refused: string[] = [];
    for (const file of files) {
      const from = file.split('/')[0]!;
      if (!file.includes('/')) continue; // the page-wide declarations and this test sit beside the folders
      for (const name of importedNames(sources[file]!)) {
        const target = resolved(file, name);
        if (target === null || !target.includes('/')) continue;
        const why = refusal(from, target.split('/')[0]!);
        if (why) refused.push(`src/${file} imports '${name}': ${why}`);
      }
    }
    expect(refused).toEqual([]);
  });

  it('find a circle where there is one', () => {
    expect(
      findCircle(
        new Map([
          ['a', ['b']],
          ['b', ['c']],
          ['c', []],
        ]),
      ),
    ).toBeNull();
    expect(
      findCircle(
        new Map([
          ['a', ['b']],
          ['b', ['c']],
          ['c', ['b']],
        ]),
      ),
    ).toEqual(['b', 'c', 'b']);
  });

  it('have no circle of imports', () => {
    const graph = new Map<string, string[]>();
    for (const [file, text] of Object.entries(sources)) {
      const targets = importedNames(text).map((name) => resolved(file, name));
      graph.set(
        file,
        targets.flatMap((target) => {
          const source = target === null ? null : sourceFile(target);
          return source === null ? [] : [source];
        }),
      );
    }
    expect(findCircle(graph)).toBeNull();
  });
});
