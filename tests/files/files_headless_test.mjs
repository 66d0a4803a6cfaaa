// The workspace files commands through the real program's headless front end, called from pages in
// Debian's chromium: opening and choosing a workspace, the tree and its edits, the watcher's events
// reaching the page, the file manager's checks, going back to the selector and deleting the
// workspace. Exits 77 (skipped) only when chromium cannot start at all.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync, existsSync, rmSync, copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { launchChromiumOrSkip, startApp } from '../testing/app_harness.mjs';

const [exe, npmDir] = process.argv.slice(2);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const names = (nodes) => nodes.flatMap((n) => [n.relativePath, ...names(n.children)]);
let app;
let browser;

after(async () => {
  if (browser) await browser.close();
  if (app) await app.stop();
});

test('the workspace files commands from pages: choosing a workspace, its tree and edits, the watcher, the file manager, deletion', async (t) => {
  app = await startApp(exe);
  const { env, root, token, url } = app;
  const folder = join(env.HOME, 'Footage');
  mkdirSync(join(folder, 'sub'), { recursive: true });
  const clip = join(root, 'clip.mp4');
  const made = spawnSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=32x32:rate=1:duration=1',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', '-t', '1', '-pix_fmt', 'yuv420p', clip]);
  if (made.status !== 0) throw new Error(`ffmpeg failed: ${made.stderr}`);
  copyFileSync(clip, join(folder, 'clip.mp4'));
  copyFileSync(clip, join(folder, 'sub', 'b.mov'));
  writeFileSync(join(folder, 'notes.txt'), 'not media');

  browser = await launchChromiumOrSkip(npmDir, t);
  if (!browser) return;
  const selector = await browser.newPage();
  await selector.goto(`${url}?token=${token}`);
  await selector.waitForFunction(() => window.__TAMRIX__ !== undefined);
  const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__TAMRIX__.invoke(c, a).catch((e) => ({ error: String(e) })),
    [cmd, args]);

  const broad = await invoke(selector, 'open_workspace', { localPath: env.HOME });
  assert.ok(broad.error !== undefined, `open_workspace refuses the home folder itself (${JSON.stringify(broad)})`);
  const opened = await invoke(selector, 'open_workspace', { localPath: folder });
  assert.ok(opened.name === 'Footage' && opened.localPath === folder, `open_workspace registers the folder (${JSON.stringify(opened)})`);
  const again = await invoke(selector, 'open_workspace', { localPath: join(folder, 'sub', '..') });
  assert.ok(again.id === opened.id, 'opening the same folder again keeps its row');
  const listed = await invoke(selector, 'list_workspaces');
  assert.ok(listed.length === 1 && listed[0].id === opened.id, 'list_workspaces holds it');

  const goneFolder = join(env.HOME, 'Gone');
  mkdirSync(goneFolder);
  const goneWorkspace = await invoke(selector, 'open_workspace', { localPath: goneFolder });
  rmSync(goneFolder, { recursive: true });
  const noFolder = await invoke(selector, 'complete_workspace_selection', { workspaceId: goneWorkspace.id, openFirstMedia: false });
  assert.ok(String(noFolder.error).startsWith(`Failed to resolve workspace directory ${goneFolder}: `),
    `a selection whose folder is gone fails at the database step (${JSON.stringify(noFolder)})`);
  const stillOpen = await invoke(selector, 'plugin:window|get_all_windows');
  assert.ok(Array.isArray(stillOpen) && stillOpen.includes('workspace-selector'), 'and leaves the selector open');
  const missing = await invoke(selector, 'complete_workspace_selection', { workspaceId: 999, openFirstMedia: false });
  assert.ok(String(missing.error).length > 0, `complete_workspace_selection of an unknown id fails (${JSON.stringify(missing)})`);
  // The selector closes itself here, so its own call gets no answer.
  await selector.evaluate((id) => { window.__TAMRIX__.invoke('complete_workspace_selection', { workspaceId: id, openFirstMedia: true }); },
    opened.id);
  const main = await browser.newPage();
  await main.goto(`${url}index.html?window=main&token=${token}`);
  await main.waitForFunction(() => window.__TAMRIX__ !== undefined);
  for (let i = 0; i < 100; i++) {
    const windows = await invoke(main, 'plugin:window|get_all_windows');
    if (Array.isArray(windows) && !windows.includes('workspace-selector')) break;
    await sleep(100);
  }
  assert.ok(existsSync(join(folder, '.tamrix', 'db.sqlite')) && existsSync(join(folder, '.tamrix', 'vec.sqlite')),
    'complete_workspace_selection prepares both workspace databases');

  await main.evaluate(() => {
    window.__changes = [];
    return window.__TAMRIX__.listen('workspace-tree-changed', (e) => window.__changes.push(e.payload));
  });
  const tree = await invoke(main, 'list_workspace_tree', { workspaceId: opened.id });
  assert.ok(JSON.stringify(names(tree.nodes)) === JSON.stringify(['sub', 'sub/b.mov', 'clip.mp4']),
    `list_workspace_tree lists the media only (${JSON.stringify(tree.nodes && names(tree.nodes))})`);
  assert.ok(tree.rootPath === folder && tree.rootName === 'Footage', 'the snapshot names its root');

  copyFileSync(clip, join(folder, 'new.mp4'));
  await main.waitForFunction(() => window.__changes.some((c) => c.changeType === 'upsert' && c.relativePath === 'new.mp4'),
    null, { timeout: 10000 }).catch(() => {});
  const changes = await main.evaluate(() => window.__changes);
  assert.ok(changes.some((c) => c.relativePath === 'new.mp4' && c.node.name === 'new.mp4'),
    `a file copied in reaches the page as a tree change (${JSON.stringify(changes.map((c) => c.relativePath))})`);
  // The watcher's automatic indexing goes through the real task queue: the new video becomes a
  // workspace_index execution of this workspace, which indexes it.
  let indexJob;
  for (let i = 0; i < 150 && !(indexJob && ['failed', 'completed'].includes(indexJob.status)); i++) {
    const jobs = await invoke(main, 'list_task_executions');
    indexJob = Array.isArray(jobs) && jobs.find((j) => j.taskType === 'workspace_index' && j.projectSpaceId === opened.id &&
      String(j.parametersJson).includes('new.mp4'));
    await sleep(200);
  }
  assert.ok(indexJob && indexJob.status === 'completed',
    `a new video is indexed automatically (${JSON.stringify(indexJob)})`);

  const found = await invoke(main, 'search_workspace_tree', { workspaceId: opened.id, query: ' B.MOV ' });
  assert.ok(found.query === 'B.MOV' && JSON.stringify(found.matchedIds) === '["sub/b.mov"]' &&
    JSON.stringify(found.expandedIds) === '["sub"]', `search_workspace_tree finds and expands (${JSON.stringify(found)})`);

  const renamed = await invoke(main, 'rename_workspace_tree_entry', { workspaceId: opened.id, relativePath: 'clip.mp4', nextName: 'take1.mp4' });
  assert.ok(renamed.nodes && names(renamed.nodes).includes('take1.mp4') && existsSync(join(folder, 'take1.mp4')),
    'rename_workspace_tree_entry renames on disk and answers the new tree');
  const clash = await invoke(main, 'rename_workspace_tree_entry', { workspaceId: opened.id, relativePath: 'take1.mp4', nextName: 'new.mp4' });
  assert.ok(clash.error === 'Target path already exists for workspace entry take1.mp4', `a rename never overwrites (${clash.error})`);
  const escape = await invoke(main, 'rename_workspace_tree_entry', { workspaceId: opened.id, relativePath: '../Footage/take1.mp4', nextName: 'x.mp4' });
  assert.ok(escape.error === 'Workspace relative path contains invalid segments', `a path leaving the root is refused (${escape.error})`);

  const moved = await invoke(main, 'move_workspace_tree_entry',
    { workspaceId: opened.id, sourceRelativePath: 'take1.mp4', targetDirectoryRelativePath: 'sub', targetName: null });
  assert.ok(moved.nodes && names(moved.nodes).includes('sub/take1.mp4'), 'move_workspace_tree_entry moves into a folder');
  const into = await invoke(main, 'move_workspace_tree_entry',
    { workspaceId: opened.id, sourceRelativePath: 'sub', targetDirectoryRelativePath: 'sub', targetName: 'x' });
  assert.ok(into.error === 'Cannot move a directory into itself', `a folder cannot move into itself (${into.error})`);

  const deleted = await invoke(main, 'delete_workspace_tree_entry', { workspaceId: opened.id, relativePath: 'sub/b.mov' });
  assert.ok(deleted.nodes && !names(deleted.nodes).includes('sub/b.mov') && !existsSync(join(folder, 'sub', 'b.mov')),
    'delete_workspace_tree_entry deletes the file');

  const empty = await invoke(main, 'open_workspace_in_file_manager', { workspaceId: opened.id, relativePath: '  ' });
  assert.ok(empty.error === 'Workspace relative path cannot be empty', `open_workspace_in_file_manager checks the path (${empty.error})`);
  const outside = await invoke(main, 'open_workspace_in_file_manager', { workspaceId: opened.id, relativePath: 'sub/../../x' });
  assert.ok(outside.error === 'Workspace relative path contains invalid segments', 'and refuses a path out of the workspace');

  const back = await invoke(main, 'show_workspace_selector');
  assert.ok(back === null, `show_workspace_selector answers (${JSON.stringify(back)})`);
  const windows = await invoke(main, 'plugin:window|get_all_windows');
  assert.ok(Array.isArray(windows) && windows.includes('workspace-selector'), `the selector is back (${JSON.stringify(windows)})`);

  const gone = await invoke(main, 'delete_workspace', { workspaceId: opened.id });
  assert.ok(gone === null, `delete_workspace answers (${JSON.stringify(gone)})`);
  const after = await invoke(main, 'list_workspaces');
  assert.ok(Array.isArray(after) && !after.some((w) => w.id === opened.id), 'a deleted workspace is no longer listed');
  const treeGone = await invoke(main, 'list_workspace_tree', { workspaceId: opened.id });
  assert.ok(treeGone.error !== undefined, 'the tree of a deleted workspace is refused');
  assert.ok(app.exited === null, 'the application keeps running');
});
