// The media file an export starts from, with what the transcript marked on it: the regions, read
// when the file is chosen and again on a return to the view after something may have changed. Only
// the regions: the transcript itself (megabytes for a two-hour file) is read when an export needs its
// words, so that the panels are drawn without waiting for it.
import type { StoredTranscriptSegment, TranscriptTimelineRegionTime, WorkspaceRecord } from '@generated/bindings';
import { backend } from '../client/commands';

export interface MediaSource {
  workspace: WorkspaceRecord;
  relativePath: string;
  /** The file's absolute path, as the export commands take it. */
  mediaFilePath: string;
  /** The marked regions of its transcript as last read (empty when it has none); null until the first read answers. */
  regions: TranscriptTimelineRegionTime[] | null;
  /**
   * The regions as stored now: the answer of the read under way, else the last one's. An export takes
   * these, never what is shown while a read after an edit elsewhere is still on its way.
   */
  storedRegions(): Promise<TranscriptTimelineRegionTime[]>;
}

export function absoluteMediaPath(workspace: WorkspaceRecord, relativePath: string): string {
  return `${workspace.localPath.replace(/\/+$/, '')}/${relativePath}`;
}

/** The folder holding the source, where exports go unless told otherwise. */
export function sourceFolder(source: MediaSource): string {
  return source.mediaFilePath.slice(0, source.mediaFilePath.lastIndexOf('/')) || '/';
}

/** The file stem (the name without its last extension; a leading dot alone is no extension). */
export function fileStem(path: string): string {
  const name = path.split('/').pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/**
 * The marked regions of the file's transcript; empty when it has none. A file without a transcript
 * has its regions refused: only then is the transcript read, to tell that from a failing read.
 */
export async function readRegions(workspace: WorkspaceRecord, mediaFilePath: string): Promise<TranscriptTimelineRegionTime[]> {
  try {
    return await backend.getTranscriptTimelineRegionTimes(workspace.id, mediaFilePath);
  } catch (e) {
    if ((await backend.getMediaTranscript(workspace.id, mediaFilePath)) === null) return [];
    throw e;
  }
}

/** The transcript's segments, for an export that carries its words; empty without a transcript. */
export async function readSegments(source: MediaSource): Promise<StoredTranscriptSegment[]> {
  return (await backend.getMediaTranscript(source.workspace.id, source.mediaFilePath))?.segments ?? [];
}
