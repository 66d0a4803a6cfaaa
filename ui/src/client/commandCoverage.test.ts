// Every back-end command is reachable from some control of the interface: this lists the commands the
// interface's code calls (`backend.<command>(…)`, or through a set of commands it is handed, typed as
// `Pick<Backend, '<command>' | …>` with the back end's as the default) and fails on any other, except the two that need no
// page of their own. Commands whose views are still being built wait in NOT_YET_CALLED, which only
// shrinks: a command listed there that the code now calls fails the test too, so the list stays true.
import { describe, expect, it } from 'vitest';
import { commands } from '@generated/bindings';

const NO_PAGE = new Set(['takePendingAuthCallbackUrl', 'greet']);

// Commands no view calls yet; each line goes when a view calls the command, and the test is whole once the
// list is empty.
const NOT_YET_CALLED = new Set<string>(['identifyDuplicateSegments', 'vectorizeSubtitleTexts']);

// Every source file of the interface as text (the bundler's glob, resolved when the test is built).
const SOURCES = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

function calledCommands(): Set<string> {
  const called = new Set<string>();
  for (const text of Object.values(SOURCES)) {
    for (const match of text.matchAll(/\bbackend\s*\.\s*([A-Za-z0-9]+)\b/g)) called.add(match[1]!);
    for (const picked of text.matchAll(/\bPick<\s*Backend\s*,([^>]*)>/g)) {
      for (const name of picked[1]!.matchAll(/'([A-Za-z0-9]+)'/g)) called.add(name[1]!);
    }
  }
  return called;
}

const snake = (name: string) => name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);

describe('command coverage', () => {
  const all = Object.keys(commands);
  const called = calledCommands();

  it('calls every command of the back end from some control', () => {
    const uncalled = all.filter((c) => !called.has(c) && !NO_PAGE.has(c) && !NOT_YET_CALLED.has(c)).map(snake);
    expect(uncalled).toEqual([]);
  });

  it('keeps the list of commands waiting for their views true', () => {
    expect([...NOT_YET_CALLED].filter((c) => called.has(c) || !all.includes(c)).map(snake)).toEqual([]);
  });

  it('calls no command the back end does not have', () => {
    expect([...called].filter((c) => !all.includes(c))).toEqual([]);
  });
});
