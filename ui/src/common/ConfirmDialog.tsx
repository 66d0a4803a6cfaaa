// The question before a step that takes something away: what goes in the body, Cancel first and the
// step itself, marked as dangerous, beside it.
import type { ReactNode } from 'react';
import { useT } from '../i18n/messages';
import { ModalDialog } from './ModalDialog';

export interface ConfirmDialogProps {
  title: string;
  /** The button that takes the step, named after it ("Delete", "Abort"). */
  confirmLabel: string;
  onConfirm(): void;
  onCancel(): void;
  children: ReactNode;
}

export function ConfirmDialog({ title, confirmLabel, onConfirm, onCancel, children }: ConfirmDialogProps) {
  const t = useT();
  return (
    <ModalDialog
      title={title}
      onCancel={onCancel}
      actions={
        <>
          <button type="button" onClick={onCancel}>
            {t('indexing.cancel')}
          </button>
          <button type="button" className="danger" onClick={onConfirm}>
            {confirmLabel}
          </button>
        </>
      }
    >
      {children}
    </ModalDialog>
  );
}
