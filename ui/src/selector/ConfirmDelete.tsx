// The confirmation before a workspace leaves the list: it says what goes (the entry in the list) and
// what stays (the folder, its media and its .tamrix data). The keys start on Cancel.
import type { WorkspaceRecord } from '@generated/bindings';
import { ModalDialog } from '../common/ModalDialog';
import { useT } from '../i18n/messages';

export function ConfirmDelete({ workspace, onConfirm, onCancel }: { workspace: WorkspaceRecord; onConfirm(): void; onCancel(): void }) {
  const t = useT();
  return (
    <ModalDialog
      title={t('selector.confirmTitle', { name: workspace.name })}
      onCancel={onCancel}
      actions={
        <>
          <button type="button" onClick={onCancel}>
            {t('selector.cancel')}
          </button>
          <button type="button" className="danger" onClick={onConfirm}>
            {t('selector.confirmDelete')}
          </button>
        </>
      }
    >
      <p>{t('selector.confirmBody', { path: workspace.localPath })}</p>
    </ModalDialog>
  );
}
