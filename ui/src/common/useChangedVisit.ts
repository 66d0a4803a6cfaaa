// A kept view's reads on a return to it (app/views.ts): a number that moves when the view is shown
// again after another one and something stored may have changed meanwhile (client/changeStamp.ts),
// and stays on a return after views that only read, so that a return reads nothing again. An effect
// that reads depends on it; in a view drawn anew on every visit it never moves.
import { useEffect, useRef, useState } from 'react';
import { changeStamp } from '../client/changeStamp';
import { useViewShown, useVisit } from './viewProps';

export function useChangedVisit(): number {
  const shown = useViewShown();
  const visit = useVisit();
  const [openedAt] = useState(visit);
  const stampWhenHidden = useRef<number | null>(null);
  const [changed, setChanged] = useState(0);
  useEffect(() => {
    if (!shown) stampWhenHidden.current = changeStamp();
  }, [shown]);
  useEffect(() => {
    if (visit !== openedAt && stampWhenHidden.current !== changeStamp()) setChanged((n) => n + 1);
  }, [visit, openedAt]);
  return changed;
}
