// The one place that shows failures. Any part of a page reports with `useReportFailure()(error)`;
// the text is the back end's exactly as it arrived (see client/failure.ts), shown in an alert region
// until the user dismisses it. The same text reported twice in a row is shown once. The region takes
// its own room at the foot of the page, which the page gives up while there is a failure to show, so
// it never lies over a control.
// A failure belongs to the workspace whose part of the window reported it (inside <FailureScope>): it
// is kept in that workspace's scope and shown while that workspace is, so that a switch neither
// carries it to another workspace nor loses it. One reported outside any workspace's part (the
// window's header, a page without workspaces) is the page's, shown whatever workspace is.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { failureText } from '../client/failure';
import { useT } from '../i18n/messages';
import { scopeKey, useScoped, writeScope } from './workspaceScope';

interface Notice {
  id: number;
  text: string;
}

type Report = (error: unknown) => void;

interface FailureApi {
  // `workspaceId` undefined: the page's own failure.
  report(error: unknown, workspaceId?: number | null): void;
}

const FailureContext = createContext<FailureApi | null>(null);
const ScopedReport = createContext<Report | null>(null);

const FAILURES = scopeKey<readonly Notice[]>('failures', () => []);

const added = (now: readonly Notice[], notice: Notice) => (now.at(-1)?.text === notice.text ? now : [...now, notice]);

export function FailureProvider({ children }: { children: ReactNode }) {
  const t = useT();
  const [pageNotices, setPageNotices] = useState<readonly Notice[]>([]);
  const [workspaceNotices, setWorkspaceNotices] = useScoped(FAILURES);
  const lastId = useRef(0);
  // The texts are made in the language of the moment of the failure; the report itself stays the same
  // across a language change, so that nothing that holds it is made anew.
  const translate = useRef(t);
  translate.current = t;
  const report = useCallback((error: unknown, workspaceId?: number | null) => {
    const t = translate.current;
    const text = failureText(error, {
      connectionLost: t('failure.connectionLost'),
      unexpected: (detail) => t('failure.unexpected', { detail }),
    });
    const notice = { id: ++lastId.current, text };
    if (workspaceId === undefined) setPageNotices((now) => added(now, notice));
    else writeScope(workspaceId, FAILURES, (now) => added(now, notice));
  }, []);
  const api = useMemo(() => ({ report }), [report]);
  const notices = [...pageNotices.map((n) => ({ ...n, own: setPageNotices })), ...workspaceNotices.map((n) => ({ ...n, own: setWorkspaceNotices }))].sort(
    (a, b) => a.id - b.id,
  );
  return (
    <FailureContext.Provider value={api}>
      <div className="page-body">{children}</div>
      <section className="failures" aria-label={t('failure.region')}>
        {notices.map((notice) => (
          <div key={notice.id} role="alert" className="failure">
            <p className="failure-text">{notice.text}</p>
            <button type="button" className="quiet" onClick={() => notice.own((now) => now.filter((n) => n.id !== notice.id))}>
              {t('failure.dismiss')}
            </button>
          </div>
        ))}
      </section>
    </FailureContext.Provider>
  );
}

/** The part of the window that belongs to one workspace: what is reported inside is that workspace's failure. */
export function FailureScope({ workspaceId, children }: { workspaceId: number | null; children: ReactNode }) {
  const api = useContext(FailureContext);
  if (!api) throw new Error('FailureScope outside <FailureProvider>');
  const report = useCallback((error: unknown) => api.report(error, workspaceId), [api, workspaceId]);
  return <ScopedReport.Provider value={report}>{children}</ScopedReport.Provider>;
}

/** A part of the window not shown yet: what it reports is told once it is shown (`held` false). */
export function HeldFailures({ held, children }: { held: boolean; children: ReactNode }) {
  const outer = useReportFailure();
  const waiting = useRef<unknown[]>([]);
  const stillHeld = useRef(held);
  stillHeld.current = held;
  const report = useCallback((error: unknown) => (stillHeld.current ? waiting.current.push(error) : outer(error)), [outer]);
  useEffect(() => {
    if (held) return;
    for (const error of waiting.current.splice(0)) outer(error);
  }, [held, outer]);
  return <ScopedReport.Provider value={report}>{children}</ScopedReport.Provider>;
}

export function useReportFailure(): Report {
  const api = useContext(FailureContext);
  const scoped = useContext(ScopedReport);
  if (!api) throw new Error('useReportFailure outside <FailureProvider>');
  return scoped ?? api.report;
}
