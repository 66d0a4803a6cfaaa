// The confirmation before a workspace leaves the list: it says what goes (the entry in the list) and
// what stays (the folder, its media and its .tamrix data). The keys start on Cancel.
import type { WorkspaceRecord } from '@generated/bindings';
import { ConfirmDialog } from '../common/ConfirmDialog';
import { useT } from '../i18n/messages';

export function ConfirmDelete({ workspace, onConfirm, onCancel }: { workspace: WorkspaceRecord; onConfirm(): void; onCancel(): void }) {
  const t = useT();
  return (
    <ConfirmDialog
      danger
      title={t('selector.confirmTitle', { name: workspace.name })}
      confirmLabel={t('selector.confirmDelete')}
      onConfirm={onConfirm}
      onCancel={onCancel}
    >
      <p>{t('selector.confirmBody', { path: workspace.localPath })}</p>
    </ConfirmDialog>
  );
}
