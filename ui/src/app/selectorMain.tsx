// The workspace selector's page (workspace-selector.html).
import { mountPage } from './mount';
import { WorkspaceSelector } from '../selector/WorkspaceSelector';

void mountPage(<WorkspaceSelector />);
