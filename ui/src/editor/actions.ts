// Every action of the editor, one record each: its keys, its name and what it does (in the message
// catalogue), its toolbar icon, when it can act and what it runs. The key handler, the toolbar and
// the shortcut sheet all read this table, so an action is written once and a new one shows up in
// every place that lists actions.
import type { MessageKey } from '../i18n/en';
import type { EditorSession, EditorSnapshot } from './editorSession';
import type { IconName } from './icons';
import { ctrl, letter, plain, type KeyLike } from './keyboard';
import type { MediaPlayer } from './player/mediaPlayer';

const JUMP_SECONDS = 5;

// What an action works on: the open file's session and player, and what the editor around them does.
export interface ActionContext {
  session: EditorSession;
  snapshot: EditorSnapshot;
  player: MediaPlayer | null;
  // Moves the selection's focus by `delta` tokens (keeping the anchor when extending).
  moveSelection(delta: number, extend: boolean): void;
  focusFind(): void;
  setShortcutSheet(open: boolean): void;
  clear(): void;
  exportFile(): void;
  // Runs a command's work, showing a refusal with the back end's text.
  act(work: Promise<void>): void;
}

export interface EditorAction {
  keys: string | null; // as the sheet and the tooltips show them
  match: (e: KeyLike) => boolean;
  label: MessageKey; // the control's name
  hint: MessageKey; // what it does, on the sheet and in the tooltip
  icon: IconName | null; // on the toolbar when given
  // In a text field the action's key is the field's own, except for these: 'any' acts in every field
  // (Escape), 'notInInput' in fields other than a one-line input (undo in the speaker list).
  inFields?: 'any' | 'notInInput';
  enabled(snapshot: EditorSnapshot, player: MediaPlayer | null): boolean;
  run(ctx: ActionContext): void;
}

const always = () => true;
const withSelection = (s: EditorSnapshot) => s.selection !== null;
const withPlayer = (_: EditorSnapshot, p: MediaPlayer | null) => p !== null;
const noKey = () => false;

export const editorActions = {
  playPause: {
    keys: 'Space',
    match: (e) => plain(e) && e.key === ' ',
    label: 'editor.play',
    hint: 'editor.action.playPause',
    icon: null,
    enabled: withPlayer,
    run: ({ player, act }) => player && act(player.snapshot().playing ? player.pause() : player.play()),
  },
  rewind: {
    keys: 'J',
    match: (e) => plain(e) && letter(e, 'j'),
    label: 'editor.action.rewind',
    hint: 'editor.action.rewind',
    icon: null,
    enabled: withPlayer,
    run: ({ player, act }) => player && act(player.seek(Math.max(0, player.snapshot().currentTime - JUMP_SECONDS))),
  },
  stop: {
    keys: 'K',
    match: (e) => plain(e) && letter(e, 'k'),
    label: 'editor.action.stop',
    hint: 'editor.action.stop',
    icon: null,
    enabled: withPlayer,
    run: ({ player, act }) => player && act(player.pause().then(() => player.setRate(1))),
  },
  forward: {
    keys: 'L',
    match: (e) => plain(e) && letter(e, 'l'),
    label: 'editor.action.forward',
    hint: 'editor.action.forward',
    icon: null,
    enabled: withPlayer,
    run: ({ player, act }) => {
      if (!player) return;
      const now = player.snapshot();
      act(now.playing ? player.setRate(Math.min(4, now.rate * 2)) : player.play());
    },
  },
  previousWord: {
    keys: '←',
    match: (e) => plain(e) && !e.shiftKey && e.key === 'ArrowLeft',
    label: 'editor.action.previousWord',
    hint: 'editor.action.previousWord',
    icon: null,
    enabled: always,
    run: (c) => c.moveSelection(-1, false),
  },
  nextWord: {
    keys: '→',
    match: (e) => plain(e) && !e.shiftKey && e.key === 'ArrowRight',
    label: 'editor.action.nextWord',
    hint: 'editor.action.nextWord',
    icon: null,
    enabled: always,
    run: (c) => c.moveSelection(1, false),
  },
  extendPrevious: {
    keys: 'Shift+←',
    match: (e) => plain(e) && e.shiftKey && e.key === 'ArrowLeft',
    label: 'editor.action.extendPrevious',
    hint: 'editor.action.extendPrevious',
    icon: null,
    enabled: always,
    run: (c) => c.moveSelection(-1, true),
  },
  extendNext: {
    keys: 'Shift+→',
    match: (e) => plain(e) && e.shiftKey && e.key === 'ArrowRight',
    label: 'editor.action.extendNext',
    hint: 'editor.action.extendNext',
    icon: null,
    enabled: always,
    run: (c) => c.moveSelection(1, true),
  },
  undo: {
    keys: 'Ctrl+Z',
    match: (e) => ctrl(e) && !e.shiftKey && letter(e, 'z'),
    label: 'editor.undo',
    hint: 'editor.action.undo',
    icon: 'undo',
    inFields: 'notInInput',
    enabled: (s) => s.canUndo,
    run: ({ session, act }) => act(session.undo()),
  },
  redo: {
    keys: 'Ctrl+Shift+Z / Ctrl+Y',
    match: (e) => ctrl(e) && ((e.shiftKey && letter(e, 'z')) || (!e.shiftKey && letter(e, 'y'))),
    label: 'editor.redo',
    hint: 'editor.action.redo',
    icon: 'redo',
    inFields: 'notInInput',
    enabled: (s) => s.canRedo,
    run: ({ session, act }) => act(session.redo()),
  },
  delete: {
    keys: 'Delete / Backspace',
    match: (e) => plain(e) && !e.shiftKey && (e.key === 'Delete' || e.key === 'Backspace'),
    label: 'editor.delete',
    hint: 'editor.action.delete',
    icon: 'delete',
    enabled: withSelection,
    run: ({ session, act }) => act(session.changeMarks('deleted', true)),
  },
  restore: {
    keys: 'Shift+Delete / Shift+Backspace',
    match: (e) => plain(e) && e.shiftKey && (e.key === 'Delete' || e.key === 'Backspace'),
    label: 'editor.restore',
    hint: 'editor.action.restore',
    icon: 'restore',
    enabled: withSelection,
    run: ({ session, act }) => act(session.changeMarks('deleted', false)),
  },
  highlight: {
    keys: 'H',
    match: (e) => plain(e) && !e.shiftKey && letter(e, 'h'),
    label: 'editor.highlight',
    hint: 'editor.action.highlight',
    icon: 'highlight',
    enabled: withSelection,
    run: ({ session, act }) => act(session.changeMarks('highlighted', true)),
  },
  unhighlight: {
    keys: 'Shift+H',
    match: (e) => plain(e) && e.shiftKey && letter(e, 'h'),
    label: 'editor.unhighlight',
    hint: 'editor.action.unhighlight',
    icon: 'unhighlight',
    enabled: withSelection,
    run: ({ session, act }) => act(session.changeMarks('highlighted', false)),
  },
  split: {
    keys: 'S',
    match: (e) => plain(e) && !e.shiftKey && letter(e, 's'),
    label: 'editor.split',
    hint: 'editor.action.split',
    icon: 'split',
    enabled: withSelection,
    run: ({ session, act }) => act(session.splitAtFocus()),
  },
  merge: {
    keys: 'M',
    match: (e) => plain(e) && !e.shiftKey && letter(e, 'm'),
    label: 'editor.merge',
    hint: 'editor.action.merge',
    icon: 'merge',
    enabled: withSelection,
    run: ({ session, act }) => act(session.mergeWithNext()),
  },
  find: {
    keys: 'Ctrl+F',
    match: (e) => ctrl(e) && !e.shiftKey && letter(e, 'f'),
    label: 'editor.action.find',
    hint: 'editor.action.find',
    icon: null,
    enabled: always,
    run: (c) => c.focusFind(),
  },
  shortcuts: {
    keys: '?',
    match: (e) => !e.ctrlKey && !e.metaKey && e.key === '?',
    label: 'editor.shortcuts',
    hint: 'editor.action.shortcuts',
    icon: 'keyboard',
    enabled: always,
    run: (c) => c.setShortcutSheet(true),
  },
  clear: {
    keys: 'Escape',
    match: (e) => e.key === 'Escape',
    label: 'editor.action.clear',
    hint: 'editor.action.clear',
    icon: null,
    inFields: 'any',
    enabled: always,
    run: (c) => c.clear(),
  },
  export: {
    keys: null,
    match: noKey,
    label: 'editor.export',
    hint: 'editor.action.export',
    icon: 'export',
    enabled: always,
    run: (c) => c.exportFile(),
  },
} satisfies Record<string, EditorAction>;

export type EditorActionId = keyof typeof editorActions;

export const actionIds = Object.keys(editorActions) as EditorActionId[];

// The toolbar, in groups: history, the cut, highlights, segments, and the file's way out.
export const toolbarGroups: readonly (readonly EditorActionId[])[] = [
  ['undo', 'redo'],
  ['delete', 'restore'],
  ['highlight', 'unhighlight'],
  ['split', 'merge'],
  ['shortcuts', 'export'],
];

export function actionOf(e: KeyLike): EditorActionId | null {
  return actionIds.find((id) => editorActions[id].match(e)) ?? null;
}
