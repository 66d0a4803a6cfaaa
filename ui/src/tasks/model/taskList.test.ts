import { describe, expect, it } from 'vitest';
import { transcriptionStage } from '../../common/transcriptionStage';
import { actionsFor, expectChange, fromListing, hasWaiting, needsListing, taskSubject, transcriptStoredBeforeFailure, withTaskEvent } from './taskList';

const row = (id: string, status: string, progress: number | null = 0) => ({ id, taskType: 'workspace_index', status, progress, updatedAt: 1 });

describe('task list', () => {
  it('moves a row with its progress events and waits for the listing to show its end', () => {
    let state = fromListing(null, [row('2', 'pending'), row('1', 'completed', 1)]);
    state = withTaskEvent(state, 'task-execution-updated', { taskId: '2', progress: 0.33, status: 'running' });
    expect(state.rows[0]).toEqual(row('2', 'running', 0.33));
    expect(needsListing(state)).toBe(false);

    // The executor's end event comes before the queue writes the row: the row is not finished yet.
    state = withTaskEvent(state, 'task-execution-completed', { taskId: '2' });
    expect(state.rows[0]!.status).toBe('running');
    expect(needsListing(state)).toBe(true);
    // A listing taken too early keeps waiting; the one with the final status ends it.
    state = fromListing(state, [row('2', 'running', 1), row('1', 'completed', 1)]);
    expect(needsListing(state)).toBe(true);
    state = fromListing(state, [row('2', 'aborted', 1), row('1', 'completed', 1)]);
    expect(needsListing(state)).toBe(false);
    expect(state.rows[0]!.status).toBe('aborted');
    // A late progress report does not reopen a finished row.
    expect(withTaskEvent(state, 'task-execution-updated', { taskId: '2', progress: 0.9, status: 'running' })).toBe(state);
  });

  it('lists after an accepted control until the status moves on, as a pause sends no event', () => {
    let state = expectChange(fromListing(null, [row('3', 'running', 0.4)]), '3');
    state = fromListing(state, [row('3', 'running', 0.4)]);
    expect(needsListing(state)).toBe(true);
    state = fromListing(state, [row('3', 'paused', 0.4)]);
    expect(needsListing(state)).toBe(false);
    expect(hasWaiting(state)).toBe(false);
    expect(hasWaiting(fromListing(state, [row('3', 'pending', 0.4)]))).toBe(true);
  });

  it('lists again when a waiting execution starts, as only the listing holds its start and its place', () => {
    let state = fromListing(null, [row('4', 'completed', 1), row('5', 'pending')]);
    // Its first progress report shows it running; the back end now lists it first, with its start.
    state = withTaskEvent(state, 'task-execution-updated', { taskId: '5', progress: 0, status: 'running' });
    expect(state.rows[1]!.status).toBe('running');
    expect(hasWaiting(state)).toBe(true);
    state = fromListing(state, [row('5', 'running'), row('4', 'completed', 1)]);
    expect(hasWaiting(state)).toBe(false);
    expect(state.rows.map((r) => r.id)).toEqual(['5', '4']);
  });

  it('lists again for executions it does not hold, and keeps unchanged rows as they were', () => {
    const first = fromListing(null, [row('1', 'completed', 1)]);
    const unknown = withTaskEvent(first, 'task-execution-updated', { taskId: '9', progress: 0.1, status: 'running' });
    expect(needsListing(unknown)).toBe(true);
    const next = fromListing(unknown, [row('9', 'running', 0.1), row('1', 'completed', 1)]);
    expect(next.rows[1]).toBe(first.rows[0]);
    expect(needsListing(next)).toBe(false);
  });

  it.each([
    ['pending', true, ['pause', 'abort', 'delete']],
    ['pending', false, ['pause', 'abort', 'delete']],
    ['running', true, ['pause', 'abort', 'delete']],
    ['running', false, ['abort', 'delete']],
    ['paused', true, ['resume', 'abort', 'delete']],
    ['aborted', true, ['delete']],
    ['failed', false, ['delete']],
    ['completed', true, ['delete']],
  ])('offers for a %s execution (pausable running: %s) %j', (status, pausable, actions) => {
    expect(actionsFor(status, pausable)).toEqual(actions);
  });

  it.each([
    ['{"workspaceId":1,"relativePath":"sub/a.mp4","lightweight":true}', 'sub/a.mp4'],
    ['{"workspaceId":1,"relativePath":null,"lightweight":false}', null],
    ['{"workspaceId":1,"mediaFilePath":"/w/a.mp4","replaceExisting":true}', '/w/a.mp4'],
    ['{"workspaceId":1,"request":{"mediaFilePath":"/w/b.mp4"}}', '/w/b.mp4'],
    ['not json', null],
    [null, null],
  ])('reads the file of %s as %s', (parameters, subject) => {
    expect(taskSubject(parameters)).toBe(subject);
  });

  it('tells a transcription that failed after storing its transcript from one that failed before', () => {
    const cases: [string, string, number | null, boolean][] = [
      ['local_transcription', 'failed', 0.84, false],
      ['local_transcription', 'failed', 0.85, true],
      ['local_transcription', 'failed', 0.97, true],
      ['local_transcription', 'failed', null, false],
      ['local_transcription', 'completed', 1, false],
      ['remote_transcription', 'failed', 0.9, false],
    ];
    for (const [taskType, status, progress, stored] of cases) expect(transcriptStoredBeforeFailure({ taskType, status, progress })).toBe(stored);
    expect([0, 0.849, 0.85, 0.9, 0.95, 1].map(transcriptionStage)).toEqual(['speech', 'speech', 'speakers', 'subtitles', 'analysis', 'analysis']);
  });
});
