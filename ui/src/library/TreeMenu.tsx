// The tree's context menu: opened by the pointer or by the keyboard (the context-menu key, Shift+F10)
// on a row. The keys start on its first item and move with the arrows, Home and End; Escape, Tab or
// a click beside it closes it, and the keys go back to the row it was opened on, also before an item
// runs, so that what the item opens returns them there.
import { useEffect, useRef, type KeyboardEvent } from 'react';

export interface TreeMenuItem {
  label: string;
  run(): void;
}

export function TreeMenu({
  label,
  x,
  y,
  items,
  onClose,
}: {
  label: string;
  x: number;
  y: number;
  items: readonly TreeMenuItem[];
  /** Closes the menu and gives the keys back to its row. */
  onClose(): void;
}) {
  const menu = useRef<HTMLUListElement>(null);
  useEffect(() => {
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, []);
  const keys = (event: KeyboardEvent) => {
    const entries = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = entries.indexOf(document.activeElement as HTMLElement);
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: entries.length - 1 }[event.key];
    event.stopPropagation();
    if (event.key === 'Escape' || event.key === 'Tab') {
      event.preventDefault();
      onClose();
    } else if (to !== undefined && entries.length > 0) {
      event.preventDefault();
      entries[(to + entries.length) % entries.length]!.focus();
    }
  };
  return (
    <div className="menu-backdrop" onClick={onClose} onContextMenu={(e) => (e.preventDefault(), onClose())}>
      <ul ref={menu} role="menu" className="context-menu" style={{ left: x, top: y }} aria-label={label} onKeyDown={keys}>
        {items.map((item) => (
          <li key={item.label} role="none">
            <button
              type="button"
              role="menuitem"
              tabIndex={-1}
              onClick={(e) => {
                e.stopPropagation();
                onClose();
                item.run();
              }}
            >
              {item.label}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
