import { describe, expect, it } from 'vitest';
import { emptyLog, reportOfLog, reportOfResult, withFilesGone, withRunEvent, type RunEventLike } from './runReport';

const roots = ['/w'];
const event = (phase: string, currentFilePath: string | null = null, message: string | null = null): RunEventLike => ({ phase, currentFilePath, message });

describe('run report', () => {
  it('names the files a task run failed, from its events, by their path in the workspace', () => {
    const log = [event('started'), event('file_completed', 'a.mp4'), event('file_failed', '/w/sub/b.mp4', 'corrupt: /w/sub/b.mp4')].reduce(
      (l, e) => withRunEvent(l, e, roots),
      emptyLog,
    );
    expect(reportOfLog(log, { discoveredCount: 2, failedCount: 1 })).toEqual({
      total: 2,
      indexed: ['a.mp4'],
      failures: [{ path: 'sub/b.mp4', message: 'corrupt: /w/sub/b.mp4' }],
      created: null,
      updated: null,
      unseenFailures: 0,
    });
    // A new run starts its own list.
    expect(withRunEvent(log, event('started'), roots)).toBe(emptyLog);
  });

  it('counts failures the page did not see', () => {
    expect(reportOfLog(emptyLog, { discoveredCount: 3, failedCount: 2 }).unseenFailures).toBe(2);
  });

  it('counts a file indexed and then gone from the folder as failed', () => {
    const report = reportOfResult({ discoveredCount: 1, createdCount: 0, updatedCount: 1, failures: [], items: [{ relativePath: 'take.mp4' }] }, roots);
    expect(withFilesGone(report, () => true)).toBe(report);
    expect(withFilesGone(report, () => false)).toMatchObject({ indexed: [], failures: [{ path: 'take.mp4', message: null }], created: null, updated: null });
  });
});
