// The one place that shows failures. Any part of a page reports with `useReportFailure()(error)`;
// the text is the back end's exactly as it arrived (see client/failure.ts), shown in an alert region
// until the user dismisses it. The same text reported twice in a row is shown once. The region takes
// its own room at the foot of the page, which the page gives up while there is a failure to show, so
// it never lies over a control.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import { failureText } from '../client/failure';
import { useT } from '../i18n/messages';

interface Notice {
  id: number;
  text: string;
}

interface FailureApi {
  report(error: unknown): void;
}

const FailureContext = createContext<FailureApi | null>(null);

export function FailureProvider({ children }: { children: ReactNode }) {
  const t = useT();
  const [notices, setNotices] = useState<Notice[]>([]);
  const lastId = useRef(0);
  // `report` stays the same function across a change of language: what holds it (an editor's session,
  // its player, a running task's line) is made once and must not be made anew by a switch of texts.
  const texts = useRef(t);
  texts.current = t;
  const report = useCallback((error: unknown) => {
    const t = texts.current;
    const text = failureText(error, {
      connectionLost: t('failure.connectionLost'),
      unexpected: (detail) => t('failure.unexpected', { detail }),
    });
    setNotices((now) => (now.at(-1)?.text === text ? now : [...now, { id: ++lastId.current, text }]));
  }, []);
  const api = useMemo(() => ({ report }), [report]);
  return (
    <FailureContext.Provider value={api}>
      <div className="page-body">{children}</div>
      <section className="failures" aria-label={t('failure.region')}>
        {notices.map((notice) => (
          <div key={notice.id} role="alert" className="failure">
            <p className="failure-text">{notice.text}</p>
            <button type="button" className="quiet" onClick={() => setNotices((now) => now.filter((n) => n.id !== notice.id))}>
              {t('failure.dismiss')}
            </button>
          </div>
        ))}
      </section>
    </FailureContext.Provider>
  );
}

export function useReportFailure(): (error: unknown) => void {
  const api = useContext(FailureContext);
  if (!api) throw new Error('useReportFailure outside <FailureProvider>');
  return api.report;
}
