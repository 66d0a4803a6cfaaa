// Each media file's index state, gathered from what the back end said about it: the list of
// indexed paths, the stored index of a file (which tells a full index from a lightweight one),
// the "workspace-index-progress" events of a run, the results of the indexing commands and the
// persisted failures of single-file index tasks.
//
// The book never guesses: a file in the indexed list whose stored index has not been read yet is
// "checking", and a file that a run has just finished is "checking" until its index is read again.
// An index read from a file whose size or modification time the folder no longer shows (another
// file copied over it under its name) is "changed": the next index takes the file again.
import { toWorkspaceRelative } from '../../common/workspacePaths';

export type IndexState = 'indexed' | 'lightweight' | 'changed' | 'not_indexed' | 'failed' | 'indexing' | 'checking';

// What the folder shows of a file now (the tree's node), and what its index read of it.
export interface FileStamp {
  readonly size: number | null; // bytes
  readonly modifiedAt: number | null; // milliseconds since 1970
}
interface StoredStamp {
  readonly size: string | undefined;
  readonly modifiedSeconds: string | undefined;
}

// "stale": a run has just finished the file, and its stored index must be read again.
type StoredKind = 'indexed' | 'lightweight' | 'not_indexed' | 'stale';

export interface IndexBook {
  // Relative paths that `list_indexed_workspace_media_paths` returned.
  readonly indexed: ReadonlySet<string>;
  // The kind read from each file's stored index; absent until read.
  readonly kinds: ReadonlyMap<string, StoredKind>;
  // The last failure text of a file in this session, exactly as the back end gave it.
  readonly failures: ReadonlyMap<string, string>;
  // The failures of the persisted index tasks, as last listed.
  readonly storedFailures: ReadonlyMap<string, string>;
  // The file a run is working on.
  readonly active: string | null;
  // Seconds, from each stored index read.
  readonly durations: ReadonlyMap<string, number | null>;
  // The size and modification time each stored index read of its file.
  readonly stamps: ReadonlyMap<string, StoredStamp>;
}

export const emptyBook: IndexBook = {
  indexed: new Set(),
  kinds: new Map(),
  failures: new Map(),
  storedFailures: new Map(),
  active: null,
  durations: new Map(),
  stamps: new Map(),
};

export function withIndexedPaths(book: IndexBook, paths: readonly string[]): IndexBook {
  const indexed = new Set(paths);
  // A kind read before stays only while the list agrees with it.
  const kinds = new Map([...book.kinds].filter(([p, k]) => k === 'stale' || (k === 'not_indexed') !== indexed.has(p)));
  return { ...book, indexed, kinds };
}

// The stored index of a file (`get_workspace_media_index_asset`), null when there is none.
export function withStoredIndex(
  book: IndexBook,
  relativePath: string,
  asset: { metadata: Record<string, string>; durationMs: number | null } | null,
): IndexBook {
  const kinds = new Map(book.kinds);
  const status = asset?.metadata['index_status'];
  kinds.set(relativePath, !asset ? 'not_indexed' : status === 'lightweight_completed' ? 'lightweight' : 'indexed');
  const durations = new Map(book.durations);
  if (asset && asset.durationMs !== null) durations.set(relativePath, asset.durationMs / 1000);
  const stamps = new Map(book.stamps);
  if (asset) stamps.set(relativePath, { size: asset.metadata['file_size_bytes'], modifiedSeconds: asset.metadata['file_modified_at'] });
  else stamps.delete(relativePath);
  return { ...book, kinds, durations, stamps };
}

// Whether the file is no longer the one its stored index read.
export function changedSinceIndex(book: IndexBook, relativePath: string, now: FileStamp): boolean {
  const stored = book.stamps.get(relativePath);
  if (!stored) return false;
  if (stored.size !== undefined && now.size !== null && stored.size !== String(now.size)) return true;
  return stored.modifiedSeconds !== undefined && now.modifiedAt !== null && stored.modifiedSeconds !== String(Math.floor(now.modifiedAt / 1000));
}

export interface IndexProgressLike {
  readonly phase: string;
  readonly completedSteps: number;
  readonly totalSteps: number;
  readonly currentFilePath: string | null;
  readonly currentStepLabel: string | null;
  readonly message: string | null;
}

// A lightweight pass reports four steps per file, the last one when its row is stored.
const LIGHTWEIGHT_STEPS = 4;

export function withIndexProgress(book: IndexBook, event: IndexProgressLike, roots: readonly string[]): IndexBook {
  const file = event.currentFilePath === null ? null : toWorkspaceRelative(event.currentFilePath, roots);
  switch (event.phase) {
    case 'file_started':
    case 'file_progress':
      return file === book.active ? book : { ...book, active: file };
    case 'file_completed':
      return file === null ? { ...book, active: null } : finished(book, file, null);
    case 'file_failed':
      return file === null ? { ...book, active: null } : finished(book, file, event.message ?? '');
    case 'completed':
      return book.active === null ? book : { ...book, active: null };
    case 'lightweight_indexing':
      if (file === null) return book;
      if (event.completedSteps % LIGHTWEIGHT_STEPS !== 0) return file === book.active ? book : { ...book, active: file };
      return finished(book, file, null);
    default:
      return book;
  }
}

// A file a run has finished: its failure, or a stored index that must be read again.
function finished(book: IndexBook, file: string, failure: string | null): IndexBook {
  const failures = new Map(book.failures);
  const kinds = new Map(book.kinds);
  if (failure === null) {
    failures.delete(file);
    kinds.set(file, 'stale');
  } else {
    failures.set(file, failure);
    kinds.delete(file);
  }
  return { ...book, failures, kinds, active: book.active === file ? null : book.active };
}

export interface BatchResultLike {
  readonly failures: readonly { readonly filePath: string; readonly message: string }[];
  readonly items: readonly { readonly relativePath: string }[];
}

export function withBatchResult(book: IndexBook, result: BatchResultLike, roots: readonly string[]): IndexBook {
  let next = book;
  for (const item of result.items) next = finished(next, item.relativePath, null);
  for (const f of result.failures) next = finished(next, toWorkspaceRelative(f.filePath, roots), f.message);
  return next;
}

export interface IndexTaskLike {
  readonly projectSpaceId: number | null;
  readonly taskType: string;
  readonly status: string;
  readonly parametersJson: string | null;
  readonly errorMessage: string | null;
  readonly updatedAt: number;
}

// The failures that outlive the page: a failed index task of one file keeps its text. The newest
// task of a file decides; a later success of the file removes it.
export function failuresFromTasks(tasks: readonly IndexTaskLike[], workspaceId: number): Map<string, string> {
  const latest = new Map<string, IndexTaskLike>();
  for (const task of tasks) {
    if (task.taskType !== 'workspace_index' || task.projectSpaceId !== workspaceId) continue;
    const path = indexTaskPath(task.parametersJson);
    if (path === null) continue;
    const seen = latest.get(path);
    if (!seen || task.updatedAt > seen.updatedAt) latest.set(path, task);
  }
  const out = new Map<string, string>();
  for (const [path, task] of latest) if (task.status === 'failed' && task.errorMessage) out.set(path, task.errorMessage);
  return out;
}

function indexTaskPath(parametersJson: string | null): string | null {
  if (!parametersJson) return null;
  try {
    const p = JSON.parse(parametersJson) as { relativePath?: unknown };
    return typeof p.relativePath === 'string' ? p.relativePath.replace(/\\/g, '/').replace(/^\/+|\/+$/g, '') : null;
  } catch {
    return null;
  }
}

export function withStoredFailures(book: IndexBook, storedFailures: ReadonlyMap<string, string>): IndexBook {
  return { ...book, storedFailures };
}

// The failure shown for a file: one seen in this session is newer than anything stored; a stored
// one counts while the file is not indexed.
export function failureOf(book: IndexBook, relativePath: string): string | undefined {
  const seen = book.failures.get(relativePath);
  if (seen !== undefined) return seen;
  return book.indexed.has(relativePath) ? undefined : book.storedFailures.get(relativePath);
}

// `now`: the file as the folder shows it, where known.
export function indexStateOf(book: IndexBook, relativePath: string, now?: FileStamp): IndexState {
  if (book.active === relativePath) return 'indexing';
  if (failureOf(book, relativePath) !== undefined) return 'failed';
  const kind = book.kinds.get(relativePath);
  if (kind === 'stale' || (kind === undefined && book.indexed.has(relativePath))) return 'checking';
  if ((kind === 'indexed' || kind === 'lightweight') && now && changedSinceIndex(book, relativePath, now)) return 'changed';
  return kind ?? 'not_indexed';
}

// Whether the file's stored index has to be read before its state can be shown.
export function needsStoredIndex(book: IndexBook, relativePath: string): boolean {
  return indexStateOf(book, relativePath) === 'checking';
}
