// What the main window hands every view and side region: the open workspace, or null while none is
// open. The registry (app/views.ts) lists the components that take it.
import { createContext, useContext, useState } from 'react';
import type { WorkspaceRecord } from '@generated/bindings';

export interface ViewProps {
  workspace: WorkspaceRecord | null;
}

/** The number of the window's view choices when this view was last chosen; null while a kept view (app/views.ts) is hidden. */
export const ViewVisit = createContext<number | null>(0);

/** Whether the view is the one shown; a kept view is mounted while hidden too. */
export const useViewShown = (): boolean => useContext(ViewVisit) !== null;

/** Whether the view has been shown since it was mounted (one readied before it is shown has not). */
export function useShownOnce(): boolean {
  const shown = useViewShown();
  const [once, setOnce] = useState(shown);
  if (shown && !once) setOnce(true);
  return once || shown;
}

/**
 * A number that changes each time the view is shown again after another one, and never while it is
 * hidden: an effect that reads the back end depends on it, so that a kept view reads again what other
 * views may have changed meanwhile.
 */
export function useVisit(): number {
  const visit = useContext(ViewVisit);
  const [last, setLast] = useState(visit ?? 0);
  if (visit !== null && visit !== last) setLast(visit);
  return visit ?? last;
}
