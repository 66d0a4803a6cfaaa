// Typed command bindings: one function per back-end command, arguments under their camelCase keys.
import { invoke } from './core.js';

export const commands = {
  listWorkspaces: () => invoke('list_workspaces'),
  createWorkspace: (name, parentPath) => invoke('create_workspace', { name, parentPath }),
  activateWorkspace: (workspaceId) => invoke('activate_workspace', { workspaceId }),
  completeWorkspaceSelection: () => invoke('complete_workspace_selection'),
  showWorkspaceSelector: () => invoke('show_workspace_selector'),
  takePendingAuthCallbackUrl: () => invoke('take_pending_auth_callback_url'),
  showQuickPane: () => invoke('show_quick_pane'),
  dismissQuickPane: () => invoke('dismiss_quick_pane'),
  toggleQuickPane: () => invoke('toggle_quick_pane'),
  getDefaultQuickPaneShortcut: () => invoke('get_default_quick_pane_shortcut'),
  updateQuickPaneShortcut: (shortcut) => invoke('update_quick_pane_shortcut', { shortcut }),
  sendNativeNotification: (title, body) => invoke('send_native_notification', { title, body }),
};
