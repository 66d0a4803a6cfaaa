// What a track or panel mounted around the transcript is given (see mounts.ts): the open file, its
// session and a way to move the play head.
import type { WorkspaceRecord } from '@generated/bindings';
import type { EditorSession, EditorSnapshot } from './editorSession';

export interface EditorMountProps {
  workspace: WorkspaceRecord;
  mediaFilePath: string;
  relativePath: string;
  session: EditorSession;
  snapshot: EditorSnapshot;
  durationSeconds: number;
  soundless: boolean; // the file's index found no sound track
  seekMs(ms: number): void;
}
