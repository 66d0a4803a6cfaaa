// The main window's page (index.html). Its first reads leave before the page mounts; the editor's
// restore sits beside the shell, so that a restored session reopens its file whatever view is shown.
import { startStartupReads } from '../client/startupReads';
import { RecoveryProvider } from '../common/recovery/RecoveryProvider';
import { EditorRestore } from '../editor/editorRecovery';
import { mountPage } from './mount';
import { Shell } from './Shell';

startStartupReads();
void mountPage(
  <RecoveryProvider>
    <EditorRestore />
    <Shell />
  </RecoveryProvider>,
);
