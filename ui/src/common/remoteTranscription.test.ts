import { describe, expect, it } from 'vitest';
import { remoteRange, type RemoteRangeChoice } from './remoteTranscription';
import type { MediaClock } from './timecode';

const clock: MediaClock = { format: 'timecode', fps: 25 };

describe('the range of a remote transcription', () => {
  it.each([
    [{ kind: 'whole' }, { startTime: null, endTime: null }],
    [
      { kind: 'span', span: { startMs: 1250, endMs: 9040 } },
      { startTime: 1.25, endTime: 9.04 },
    ],
    [{ kind: 'span', span: null }, { problem: 'noSelection' }],
    [
      { kind: 'typed', from: '00:00:10:00', to: '20' },
      { startTime: 10, endTime: 20 },
    ],
    [
      { kind: 'typed', from: '0', to: '01:30.5' },
      { startTime: 0, endTime: 90.5 },
    ],
    [{ kind: 'typed', from: '', to: '20' }, { problem: 'typeTimes' }],
    [{ kind: 'typed', from: '10', to: ' ' }, { problem: 'typeTimes' }],
    [{ kind: 'typed', from: 'ten', to: '20' }, { problem: 'badTime' }],
    [{ kind: 'typed', from: '00:00:01:25', to: '20' }, { problem: 'badTime' }],
    [{ kind: 'typed', from: '20', to: '20' }, { problem: 'endBeforeStart' }],
    [{ kind: 'typed', from: '20', to: '00:00:19:24' }, { problem: 'endBeforeStart' }],
    // Past the media's end is the back end's to refuse, with its own words.
    [
      { kind: 'typed', from: '0', to: '10:00:00' },
      { startTime: 0, endTime: 36000 },
    ],
  ] as [RemoteRangeChoice, ReturnType<typeof remoteRange>][])('%j gives %j', (choice, range) => expect(remoteRange(choice, clock)).toEqual(range));
});
