// The main window's left panel: the open workspace's media tree with each file's index state,
// the tree's search and edits, and the indexing actions with their live progress and result.
// Only the rows in view are drawn, so a tree of ten thousand files scrolls like a short one.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import type { WorkspaceTreeNode, WorkspaceTreeSnapshot } from '@generated/bindings';
import { backend } from '../client/commands';
import { useReportFailure } from '../common/failures';
import type { ViewProps } from '../common/viewProps';
import { useT } from '../i18n/messages';
import './library.css';
import { DeleteDialog, MoveDialog, RenameDialog } from './EntryDialogs';
import { AnalysisOfferDialog, IndexingSettingsDialog } from './IndexingDialogs';
import { IndexRunSummary } from './IndexRunSummary';
import { IndexScope } from './IndexScope';
import { followMove, openInEditor } from '../common/openMedia';
import { selectFile, useLibrary } from './libraryState';
import { setWorkspaceFiles, setWorkspaceFolderMissing } from '../common/workspaceFiles';
import { indexStateOf } from './model/indexState';
import { reportOfLog, reportOfResult, withFilesGone, type RunReport } from './model/runReport';
import { allFiles, ancestorPaths, fileNodes, filesBelow, findNode, flattenTree, isAudioPath, isLeftOutByWorkspaceRun } from './model/tree';
import { ROW_HEIGHT, TreeRowView } from './TreeRowView';
import { TreeMenu, type TreeMenuItem } from './TreeMenu';
import { useDurations } from './useDurations';
import { useIndexBook } from './useIndexBook';
import { useIndexing, type IndexAction } from './useIndexing';
import { useWorkspaceTree } from './useWorkspaceTree';
import { scopeKey, useScopedIn } from '../common/workspaceScope';

// Reads for the rows in view wait until the list has rested this long.
const READ_PAUSE_MS = 120;

// The folders the user opened in each workspace's tree.
const EXPANDED = scopeKey<ReadonlySet<string>>('library.expanded', () => new Set());

type Edit = { kind: 'rename' | 'move' | 'delete'; node: WorkspaceTreeNode };
type Menu = { node: WorkspaceTreeNode; x: number; y: number };

export function MediaPanel({ workspace }: ViewProps) {
  const t = useT();
  const report = useReportFailure();
  const workspaceId = workspace?.id ?? null;
  const tree = useWorkspaceTree(workspaceId);
  const roots = useMemo(
    () => [tree.snapshot?.rootPath, workspace?.localPath].filter((r): r is string => Boolean(r)),
    [tree.snapshot?.rootPath, workspace?.localPath],
  );
  const book = useLibrary((s) => s.book);
  const selected = useLibrary((s) => s.selected);
  const indexBook = useIndexBook(workspaceId, roots);
  const indexing = useIndexing(workspaceId, indexBook.takeResult);
  const durations = useDurations(workspaceId);

  const [expanded, setExpanded] = useScopedIn(workspaceId, EXPANDED);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [edit, setEdit] = useState<Edit | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  // The other parts of the library show only files that are in the folder now.
  const folderPath = workspace?.localPath ?? null;
  useEffect(() => {
    if (workspaceId !== null && folderPath !== null && tree.missing !== null) setWorkspaceFolderMissing(workspaceId, folderPath, tree.missing);
    else setWorkspaceFiles(workspaceId, tree.snapshot ? fileNodes(tree.snapshot.nodes) : null);
  }, [workspaceId, folderPath, tree.snapshot, tree.missing]);
  // A selected file that left the tree (deleted, or moved by something else) is no longer selected.
  useEffect(() => {
    if (selected && tree.snapshot && !findNode(tree.snapshot.nodes, selected)) selectFile(null);
  }, [selected, tree.snapshot]);

  const searching = tree.search !== null;
  const shown = useMemo(() => (tree.search ? tree.search.snapshot.nodes : (tree.snapshot?.nodes ?? [])), [tree.search, tree.snapshot]);
  const open = useMemo(() => (searching ? new Set(tree.search!.expandedIds) : expanded), [searching, tree.search, expanded]);
  const matched = useMemo(() => new Set(tree.search?.matchedIds ?? []), [tree.search]);
  const rows = useMemo(() => flattenTree(shown, open), [shown, open]);
  const scope = useMemo(() => {
    const files = allFiles(tree.snapshot?.nodes ?? []);
    const nodes = fileNodes(tree.snapshot?.nodes ?? []);
    const waitingAudio = files.filter((p) => isAudioPath(p) && indexStateOf(book, p) === 'not_indexed');
    // A run takes each video without a completed index (a lightweight one is indexed again) and each
    // one changed since its index.
    const completed = (p: string) => book.indexed.has(p) && book.kinds.get(p) !== 'lightweight' && indexStateOf(book, p, nodes.get(p)) !== 'changed';
    const pending = files.filter((p) => !isAudioPath(p) && !completed(p));
    const leftOut = pending.filter(isLeftOutByWorkspaceRun).length;
    return { videos: pending.length - leftOut, leftOut, waitingAudio };
  }, [tree.snapshot, book]);

  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW_HEIGHT, overscan: 8 });
  const items = virtual.getVirtualItems();

  // The last run as it ended, then checked against the folder as it is now: a file indexed and
  // then deleted or moved away meanwhile is not reported as indexed.
  const { progress, log } = indexBook;
  const resultReport = useMemo(() => (indexing.result ? reportOfResult(indexing.result, roots) : null), [indexing.result, roots]);
  const logReport = useMemo(() => (progress?.phase === 'completed' ? reportOfLog(log, progress) : null), [progress, log]);
  const ended = resultReport ?? logReport;
  const [checked, setChecked] = useState<{ of: RunReport; report: RunReport } | null>(null);
  useEffect(() => {
    if (!ended || workspaceId === null) return;
    if (ended.indexed.length === 0) return setChecked({ of: ended, report: ended });
    let live = true;
    backend
      .listWorkspaceTree(workspaceId)
      .then((now) => live && setChecked({ of: ended, report: withFilesGone(ended, (path) => findNode(now.nodes, path) !== undefined) }))
      .catch(report);
    return () => {
      live = false;
    };
  }, [ended, workspaceId, report]);
  const runReport = checked && checked.of === ended ? checked.report : null;

  // A failed file named in the summary is shown in the tree: its folders open, it is selected,
  // scrolled into view and given the keys.
  const [revealing, setRevealing] = useState<string | null>(null);
  const listed = useCallback((path: string) => findNode(tree.snapshot?.nodes ?? [], path) !== undefined, [tree.snapshot]);
  const reveal = useCallback(
    (path: string) => {
      setExpanded((now) => new Set([...now, ...ancestorPaths(path)]));
      selectFile(path);
      setRevealing(path);
    },
    [setExpanded],
  );
  useEffect(() => {
    if (revealing === null || searching) return;
    const index = rows.findIndex((r) => r.node.relativePath === revealing);
    if (index < 0) return;
    virtual.scrollToIndex(index, { align: 'center' });
    setRevealing(null);
    requestAnimationFrame(() => scroller.current?.querySelector<HTMLElement>(`[data-path="${CSS.escape(revealing)}"]`)?.focus());
  }, [revealing, rows, searching, virtual]);

  // Rows in view learn their stored index and duration once the scrolling rests; nothing is read
  // for rows out of view or flying by.
  const visibleFiles = items.map((i) => rows[i.index]?.node).filter((n): n is WorkspaceTreeNode => Boolean(n && !n.isDirectory));
  const visibleKey = visibleFiles.map((n) => n.relativePath).join('\n');
  const latestVisible = useRef(visibleFiles);
  latestVisible.current = visibleFiles;
  useEffect(() => {
    const timer = setTimeout(() => {
      indexBook.want(
        latestVisible.current.map((n) => n.relativePath),
        book,
      );
      durations.want(latestVisible.current, book);
    }, READ_PAUSE_MS);
    return () => clearTimeout(timer);
    // visibleKey stands for the rows in view, read through latestVisible.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visibleKey, book]);

  const toggle = useCallback(
    (path: string) => {
      setExpanded((now) => {
        const next = new Set(now);
        if (!next.delete(path)) next.add(path);
        return next;
      });
    },
    [setExpanded],
  );
  const select = useCallback((node: WorkspaceTreeNode) => selectFile(node.relativePath), []);
  const openFile = useCallback(
    (node: WorkspaceTreeNode) => {
      selectFile(node.relativePath);
      if (workspace) openInEditor(`${workspace.localPath}/${node.relativePath}`);
    },
    [workspace],
  );
  const openMenu = useCallback((node: WorkspaceTreeNode, x: number, y: number) => setMenu({ node, x, y }), []);
  const closeMenu = () => {
    if (menu) scroller.current?.querySelector<HTMLElement>(`[data-path="${CSS.escape(menu.node.relativePath)}"]`)?.focus();
    setMenu(null);
  };

  // The editor's file follows a rename or move of itself or of a folder holding it, once the files
  // of the new tree are known, so that it is never taken for a file gone from the folder.
  const followEntry = useCallback(
    (next: WorkspaceTreeSnapshot, from: string, to: string) => {
      setWorkspaceFiles(workspaceId, fileNodes(next.nodes));
      for (const root of roots) followMove(`${root}/${from}`, `${root}/${to}`);
    },
    [workspaceId, roots],
  );
  const moveEntry = useCallback(
    async (source: string, targetFolder: string) => {
      if (workspaceId === null) return;
      const parent = ancestorPaths(source).at(-1) ?? '';
      if (parent === targetFolder || source === targetFolder) return;
      const done = await tree.edit(() => backend.moveWorkspaceTreeEntry(workspaceId, source, targetFolder, null));
      const target = `${targetFolder ? `${targetFolder}/` : ''}${source.split('/').pop()}`;
      if (done) followEntry(done, source, target);
      if (done && selected === source) selectFile(target);
      if (done && targetFolder) setExpanded((now) => new Set([...now, targetFolder, ...ancestorPaths(targetFolder)]));
    },
    [workspaceId, tree, selected, followEntry, setExpanded],
  );

  const dropEntry = useCallback((source: string, target: string) => void moveEntry(source, target), [moveEntry]);
  const start = (action: IndexAction) => void indexing.start(action);
  const fileActions = (node: WorkspaceTreeNode) => {
    const items: TreeMenuItem[] = [];
    if (node.isDirectory) {
      items.push({
        label: t('menu.indexFolder'),
        run: () => workspaceId !== null && void backend.enqueueWorkspaceIndexTask(workspaceId, node.relativePath, false).catch(report),
      });
      items.push({ label: t('menu.indexLightweight'), run: () => start({ kind: 'lightweight', relativePaths: filesBelow(node) }) });
    } else {
      items.push({ label: t('menu.openInEditor'), run: () => openFile(node) });
      items.push({ label: t('menu.indexFile'), run: () => start({ kind: 'file', relativePath: node.relativePath }) });
      items.push({ label: t('menu.indexLightweight'), run: () => start({ kind: 'lightweight', relativePaths: [node.relativePath] }) });
    }
    items.push({ label: t('menu.rename'), run: () => setEdit({ kind: 'rename', node }) });
    items.push({ label: t('menu.move'), run: () => setEdit({ kind: 'move', node }) });
    items.push({
      label: t('menu.reveal'),
      run: () => workspaceId !== null && void backend.openWorkspaceInFileManager(workspaceId, node.relativePath).catch(report),
    });
    items.push({ label: t('menu.delete'), run: () => setEdit({ kind: 'delete', node }) });
    return items;
  };

  if (!workspace) return <p className="library-empty">{t('library.noWorkspace')}</p>;
  if (tree.missing !== null) {
    return (
      <section role="alert" className="media-panel folder-missing" aria-label={t('library.folderMissing')}>
        <h2>{t('library.folderMissing')}</h2>
        <p>{t('library.folderMissing.text', { path: workspace.localPath })}</p>
        <p className="muted">{tree.missing}</p>
        <button type="button" className="primary" onClick={() => void backend.showWorkspaceSelector().catch(report)}>
          {t('shell.switchWorkspace')}
        </button>
      </section>
    );
  }

  return (
    <div className="media-panel">
      <div className="media-panel-actions">
        <input
          type="search"
          className="tree-search"
          aria-label={t('library.search')}
          placeholder={t('library.search')}
          value={tree.query}
          onChange={(e) => tree.setQuery(e.target.value)}
        />
        <button
          type="button"
          className="primary"
          title={t('library.indexWorkspace.hint')}
          disabled={indexing.checking}
          aria-busy={indexing.checking}
          onClick={() => start({ kind: 'workspace-task' })}
        >
          {t('library.indexWorkspace')}
        </button>
        <button
          type="button"
          title={t('library.indexNow.hint')}
          disabled={indexing.running || indexing.checking}
          aria-busy={indexing.checking}
          onClick={() => start({ kind: 'workspace-now' })}
        >
          {t('library.indexNow')}
        </button>
        <button type="button" onClick={() => setSettingsOpen(true)}>
          {t('library.indexingSettings')}
        </button>
        <button type="button" className="quiet" onClick={() => void backend.openWorkspaceInFileManager(workspace.id, null).catch(report)}>
          {t('library.revealWorkspace')}
        </button>
      </div>
      {searching && <p className="tree-matches">{t('library.matches', { count: tree.search!.matchCount })}</p>}
      <div
        ref={scroller}
        className="tree-scroller"
        role="tree"
        aria-label={t('library.tree')}
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          // A drop on the panel's empty space moves the entry to the top level.
          if (e.target !== e.currentTarget) return;
          const source = e.dataTransfer.getData('application/x-tamrix-tree-entry');
          if (source) void moveEntry(source, '');
        }}
      >
        {tree.snapshot && rows.length === 0 && <p className="library-empty">{t(searching ? 'library.noMatch' : 'library.noMedia')}</p>}
        <div style={{ height: virtual.getTotalSize(), position: 'relative' }}>
          {items.map((item) => {
            const row = rows[item.index]!;
            const path = row.node.relativePath;
            const state = row.node.isDirectory ? null : indexStateOf(book, path, row.node);
            return (
              <TreeRowView
                key={path}
                node={row.node}
                depth={row.depth}
                expanded={row.expanded}
                state={state}
                duration={row.node.isDirectory ? null : ((state === 'changed' ? undefined : book.durations.get(path)) ?? durations.of(row.node) ?? null)}
                selected={selected === path}
                matched={matched.has(path)}
                top={item.start}
                onToggle={toggle}
                onSelect={select}
                onOpen={openFile}
                onMenu={openMenu}
                onDrop={dropEntry}
              />
            );
          })}
        </div>
      </div>
      {/* At the panel's foot, so that a run which starts, moves on or ends never moves the rows under the
          pointer: the tree only gets shorter or longer at its bottom. */}
      {/* A live status that is there before a run starts, so that a screen reader hears how it ends. */}
      <div className="index-run-status" role="status">
        <IndexRunSummary
          progress={progress}
          liveFailures={log.failures}
          report={runReport}
          running={indexing.running}
          roots={roots}
          listed={listed}
          onShow={reveal}
        />
      </div>
      <IndexScope
        videos={scope.videos}
        leftOut={scope.leftOut}
        waitingAudio={scope.waitingAudio}
        busy={indexing.running}
        onIndexAudio={() => start({ kind: 'files', relativePaths: [...scope.waitingAudio] })}
      />
      {menu && <TreeMenu label={menu.node.name} x={menu.x} y={menu.y} items={fileActions(menu.node)} onClose={closeMenu} />}
      {edit?.kind === 'rename' && (
        <RenameDialog
          node={edit.node}
          onCancel={() => setEdit(null)}
          onRename={async (name) => {
            const next = await tree.edit(() => backend.renameWorkspaceTreeEntry(workspace.id, edit.node.relativePath, name));
            if (next) {
              setEdit(null);
              const parent = ancestorPaths(edit.node.relativePath).at(-1);
              const renamed = parent ? `${parent}/${name.trim()}` : name.trim();
              followEntry(next, edit.node.relativePath, renamed);
              if (selected === edit.node.relativePath) selectFile(renamed);
            }
          }}
        />
      )}
      {edit?.kind === 'move' && (
        <MoveDialog
          node={edit.node}
          tree={tree.snapshot?.nodes ?? []}
          rootName={tree.snapshot?.rootName ?? workspace.name}
          onCancel={() => setEdit(null)}
          onMove={(target) => {
            setEdit(null);
            void moveEntry(edit.node.relativePath, target);
          }}
        />
      )}
      {edit?.kind === 'delete' && (
        <DeleteDialog
          node={edit.node}
          onCancel={() => setEdit(null)}
          onDelete={async () => {
            if (await tree.edit(() => backend.deleteWorkspaceTreeEntry(workspace.id, edit.node.relativePath))) {
              setEdit(null);
              if (selected === edit.node.relativePath || selected?.startsWith(`${edit.node.relativePath}/`)) selectFile(null);
            }
          }}
        />
      )}
      {settingsOpen && <IndexingSettingsDialog onClose={() => setSettingsOpen(false)} />}
      {indexing.offer && (
        <AnalysisOfferDialog
          offer={indexing.offer}
          busy={indexing.running}
          onAnswer={(switches) => void indexing.answer(switches)}
          onDismiss={indexing.dismiss}
        />
      )}
    </div>
  );
}
