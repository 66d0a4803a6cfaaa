// How the editor reads a key press: the modifiers an action's key asks for. Letter keys act only
// without Ctrl/Alt; each action's own key is in its record (actions.ts).
export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export const ctrl = (e: KeyLike): boolean => (e.ctrlKey || e.metaKey) && !e.altKey;
export const plain = (e: KeyLike): boolean => !e.ctrlKey && !e.metaKey && !e.altKey;
export const letter = (e: KeyLike, l: string): boolean => e.key.toLowerCase() === l;
