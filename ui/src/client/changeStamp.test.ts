// What moves the number a hidden view compares on its return: the page's writes and the back end's
// own work move it; reads, the player's commands and the recovery snapshots (sent all day) do not.
import { afterEach, describe, expect, it } from 'vitest';
import type { ShellBridge, ShellEvent } from './bridge';
import type { Commands } from '@generated/bindings';
import { changeStamp, noteCommand } from './changeStamp';

const listening = new Map<string, (event: ShellEvent<unknown>) => void>();
const shell: Partial<ShellBridge> = {
  async listen<P>(event: string, handler: (e: ShellEvent<P>) => void) {
    listening.set(event, handler as (e: ShellEvent<unknown>) => void);
    return async () => void listening.delete(event);
  },
};

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('changeStamp', () => {
  it.each<[keyof Commands, boolean]>([
    ['getMediaTranscript', false],
    ['listWorkspaceTree', false],
    ['searchWorkspaceSubtitles', false],
    ['seekAvPlayer', false],
    ['getAvPlayerState', false],
    ['saveEmergencyData', false],
    ['exportMedia', false],
    ['allowLocalModelDirectory', false],
    ['translateProgramText', false],
    ['enqueueSpeakerRecognitionTask', true],
    ['applyAiCorrection', true],
    ['setConfigValue', true],
    ['renameWorkspaceSpeaker', true],
    ['markTranscriptTextRangesDeleted', true],
  ])('%s moves it: %s', (name, moves) => {
    (globalThis as { window?: unknown }).window = { __TAMRIX__: shell };
    const before = changeStamp();
    noteCommand(name);
    expect(changeStamp() !== before).toBe(moves);
  });

  it('moves when the back end tells of its own work', () => {
    (globalThis as { window?: unknown }).window = { __TAMRIX__: shell };
    const before = changeStamp();
    listening.get('task-execution-completed')?.({ event: 'task-execution-completed', payload: {} });
    expect(changeStamp()).toBe(before + 1);
  });
});
