// What the editor shows around the transcript of the analyses made of the file: tracks under the
// waveform (sound events, emotions) and panels beside the transcript (duplicates). Each gets the open
// file, its session and a way to move the play head.
import type { ComponentType } from 'react';
import { AnalysisTracks } from './AnalysisTracks';
import { DuplicatesPanel } from './DuplicatesPanel';
import type { EditorMountProps } from './mountProps';

export const editorMounts: Record<'underWaveform' | 'beside', readonly ComponentType<EditorMountProps>[]> = {
  underWaveform: [AnalysisTracks],
  beside: [DuplicatesPanel],
};
