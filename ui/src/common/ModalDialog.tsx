// Every question or check put over a page: the native dialog shown modal, so the page behind waits.
// The keys start on its first control, Tab and Shift+Tab go round its own controls, Escape cancels,
// and the keys go back to where they were when it closes. The title and the buttons stand above and
// below a body that scrolls, so the buttons are in sight in any window. Keys pressed inside it never
// reach the view's own shortcuts. A kept view's dialog is cancelled when another view is shown, as a
// view's dialog goes with the view: a modal dialog out of sight would still hold the whole page.
// It is drawn from the page's body, wherever its opener sits: a dialog inside a hidden part (a
// folded side column) would be shown modal but drawn nowhere, leaving the page inert.
import { createPortal } from 'react-dom';
import { useEffect, useId, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { keysHolder, returnKeysTo } from './keys';
import { useViewShown } from './viewProps';
import './dialog.css';

export interface ModalDialogProps {
  title: string;
  /** The buttons, in sight under the body; none where the body holds a form with its own. */
  actions?: ReactNode;
  onCancel(): void;
  /** "alertdialog" for a question that must be answered before going on. */
  role?: 'dialog' | 'alertdialog';
  className?: string;
  children: ReactNode;
}

const CONTROLS = 'input, select, textarea, button, a[href], [tabindex]:not([tabindex="-1"])';
const FIRST_CONTROL = '[autofocus], .modal-body :is(input, select, textarea, button):not(:disabled), .modal-actions button:not(:disabled)';

// The controls Tab can reach, in order: enabled, drawn, not taken out of the order.
function reachable(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(CONTROLS)].filter(
    (el) => !(el as HTMLButtonElement).disabled && el.tabIndex >= 0 && el.getClientRects().length > 0,
  );
}

export function ModalDialog({ title, actions, onCancel, role, className, children }: ModalDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    const before = keysHolder();
    element.showModal();
    // The keys start on the first control (the browser would pick the scrolling body itself).
    element.querySelector<HTMLElement>(FIRST_CONTROL)?.focus();
    return () => {
      element.close();
      returnKeysTo(before);
    };
  }, []);
  // Closed at once, before the next view takes the keys, which a modal dialog would keep from it.
  const shown = useViewShown();
  useLayoutEffect(() => {
    if (shown) return;
    dialog.current?.close();
    cancel.current();
  }, [shown]);
  const keys = (event: KeyboardEvent<HTMLDialogElement>) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      // Answered here rather than by the browser's close request, which it may refuse to cancel.
      event.preventDefault();
      cancel.current();
    } else if (event.key === 'Tab' && dialog.current) {
      const controls = reachable(dialog.current);
      const first = controls[0];
      const last = controls.at(-1);
      if (!first || !last) return;
      const at = document.activeElement;
      const wrapTo = event.shiftKey ? (at === first || !dialog.current.contains(at) ? last : null) : at === last ? first : null;
      if (wrapTo) {
        event.preventDefault();
        wrapTo.focus();
      }
    }
  };
  return createPortal(
    <dialog
      ref={dialog}
      className={`modal${className ? ` ${className}` : ''}`}
      role={role === 'alertdialog' ? 'alertdialog' : undefined}
      aria-labelledby={titleId}
      onCancel={(event) => {
        event.preventDefault();
        cancel.current();
      }}
      onKeyDown={keys}
    >
      <h2 id={titleId} className="modal-title">
        {title}
      </h2>
      <div className="modal-body">{children}</div>
      {actions && <div className="modal-actions">{actions}</div>}
    </dialog>,
    document.body,
  );
}
