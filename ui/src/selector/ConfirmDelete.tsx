// The confirmation before a workspace leaves the list: it says what goes (the entry in the list) and
// what stays (the folder, its media and its .tamrix data). A modal dialog: focus starts on Cancel,
// Escape cancels.
import { useEffect, useRef } from 'react';
import type { WorkspaceRecord } from '@generated/bindings';
import { useT } from '../i18n/messages';

export function ConfirmDelete({ workspace, onConfirm, onCancel }: { workspace: WorkspaceRecord; onConfirm(): void; onCancel(): void }) {
  const t = useT();
  const dialog = useRef<HTMLDialogElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    dialog.current?.showModal();
    cancel.current?.focus();
  }, []);
  return (
    <dialog
      ref={dialog}
      className="confirm"
      aria-labelledby="confirm-title"
      aria-describedby="confirm-body"
      onCancel={(event) => {
        event.preventDefault();
        onCancel();
      }}
    >
      <h2 id="confirm-title">{t('selector.confirmTitle', { name: workspace.name })}</h2>
      <p id="confirm-body">{t('selector.confirmBody', { path: workspace.localPath })}</p>
      <div className="actions">
        <button type="button" ref={cancel} onClick={onCancel}>
          {t('selector.cancel')}
        </button>
        <button type="button" className="danger" onClick={onConfirm}>
          {t('selector.confirmDelete')}
        </button>
      </div>
    </dialog>
  );
}
