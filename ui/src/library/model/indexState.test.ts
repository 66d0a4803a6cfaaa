import { describe, expect, it } from 'vitest';
import {
  emptyBook,
  failuresFromTasks,
  indexStateOf,
  withBatchResult,
  withIndexProgress,
  withIndexedPaths,
  withStoredFailures,
  withStoredIndex,
  type IndexBook,
} from './indexState';
import { toWorkspaceRelative } from '../../common/workspacePaths';

const roots = ['/work/ws', '/home/me/ws-link'];
const emotionFailure =
  'Emotion analysis failed for /work/ws/talk.mp4: Emotion recognition model was not found. Download wav2vec2-base-superb-er_q4.onnx first.';

const event = (phase: string, currentFilePath: string | null, extra: Partial<{ completedSteps: number; message: string }> = {}) => ({
  phase,
  currentFilePath,
  completedSteps: extra.completedSteps ?? 0,
  totalSteps: 8,
  currentStepLabel: null,
  message: extra.message ?? null,
});

const run = (book: IndexBook, events: ReturnType<typeof event>[]) => events.reduce((b, e) => withIndexProgress(b, e, roots), book);

describe('index states', () => {
  it('follows a batch run file by file, keeping each failure text exactly', () => {
    const states: string[] = [];
    let book = withIndexedPaths(emptyBook, []);
    for (const e of [
      event('started', null),
      event('file_started', '/work/ws/broken.mp4'),
      event('file_failed', '/work/ws/broken.mp4', { message: 'Media file is unsupported, corrupt, or incomplete: /work/ws/broken.mp4' }),
      event('file_started', '/work/ws/talk.mp4'),
      event('file_progress', '/work/ws/talk.mp4'),
      event('file_failed', '/work/ws/talk.mp4', { message: emotionFailure }),
      event('file_started', '/work/ws/sub/clip.mp4'),
      event('file_completed', '/work/ws/sub/clip.mp4'),
      event('completed', null),
    ]) {
      book = withIndexProgress(book, e, roots);
      states.push(['broken.mp4', 'talk.mp4', 'sub/clip.mp4'].map((p) => indexStateOf(book, p)).join(' '));
    }
    expect(states).toEqual([
      'not_indexed not_indexed not_indexed',
      'indexing not_indexed not_indexed',
      'failed not_indexed not_indexed',
      'failed indexing not_indexed',
      'failed indexing not_indexed',
      'failed failed not_indexed',
      'failed failed indexing',
      // A finished file is shown only once its stored index has been read again.
      'failed failed checking',
      'failed failed checking',
    ]);
    expect(book.failures.get('talk.mp4')).toBe(emotionFailure);
    book = withStoredIndex(withIndexedPaths(book, ['sub/clip.mp4']), 'sub/clip.mp4', { metadata: { index_status: 'completed' }, durationMs: 5240 });
    expect(indexStateOf(book, 'sub/clip.mp4')).toBe('indexed');
    expect(book.durations.get('sub/clip.mp4')).toBe(5.24);
  });

  it('tells lightweight from full indexes by the stored status, and checks what it has not read', () => {
    let book = withIndexedPaths(emptyBook, ['a.mp4', 'b.mp4', 'c.mp4']);
    expect(indexStateOf(book, 'a.mp4')).toBe('checking');
    book = withStoredIndex(book, 'a.mp4', { metadata: { index_status: 'lightweight_completed' }, durationMs: null });
    book = withStoredIndex(book, 'b.mp4', { metadata: {}, durationMs: 90500 });
    book = withStoredIndex(book, 'c.mp4', null);
    expect(['a.mp4', 'b.mp4', 'c.mp4', 'd.mp4'].map((p) => indexStateOf(book, p))).toEqual(['lightweight', 'indexed', 'not_indexed', 'not_indexed']);
    // A new listing that drops a file forgets its kind.
    expect(indexStateOf(withIndexedPaths(book, ['b.mp4']), 'a.mp4')).toBe('not_indexed');
  });

  it('shows a file whose size or time the folder no longer shows as changed since its index', () => {
    const stored = { file_size_bytes: '1000', file_modified_at: '1700000000' };
    const cases: [string, Record<string, string>, { size: number | null; modifiedAt: number | null }, string][] = [
      ['the same file', stored, { size: 1000, modifiedAt: 1700000000999 }, 'indexed'],
      ['another size', stored, { size: 2000, modifiedAt: 1700000000000 }, 'changed'],
      ['another time', stored, { size: 1000, modifiedAt: 1700000060000 }, 'changed'],
      ['nothing stored to compare', {}, { size: 5, modifiedAt: 5 }, 'indexed'],
      ['nothing known of the file', stored, { size: null, modifiedAt: null }, 'indexed'],
    ];
    for (const [what, metadata, now, state] of cases) {
      const book = withStoredIndex(withIndexedPaths(emptyBook, ['a.mp4']), 'a.mp4', { metadata: { index_status: 'completed', ...metadata }, durationMs: 1000 });
      expect(indexStateOf(book, 'a.mp4', now), what).toBe(state);
    }
    // A file a run is indexing again is shown so, not as changed.
    const book = withStoredIndex(withIndexedPaths(emptyBook, ['a.mp4']), 'a.mp4', { metadata: stored, durationMs: 1000 });
    expect(indexStateOf({ ...book, active: 'a.mp4' }, 'a.mp4', { size: 1, modifiedAt: 1 })).toBe('indexing');
  });

  it('marks a lightweight pass active for its first three steps of each file', () => {
    const steps = [1, 2, 3, 4, 5].map((n) => event('lightweight_indexing', n <= 4 ? '/home/me/ws-link/a.mp4' : 'b.mp4', { completedSteps: n }));
    const seen = steps.map((_, i) => indexStateOf(run(emptyBook, steps.slice(0, i + 1)), 'a.mp4'));
    expect(seen).toEqual(['indexing', 'indexing', 'indexing', 'checking', 'checking']);
    expect(indexStateOf(run(emptyBook, steps), 'b.mp4')).toBe('indexing');
  });

  it('takes the results of the indexing commands, whose failures carry absolute paths', () => {
    const book = withBatchResult(emptyBook, { failures: [{ filePath: '/work/ws/broken.mp4', message: 'bad' }], items: [{ relativePath: 'talk.mp4' }] }, roots);
    expect([indexStateOf(book, 'broken.mp4'), indexStateOf(book, 'talk.mp4')]).toEqual(['failed', 'checking']);
  });

  it('keeps the failure of the newest single-file task of a file not indexed now', () => {
    const task = (updatedAt: number, status: string, relativePath: string | null, errorMessage: string | null = null, projectSpaceId = 1) => ({
      projectSpaceId,
      taskType: 'workspace_index',
      status,
      parametersJson: JSON.stringify({ workspaceId: projectSpaceId, relativePath, lightweight: false }),
      errorMessage,
      updatedAt,
    });
    const stored = failuresFromTasks(
      [
        task(5, 'failed', 'a.mp4', 'newer failure'),
        task(3, 'completed', 'a.mp4'),
        task(4, 'completed', 'b.mp4'),
        task(2, 'failed', 'b.mp4', 'older failure'),
        task(6, 'failed', null, 'whole workspace'),
        task(7, 'failed', 'c.mp4', 'other workspace', 2),
        { ...task(8, 'failed', 'd.mp4', 'x'), parametersJson: '{' },
      ],
      1,
    );
    expect([...stored]).toEqual([['a.mp4', 'newer failure']]);
    const book = withStoredFailures(withIndexedPaths(emptyBook, ['e.mp4']), new Map([...stored, ['e.mp4', 'indexed since']]));
    expect([indexStateOf(book, 'a.mp4'), indexStateOf(book, 'e.mp4')]).toEqual(['failed', 'checking']);
    // A new listing of the tasks replaces what was stored before.
    expect(indexStateOf(withStoredFailures(book, new Map()), 'a.mp4')).toBe('not_indexed');
  });

  it.each([
    ['/work/ws/sub/a.mp4', 'sub/a.mp4'],
    ['/home/me/ws-link/a.mp4', 'a.mp4'],
    ['sub/a.mp4', 'sub/a.mp4'],
    ['/work/wsother/a.mp4', '/work/wsother/a.mp4'],
    ['sub\\a.mp4', 'sub/a.mp4'],
  ])('reads %s as %s', (path, relative) => {
    expect(toWorkspaceRelative(path, roots)).toBe(relative);
  });
});
