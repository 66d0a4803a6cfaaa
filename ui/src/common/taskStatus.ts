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
