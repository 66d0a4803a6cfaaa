// The views of the main window and the components of its side regions, registered here and nowhere
// else: the navigation, the centre area and the keyboard shortcuts (Alt+1, Alt+2, …) all come from the
// list below. To add a view, make its folder ui/src/<view>/ with one entry component and add a line
// here; its title goes into both catalogues.
import type { ComponentType } from 'react';
import type { MessageKey } from '../i18n/en';
import { AiView } from '../ai/AiView';
import { EditorView } from '../editor/EditorView';
import { ExportView } from '../export/ExportView';
import { Inspector } from './Inspector';
import { LibraryView } from '../library/LibraryView';
import { MediaPanel } from '../library/MediaPanel';
import { PeopleView } from '../people/PeopleView';
import { SearchView } from '../search/SearchView';
import { SettingsView } from '../settings/SettingsView';
import { ShotsView } from '../shots/ShotsView';
import { TaskBar } from '../tasks/TaskBar';
import type { ViewProps } from '../common/viewProps';

export interface ViewEntry {
  id: string;
  title: MessageKey;
  Component: ComponentType<ViewProps>;
  // Stays mounted while another view is shown (hidden, told so by ViewVisit), so that it is as it was
  // left when it is chosen again, drawn at once, and reads again only what may have changed meanwhile
  // (common/useChangedVisit.ts); a hidden view polls nothing. 'always': mounted with the window, as
  // the editor is (the file the address or a restore names opens in it, with its player, play head,
  // selection, Find and zoom); 'once shown': readied out of the page once the window is quiet after a
  // workspace is shown (app/Shell.tsx), so that its first showing is drawn whole at once; it reads
  // then what it shows first, and reports no failure before the user asks for it.
  kept?: 'always' | 'once shown';
}

export const views: readonly ViewEntry[] = [
  { id: 'library', title: 'view.library', Component: LibraryView },
  { id: 'editor', title: 'view.editor', Component: EditorView, kept: 'always' },
  { id: 'search', title: 'view.search', Component: SearchView },
  { id: 'people', title: 'view.people', Component: PeopleView },
  { id: 'shots', title: 'view.shots', Component: ShotsView },
  { id: 'ai', title: 'view.ai', Component: AiView },
  { id: 'export', title: 'view.export', Component: ExportView, kept: 'once shown' },
  { id: 'settings', title: 'view.settings', Component: SettingsView, kept: 'once shown' },
];

/** The regions around the centre area: the media panel (left), the inspector (right), the task bar. */
export const regions: Record<'mediaPanel' | 'inspector' | 'taskBar', ComponentType<ViewProps>> = {
  mediaPanel: MediaPanel,
  inspector: Inspector,
  taskBar: TaskBar,
};
