// The one way the interface calls the back end: `backend.<command>(...)` is the generated command of
// that name with its answer unwrapped. It resolves to the value and rejects with a CommandFailure that
// carries the back end's failure exactly as it arrived (a text in the message language, or the typed
// failure of the few commands that have one). Shell plug-in operations go through `pluginCall`.
import { answersResult, commands, type Commands, type Result } from '@generated/bindings';
import { bridge } from './bridge';
import { noteCommand } from './changeStamp';

export class CommandFailure extends Error {
  constructor(
    readonly command: string,
    readonly failure: unknown,
  ) {
    super(typeof failure === 'string' ? failure : JSON.stringify(failure));
    this.name = 'CommandFailure';
  }
}

// Not distributed over the union: both members of a Result give its success type.
type Unwrapped<A> = [A] extends [Result<infer T, unknown>] ? T : A;

export type Backend = {
  [K in keyof Commands]: Commands[K] extends (...args: infer P) => Promise<infer A> ? (...args: P) => Promise<Unwrapped<A>> : never;
};

// The queue announces nothing when it stores a new execution, and several executions end without an
// event of their own: each `enqueue…` command's answer, the new execution's id, is told to the
// listeners here (the task panel), so a task queued from this page is listed however soon it ends.
const queuedListeners = new Set<(taskId: string) => void>();
const QUEUES_A_TASK = /^enqueue[A-Z]/;

/** Calls `listener` with the id of every task this page queues; returns its removal. */
export function onTaskQueued(listener: (taskId: string) => void): () => void {
  queuedListeners.add(listener);
  return () => queuedListeners.delete(listener);
}

function announceQueued(taskId: string) {
  for (const listener of Array.from(queuedListeners)) {
    try {
      listener(taskId);
    } catch (e) {
      console.error(e);
    }
  }
}

function unwrapped(name: keyof Commands, call: (...args: unknown[]) => Promise<unknown>) {
  if (!answersResult.has(name))
    return (...args: unknown[]) => {
      noteCommand(name);
      return call(...args);
    };
  const queues = QUEUES_A_TASK.test(name);
  return async (...args: unknown[]) => {
    noteCommand(name);
    const answer = (await call(...args)) as Result<unknown, unknown>;
    if (answer.status !== 'ok') throw new CommandFailure(name, answer.error);
    if (queues) announceQueued(String(answer.data));
    return answer.data;
  };
}

export const backend = Object.fromEntries(
  Object.entries(commands).map(([name, call]) => [name, unwrapped(name as keyof Commands, call as (...args: unknown[]) => Promise<unknown>)]),
) as Backend;

/** A shell plug-in operation ("plugin:dialog|open" …); its failure text becomes a CommandFailure. */
export async function pluginCall<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await bridge().invoke(operation, args)) as T;
  } catch (e) {
    if (e instanceof Error) throw e;
    throw new CommandFailure(operation, e);
  }
}
