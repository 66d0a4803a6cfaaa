// Undo and redo. Each media file has its own two stacks, kept for the whole session in one
// `Histories` object, so switching to another file and back finds them as they were.
//
// `runSteps` is the one road every edit, undo and redo takes: for each step it shows the predicted
// state, runs the command, and takes the stored state the command answered with. A refused step
// puts back the state from before it (the command changed nothing) and ends the run with the back
// end's text; the steps that did run stay, and their inverses make the history entry, so the view
// and the history always match what is stored.
import type { DocState, Step } from './edits';
import { inverseOf, predict, renameSegments } from './stepKinds';

export interface HistoryEntry {
  label: string;
  steps: Step[]; // what running the entry does (an undo entry holds inverses)
}

// Runs one step's command(s) and answers with the stored state afterwards; a refusal rejects with
// the back end's text.
export type StepRunner = (step: Step, state: DocState) => Promise<DocState>;

export interface RunResult {
  state: DocState;
  inverse: Step[]; // to run to take the state back to where the run started
  renamed: Map<number, number>;
  failure: { error: unknown } | null; // what the refused step was refused with
  remaining: Step[]; // the refused step and those after it
}

export async function runSteps(run: StepRunner, start: DocState, steps: Step[], show: (state: DocState) => void): Promise<RunResult> {
  let state = start;
  let pending = steps;
  const inverses: Step[][] = [];
  const renamed = new Map<number, number>();
  for (let step = pending[0]; step; step = pending[0]) {
    const rest = pending.slice(1);
    const predicted = predict(state, step);
    if (predicted) show(predicted);
    let after: DocState;
    try {
      after = await run(step, state);
    } catch (e) {
      show(state);
      return { state, inverse: inverses.reverse().flat(), renamed, failure: { error: e }, remaining: pending };
    }
    const outcome = inverseOf(step, state, after);
    inverses.push(outcome.inverse);
    for (const [from, to] of outcome.renamed) renamed.set(from, to);
    pending = renameSegments(rest, outcome.renamed);
    state = after;
    show(state);
  }
  return { state, inverse: inverses.reverse().flat(), renamed, failure: null, remaining: [] };
}

export class History {
  undoStack: HistoryEntry[] = [];
  redoStack: HistoryEntry[] = [];

  get canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  get canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  // A new edit: its inverse goes on the undo stack and the redo stack empties.
  recordEdit(label: string, inverse: Step[]): void {
    if (inverse.length === 0) return;
    this.undoStack.push({ label, steps: inverse });
    this.redoStack = [];
  }

  // After an undo (or redo) ran: its own inverse goes on the other stack.
  recordUndone(entry: HistoryEntry, inverse: Step[], redo: boolean): void {
    if (inverse.length === 0) return;
    (redo ? this.undoStack : this.redoStack).push({ label: entry.label, steps: inverse });
  }

  // Segments that got new ids: every waiting entry follows them.
  rename(renamed: Map<number, number>): void {
    if (renamed.size === 0) return;
    const follow = (e: HistoryEntry): HistoryEntry => ({ ...e, steps: renameSegments(e.steps, renamed) });
    this.undoStack = this.undoStack.map(follow);
    this.redoStack = this.redoStack.map(follow);
  }

  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
  }
}

export class Histories {
  private readonly byFile = new Map<string, History>();

  of(workspaceId: number, mediaFilePath: string): History {
    const key = `${workspaceId}\n${mediaFilePath}`;
    let history = this.byFile.get(key);
    if (!history) {
      history = new History();
      this.byFile.set(key, history);
    }
    return history;
  }

  // A file renamed or moved keeps its history under its new path, in whichever workspace holds it.
  move(from: string, to: string): void {
    for (const [key, history] of [...this.byFile]) {
      const at = key.indexOf('\n');
      if (key.slice(at + 1) !== from) continue;
      this.byFile.delete(key);
      this.byFile.set(`${key.slice(0, at)}\n${to}`, history);
    }
  }
}

// An edit, an undo or a redo, run and recorded: `which` says which stack the entry came from.
export async function perform(
  history: History,
  run: StepRunner,
  state: DocState,
  which: 'edit' | 'undo' | 'redo',
  label: string,
  steps: Step[],
  show: (state: DocState) => void,
): Promise<RunResult> {
  const entry = which === 'undo' ? history.undoStack.pop() : which === 'redo' ? history.redoStack.pop() : { label, steps };
  if (!entry) return { state, inverse: [], renamed: new Map(), failure: null, remaining: [] };
  const result = await runSteps(run, state, entry.steps, show);
  history.rename(result.renamed);
  if (which === 'edit') {
    history.recordEdit(entry.label, result.inverse);
    return result;
  }
  history.recordUndone(entry, result.inverse, which === 'redo');
  // A refused undo (or redo) stays where it was, so the user can try it again.
  if (result.remaining.length > 0) (which === 'undo' ? history.undoStack : history.redoStack).push({ label: entry.label, steps: result.remaining });
  return result;
}
