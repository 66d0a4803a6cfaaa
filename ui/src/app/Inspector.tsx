// The main window's right panel: while a file is open in the editor, what the selection holds and what the
// cut leaves of the file; below it, what indexing found about the file chosen in the library. A file
// opened in the editor (by a click, a search hit or a restore) becomes the library's selection, so
// both halves speak of the same file, and its details are read again when its transcript changes.
import { useEffect, useSyncExternalStore } from 'react';
import type { ViewProps } from '../common/viewProps';
import { FileDetails, type EditorTranscript } from '../library/FileDetails';
import { selectFile } from '../library/libraryState';
import { relativeToWorkspace } from '../common/workspacePaths';
import { useT } from '../i18n/messages';
import { useActiveSession } from '../editor/activeSession';
import type { EditorSession } from '../editor/editorSession';
import { spansLengthMs } from '../editor/model/cutPlan';
import { selectedSpan } from '../editor/model/selection';
import { formatSpan, formatTime } from '../common/timecode';
import { useMediaClock } from '../common/useMediaClock';

function SessionDetails({ session, relativePath }: { session: EditorSession; relativePath: string | null }) {
  const t = useT();
  // The editor's own clock: timecode at the file's frame rate, or seconds where the user chose them.
  const clock = useMediaClock(relativePath === null ? null : session.file.workspaceId, relativePath);
  const snap = useSyncExternalStore(session.subscribe, session.snapshot);
  const doc = snap.doc;
  const cutMs = spansLengthMs(snap.cut);
  const span = snap.selection && doc ? selectedSpan(doc, snap.selection) : null;
  return (
    <dl className="inspector">
      <dt>{t('editor.inspectorFile')}</dt>
      <dd>{session.file.mediaFilePath.split('/').pop()}</dd>
      <dt>{t('editor.inspectorCut')}</dt>
      <dd>{formatTime(cutMs / 1000, clock)}</dd>
      {span && (
        <>
          <dt>{t('editor.inspectorSelection')}</dt>
          <dd>{formatSpan(span.startMs / 1000, span.endMs / 1000, clock)}</dd>
        </>
      )}
    </dl>
  );
}

// What the open editor holds of its file's transcript, so that the details below take its segment
// count from there instead of reading the whole transcript again (a second 2 MB answer that arrived
// during the editor's first paint). `count` is undefined while the editor is still reading it.
function useEditorTranscript(session: EditorSession | null, relativePath: string | null): EditorTranscript | undefined {
  const snap = useSyncExternalStore(session?.subscribe ?? noSubscription, session?.snapshot ?? noSnapshot);
  if (!snap || relativePath === null) return undefined;
  const record = snap.state?.record;
  return { path: relativePath, count: record ? record.segments.length : snap.loading ? undefined : null };
}
const noSubscription = () => () => {};
const noSnapshot = () => null;

export function Inspector({ workspace }: ViewProps) {
  const session = useActiveSession();
  const openPath = session && workspace && session.file.workspaceId === workspace.id ? session.file.mediaFilePath : null;
  const openRelative = openPath && workspace ? relativeToWorkspace(workspace.localPath, openPath) : null;
  const editorTranscript = useEditorTranscript(session, openRelative);
  useEffect(() => {
    if (openPath && workspace) selectFile(relativeToWorkspace(workspace.localPath, openPath));
  }, [openPath, workspace]);
  return (
    <>
      {session && <SessionDetails session={session} relativePath={openRelative} />}
      <FileDetails workspace={workspace} editorTranscript={editorTranscript} />
    </>
  );
}
