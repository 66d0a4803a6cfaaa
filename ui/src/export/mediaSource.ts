// The media file an export starts from, with what the transcript marked on it: read once when the
// file is chosen, and again by a panel after an edit elsewhere (reload).
import type { StoredTranscriptSegment, TranscriptTimelineRegionTime, WorkspaceRecord } from '@generated/bindings';
import { backend } from '../client/commands';

export interface MediaSource {
  workspace: WorkspaceRecord;
  relativePath: string;
  /** The file's absolute path, as the export commands take it. */
  mediaFilePath: string;
  /** The marked regions of its transcript; empty when it has none. */
  regions: TranscriptTimelineRegionTime[];
  segments: StoredTranscriptSegment[];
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

export async function mediaSource(workspace: WorkspaceRecord, relativePath: string): Promise<MediaSource> {
  const mediaFilePath = absoluteMediaPath(workspace, relativePath);
  const transcript = await backend.getMediaTranscript(workspace.id, mediaFilePath);
  const regions = transcript ? await backend.getTranscriptTimelineRegionTimes(workspace.id, mediaFilePath) : [];
  return { workspace, relativePath, mediaFilePath, regions, segments: transcript?.segments ?? [] };
}
