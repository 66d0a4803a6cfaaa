// The main window: the workspace header, the view navigation, the media panel on the left, the chosen
// view in the centre, the inspector on the right and the task bar at the bottom. The open workspace
// is the most recently opened one, and follows the selector's "workspace-selection-completed".
// Everything below the header is the open workspace's: a switch to another one draws it anew, as that
// workspace was left (its scope, common/workspaceScope.ts), and what fails there is its failure.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { WorkspaceRecord } from '@generated/bindings';
import { createPortal } from 'react-dom';
import { readWorkspaces } from '../client/startupReads';
import { useEvent, useOnReconnect } from '../client/hooks';
import { useT } from '../i18n/messages';
import { FailureScope, HeldFailures, useReportFailure } from '../common/failures';
import { regions, views, type ViewEntry } from './views';
import { ViewBoundary } from './ViewBoundary';
import { rememberInAddress, useShowViewRequests, viewInAddress } from '../common/showView';
import { showWorkspaceSelector, toggleQuickPane } from '../common/windowPages';
import { columnShown, SideColumnToggles, sideColumnId, useSideColumns } from './SideColumns';
import { ViewVisit } from '../common/viewProps';
import { followShownWorkspace, readScope, scopeKey, showWorkspace, useScoped, useShownWorkspace } from '../common/workspaceScope';

let visits = 0;
const nextVisit = () => ++visits;

// The view of the window before any workspace's own: the one the page's address names.
let windowView = { id: viewInAddress() ?? views[0]!.id, visit: 0 };
const CHOSEN_VIEW = scopeKey('shell.view', () => windowView);
// The centre area's scroll of each kept view.
const CENTRE_SCROLL = scopeKey('shell.centreScroll', () => new Map<string, number>());
// The views kept 'once shown' that were shown in the workspace, mounted from then on.
const SHOWN_KEPT = scopeKey('shell.shownKept', () => new Set<string>());
// The views kept 'once shown' are readied this long after a workspace is shown, one by one, this far
// apart: each is a few tens of milliseconds of the page's time.
const READY_AFTER_MS = 1000;
const READY_APART_MS = 300;
const onceShown = views.filter((v) => v.kept === 'once shown');

// A workspace shown the first time opens on the view the window showed until then.
followShownWorkspace((from) => {
  windowView = readScope(from, CHOSEN_VIEW);
});

function useOpenWorkspace() {
  const report = useReportFailure();
  const workspace = useShownWorkspace();
  const load = useCallback(
    async (preferredId?: number) => {
      try {
        const list = await readWorkspaces();
        showWorkspace(list.find((w) => w.id === preferredId) ?? list[0] ?? null);
      } catch (e) {
        report(e);
      }
    },
    [report],
  );
  useEffect(() => void load(), [load]);
  useEvent('workspace-selection-completed', (payload) => void load(payload.workspaceId));
  useOnReconnect(() => void load(workspace?.id));
  return workspace;
}

export function Shell() {
  const t = useT();
  const report = useReportFailure();
  const workspace = useOpenWorkspace();
  // The view chosen in the shown workspace, and how many times the window has changed views: a kept
  // view shown again knows it. Each workspace is given back on the view it was left on; one shown the
  // first time opens on the view the window shows.
  const [chosen, setChosen] = useScoped(CHOSEN_VIEW);
  const setViewId = useCallback((id: string) => setChosen((now) => (now.id === id ? now : { id, visit: nextVisit() })), [setChosen]);
  const view = views.find((v) => v.id === chosen.id) ?? views[0]!;
  const [shownKept] = useScoped(SHOWN_KEPT);
  if (view.kept === 'once shown') shownKept.add(view.id);
  // How many of the views kept 'once shown' are readied (in the list's order) in the workspace's part of
  // the window, which a switch draws anew: from none again, so that the switch itself does not wait.
  const shownId = workspace?.id ?? null;
  const [readiedIn, setReadiedIn] = useState({ workspaceId: shownId, count: 0 });
  const readied = readiedIn.workspaceId === shownId ? readiedIn.count : 0;
  const mounted = (v: ViewEntry) => v === view || v.kept === 'always' || (v.kept === 'once shown' && (shownKept.has(v.id) || onceShown.indexOf(v) < readied));
  useEffect(() => {
    if (readied >= onceShown.length) return;
    const timer = setTimeout(() => setReadiedIn({ workspaceId: shownId, count: readied + 1 }), readied === 0 ? READY_AFTER_MS : READY_APART_MS);
    return () => clearTimeout(timer);
  }, [readied, shownId]);
  useEffect(() => {
    rememberInAddress({ view: view.id });
  }, [view.id]);

  // The centre area scrolls for every view: a view opens at its top, a kept one where it was left
  // (noted as it scrolls, since the area has the next view's content by the time it is chosen).
  const centre = useRef<HTMLElement>(null);
  const [scrolled] = useScoped(CENTRE_SCROLL);
  useLayoutEffect(() => {
    if (centre.current) centre.current.scrollTop = view.kept ? (scrolled.get(view.id) ?? 0) : 0;
  }, [view, scrolled]);
  useShowViewRequests(
    useCallback(
      (id: string) => {
        if (views.some((v) => v.id === id)) setViewId(id);
      },
      [setViewId],
    ),
  );

  useEffect(() => {
    // Alt+1 … Alt+6 choose a view from anywhere in the window.
    const onKey = (event: KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.metaKey) return;
      const chosen = views[Number(event.key) - 1];
      if (!chosen) return;
      event.preventDefault();
      setViewId(chosen.id);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [setViewId]);

  const columns = useSideColumns();
  const { mediaPanel: MediaPanel, inspector: Inspector, taskBar: TaskBar } = regions;
  return (
    <div className="shell" data-view={view.id} data-side={columns.shown}>
      <header className="shell-header">
        <span className="brand" aria-hidden="true">
          {t('app.name')}
        </span>
        <h1 className="workspace-name" aria-label={t('shell.workspace')}>
          {workspace ? workspace.name : t('shell.noWorkspace')}
        </h1>
        <SideColumnToggles columns={columns} />
        <button type="button" onClick={() => showWorkspaceSelector().catch(report)}>
          {t('shell.switchWorkspace')}
        </button>
        <button type="button" onClick={() => toggleQuickPane().catch(report)}>
          {t('shell.quickPane')}
        </button>
      </header>
      <nav className="shell-nav" aria-label={t('shell.navigation')}>
        <ul>
          {views.map((v, index) => (
            <li key={v.id}>
              <button type="button" aria-current={v.id === view.id ? 'page' : undefined} aria-keyshortcuts={`Alt+${index + 1}`} onClick={() => setViewId(v.id)}>
                {t(v.title)}
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <FailureScope key={workspace?.id ?? 'none'} workspaceId={workspace?.id ?? null}>
        <aside className="shell-media" id={sideColumnId('media')} hidden={!columnShown(columns.shown, 'media')} aria-label={t('shell.mediaPanel')}>
          <ViewBoundary>
            <MediaPanel workspace={workspace} />
          </ViewBoundary>
        </aside>
        <main className="shell-centre" aria-label={t(view.title)} ref={centre} onScroll={(e) => scrolled.set(view.id, e.currentTarget.scrollTop)}>
          {/* Each view in a boundary of its own, so that choosing another view leaves a failure behind. A
              kept view stays mounted, hidden, while another is shown, and comes back as it was left. */}
          {views.filter(mounted).map((v) => {
            const drawn = <DrawnView Component={v.Component} workspace={workspace} visit={v === view ? chosen.visit : null} />;
            return v.kept === 'once shown' ? (
              <Readied key={v.id} shown={shownKept.has(v.id)} hidden={v !== view}>
                {drawn}
              </Readied>
            ) : (
              <div key={v.id} className="shell-view" hidden={v !== view}>
                {drawn}
              </div>
            );
          })}
        </main>
        <aside className="shell-inspector" id={sideColumnId('inspector')} hidden={!columnShown(columns.shown, 'inspector')} aria-label={t('shell.inspector')}>
          <ViewBoundary>
            <Inspector workspace={workspace} />
          </ViewBoundary>
        </aside>
        <footer className="shell-tasks" aria-label={t('shell.taskBar')}>
          <TaskBar workspace={workspace} />
        </footer>
      </FailureScope>
    </div>
  );
}

// One view in its boundary: drawn again only when its workspace or its visit changes, so that the kept
// views hidden behind the one shown do no work when the window changes views.
const DrawnView = memo(function DrawnView({
  Component,
  workspace,
  visit,
}: {
  Component: ViewEntry['Component'];
  workspace: WorkspaceRecord | null;
  visit: number | null;
}) {
  return (
    <ViewBoundary>
      <ViewVisit.Provider value={visit}>
        <Component workspace={workspace} />
      </ViewVisit.Provider>
    </ViewBoundary>
  );
});

// A view kept 'once shown', drawn into an element of its own, out of the page, until it is first shown:
// readied while the window is quiet, its first showing only puts in the page what is drawn already.
// What fails in it meanwhile is told once it is shown.
function Readied({ shown, hidden, children }: { shown: boolean; hidden: boolean; children: ReactNode }) {
  const slot = useRef<HTMLDivElement>(null);
  const [drawn] = useState(() => {
    const element = document.createElement('div');
    element.className = 'shell-view';
    return element;
  });
  useLayoutEffect(() => {
    if (shown) slot.current?.appendChild(drawn);
  }, [shown, drawn]);
  return (
    <div ref={slot} className="shell-view" hidden={hidden}>
      <HeldFailures held={!shown}>{createPortal(children, drawn)}</HeldFailures>
    </div>
  );
}
