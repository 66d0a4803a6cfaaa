// A question or a check put over the view: the native dialog shown modal, so the keys stay inside
// it and the page behind waits; Escape cancels; the title and the buttons stand above and below a
// body that scrolls, so the buttons are in sight in any window; and the keys go back to where they
// were when it closes. Keys pressed inside it never reach the view's own shortcuts.
import { useEffect, useId, useRef, type ReactNode } from 'react';
import './dialog.css';

export interface ModalDialogProps {
  title: string;
  /** The buttons, in sight under the body. */
  actions: ReactNode;
  onCancel(): void;
  /** "alertdialog" for a question that must be answered before going on. */
  role?: 'dialog' | 'alertdialog';
  className?: string;
  children: ReactNode;
}

const FIRST_CONTROL = '[autofocus], .modal-body :is(input, select, textarea, button):not(:disabled), .modal-actions button:not(:disabled)';

export function ModalDialog({ title, actions, onCancel, role, className, children }: ModalDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    element.showModal();
    // The keys start on the first control (the browser would pick the scrolling body itself).
    element.querySelector<HTMLElement>(FIRST_CONTROL)?.focus();
    return () => {
      element.close();
      if (before?.isConnected) before.focus();
    };
  }, []);
  return (
    <dialog
      ref={dialog}
      className={`modal${className ? ` ${className}` : ''}`}
      role={role === 'alertdialog' ? 'alertdialog' : undefined}
      aria-labelledby={titleId}
      onCancel={(event) => {
        event.preventDefault();
        cancel.current();
      }}
      onKeyDown={(event) => event.stopPropagation()}
    >
      <h2 id={titleId} className="modal-title">
        {title}
      </h2>
      <div className="modal-body">{children}</div>
      <div className="modal-actions">{actions}</div>
    </dialog>
  );
}
