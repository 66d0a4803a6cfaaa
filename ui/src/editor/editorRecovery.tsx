// The editor's part of recovery: the open file and the play head (to the whole second) go into the
// snapshot while the user works, and a restored session opens that file at that time again.
import { useEffect, useState } from 'react';
import type { MediaPlayer } from './player/mediaPlayer';
import { openInEditor } from '../common/openMedia';
import { useRecoverySlot, useRestore } from '../common/recovery/RecoveryProvider';

interface EditorSlot {
  workspaceId: number;
  mediaFilePath: string;
  atMs: number;
}

/** Called by the editor for its open file. */
export function useEditorRecovery(workspaceId: number, mediaFilePath: string, player: MediaPlayer | null): void {
  const [second, setSecond] = useState(0);
  useEffect(() => player?.subscribe((s) => setSecond(Math.floor(s.currentTime))), [player]);
  useRecoverySlot('editor', { workspaceId, mediaFilePath, atMs: second * 1000 });
}

/** Mounted by the main window inside the recovery provider, so that a restore reopens the file whatever view is shown. */
export function EditorRestore() {
  useRestore('editor', (value) => {
    const slot = value as Partial<EditorSlot> | null;
    if (typeof slot?.mediaFilePath === 'string') openInEditor(slot.mediaFilePath, typeof slot.atMs === 'number' ? slot.atMs : null);
  });
  return null;
}
