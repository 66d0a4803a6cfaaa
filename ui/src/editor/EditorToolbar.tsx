// The editor's toolbar: its actions as icon buttons in groups, read from the action table. Each
// button is named by the action's label, shown beside the icon while the toolbar has room, and
// describes itself (what it does and its keys) in a tooltip on hover and on keyboard focus, placed
// where all of it is in sight (tipPlacement.ts).
import { useEffect, useRef, type ReactNode } from 'react';
import { placeTip } from '../common/tipPlacement';
import { useT } from '../i18n/messages';
import { editorActions, toolbarGroups, type ActionContext, type EditorActionId } from './actions';
import type { EditorSnapshot } from './editorSession';
import { Icon } from './icons';
import type { MediaPlayer } from './player/mediaPlayer';

// "Ctrl+Shift+Z / Ctrl+Y" as aria-keyshortcuts wants it: "Control+Shift+Z Control+Y".
const ariaKeys = (keys: string): string =>
  keys
    .split(' / ')
    .map((k) => k.replace(/^Ctrl\+/, 'Control+'))
    .join(' ');

export interface EditorToolbarProps {
  snapshot: EditorSnapshot;
  player: MediaPlayer | null;
  context: () => ActionContext;
  children?: ReactNode; // the status beside the buttons
}

// Every tip is placed again when the toolbar's width changes (the window's size, a pane dragged), and
// a tip when its button is hovered or focused, for whatever moved the toolbar since (a language).
function useTipsInSight() {
  const toolbar = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const bar = toolbar.current;
    if (!bar) return;
    const tipOf = (button: Element | null): HTMLElement | null => button?.querySelector<HTMLElement>(':scope > [role="tooltip"]') ?? null;
    const place = (button: HTMLElement) => {
      const tip = tipOf(button);
      if (tip) placeTip(button, tip);
    };
    // Once as the pointer or the focus comes to a button, not again for each part of it.
    const onShow = (e: PointerEvent | FocusEvent) => {
      const button = (e.target as Element).closest<HTMLElement>('button.tool');
      if (button && bar.contains(button) && !button.contains(e.relatedTarget as Node | null)) place(button);
    };
    const resized = new ResizeObserver(() => bar.querySelectorAll<HTMLElement>('button.tool').forEach(place));
    resized.observe(bar);
    bar.addEventListener('pointerover', onShow);
    bar.addEventListener('focusin', onShow);
    return () => {
      resized.disconnect();
      bar.removeEventListener('pointerover', onShow);
      bar.removeEventListener('focusin', onShow);
    };
  }, []);
  return toolbar;
}

export function EditorToolbar({ snapshot, player, context, children }: EditorToolbarProps) {
  const t = useT();
  const toolbar = useTipsInSight();
  const button = (id: EditorActionId) => {
    const action = editorActions[id];
    const tip = `editor-tip-${id}`;
    return (
      <button
        key={id}
        type="button"
        className="tool"
        aria-label={t(action.label)}
        aria-describedby={tip}
        aria-keyshortcuts={action.keys ? ariaKeys(action.keys) : undefined}
        disabled={!action.enabled(snapshot, player)}
        onClick={() => action.run(context())}
      >
        {action.icon && <Icon name={action.icon} />}
        <span className="tool-label" aria-hidden="true">
          {t(action.label)}
        </span>
        <span className="tool-tip" role="tooltip" id={tip}>
          {t(action.hint)}
          {action.keys && (
            <>
              {' '}
              <kbd>{action.keys}</kbd>
            </>
          )}
        </span>
      </button>
    );
  };
  return (
    <div className="toolbar" ref={toolbar} role="toolbar" aria-label={t('editor.tools')}>
      {toolbarGroups.map((group, i) => (
        <div key={i} className="tool-group" role="group">
          {group.map(button)}
        </div>
      ))}
      {children}
    </div>
  );
}
