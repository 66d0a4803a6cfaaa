// A question with one answer besides Cancel: the step it asks about, named after it ("Rename",
// "Delete", "Abort"). Cancel stands first; a step that takes something away is marked as dangerous.
import type { ReactNode } from 'react';
import { useT } from '../i18n/messages';
import { ModalDialog } from './ModalDialog';

export interface ConfirmDialogProps {
  title: string;
  confirmLabel: string;
  /** Run by the button; unused when `form` is given, whose own submit handler takes the step. */
  onConfirm?(): void;
  onCancel(): void;
  /** The step takes something away: the button is marked as dangerous rather than as the primary one. */
  danger?: boolean;
  /** The id of a form in the body that the button submits, so Enter in its fields takes the step too. */
  form?: string;
  children: ReactNode;
}

export function ConfirmDialog({ title, confirmLabel, onConfirm, onCancel, danger = false, form, children }: ConfirmDialogProps) {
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
          <button type={form ? 'submit' : 'button'} form={form} className={danger ? 'danger' : 'primary'} onClick={form ? undefined : onConfirm}>
            {confirmLabel}
          </button>
        </>
      }
    >
      {children}
    </ModalDialog>
  );
}
