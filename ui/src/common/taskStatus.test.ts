import { describe, expect, it } from 'vitest';
import { taskNote } from './taskStatus';

describe('task note', () => {
  it.each([
    [
      '{"mediaFilePath":"/w/a.wav","note":"The transcript is saved; its search is completed at the next subtitle search or the next start","workspaceId":1}',
      'The transcript is saved; its search is completed at the next subtitle search or the next start',
    ],
    ['{"mediaFilePath":"/w/a.wav","workspaceId":1}', null],
    ['{"note":""}', null],
    ['{"note":3}', null],
    ['[1]', null],
    ['not json', null],
    [null, null],
  ])('reads the note of %s as %s', (result, note) => {
    expect(taskNote(result)).toBe(note);
  });
});
