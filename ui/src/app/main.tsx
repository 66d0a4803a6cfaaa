// The main window's page (index.html). The editor's restore sits beside the shell, so that a restored
// session reopens its file whatever view is shown.
import { RecoveryProvider } from '../common/recovery/RecoveryProvider';
import { EditorRestore } from '../editor/editorRecovery';
import { mountPage } from './mount';
import { Shell } from './Shell';

void mountPage(
  <RecoveryProvider>
    <EditorRestore />
    <Shell />
  </RecoveryProvider>,
);
