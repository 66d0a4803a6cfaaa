// A number that moves whenever stored data may have changed behind a part of the page that is not
// shown: a command of this page that writes (anything but reads, the player's own commands, the
// recovery snapshots and the models folder opened to the page's reads), an event of the back end's own work (tasks, indexing, proxies, AI results,
// the workspace folder), and the window taking the focus (another window may have written). A kept
// view compares it with the number it saw when it was hidden: the same number, nothing it reads can
// have changed, and it need not read anything again.
import type { EventName } from '@generated/bindings';
import { subscribe } from './events';

let stamp = 0;
let watching = false;

const WRITES_NOTHING =
  /^(get|list|load|read|search|is|greet|show|dismiss|toggle|reveal|take|export|send|translate)|AvPlayer|EmergencyData|^open\w*(Directory|InFileManager)$|^allowLocalModelDirectory$/;

const BACK_END_WORK: readonly EventName[] = [
  'task-execution-updated',
  'task-execution-completed',
  'task-execution-failed',
  'workspace-index-progress',
  'workspace-proxy-video-progress',
  'workspace-tree-changed',
  'ai-correction-applied',
  'ai-duplicate-detection-completed',
  'agent-highlights-result',
];

const bump = (): void => {
  stamp++;
};

/** Called by the command layer for every command the page sends. */
export function noteCommand(name: string): void {
  if (!WRITES_NOTHING.test(name)) bump();
}

/** The current number; the first call starts listening to what the back end and the window tell. */
export function changeStamp(): number {
  if (!watching) {
    watching = true;
    for (const name of BACK_END_WORK) subscribe(name, bump);
    globalThis.addEventListener?.('focus', bump);
  }
  return stamp;
}
