// What the main window hands every view and side region: the open workspace, or null while none is
// open. The registry (app/views.ts) lists the components that take it.
import type { WorkspaceRecord } from '@generated/bindings';

export interface ViewProps {
  workspace: WorkspaceRecord | null;
}
