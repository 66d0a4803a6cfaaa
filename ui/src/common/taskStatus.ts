// The interface's names of the task statuses, for the task panel and the views that follow their
// tasks; a status it does not know shows as stored.
import type { MessageKey } from '../i18n/en';
import type { Translate } from '../i18n/language';

const STATUSES: Record<string, MessageKey> = {
  pending: 'taskStatus.pending',
  running: 'taskStatus.running',
  paused: 'taskStatus.paused',
  completed: 'taskStatus.completed',
  failed: 'taskStatus.failed',
  aborted: 'taskStatus.aborted',
};

export function taskStatusName(t: Translate, status: string): string {
  const key = STATUSES[status];
  return key ? t(key) : status;
}

// The back end's note on how a completed task ended (its transcript saved while its search is still
// being rebuilt, say), from the stored result; null when it left none.
export function taskNote(resultJson: string | null | undefined): string | null {
  if (!resultJson) return null;
  try {
    const note = (JSON.parse(resultJson) as Record<string, unknown>).note;
    return typeof note === 'string' && note.length > 0 ? note : null;
  } catch {
    return null;
  }
}
