// The workspace folder changed on disk while the program runs, as an editor's footage folder is:
// files deleted, renamed, copied over and moved away and back, and the folder itself renamed away
// and back. The library, the category grid and the editor show what is in the folder now, keep
// what is stored, and follow the open file through a rename in the tree with its transcript, play
// head and undo history.
//
// The program is the application built with the speech tests' hooks (tests/app/flow/flow_app.cpp),
// whose worker transcribes talk.mp4 with known words.
import assert from 'node:assert/strict';
import { copyFileSync, renameSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { EXE, run, startInterface } from '../testing/app_harness.mjs';
import { flowEnv, makeTranscribedTalk } from './transcribed_talk.mjs';

const LIMIT_MS = 120000;
let ui;
let page;
let folder;
let workspaceId;
let talkPath;
let passesBefore;

const call = (command, args) => ui.call(page, command, args);
const until = (read, good, what) => ui.until(page, read, good, what, LIMIT_MS);
const tree = () => page.getByRole('tree', { name: 'Media files' });
const row = (name) => tree().getByRole('treeitem', { name, exact: true });
const stateOf = (name) => row(name).locator('[data-state]').getAttribute('data-state');
const nav = (name) => page.getByRole('navigation').getByRole('button', { name, exact: true });
const centre = () => page.getByRole('main');
const card = (name) => centre().getByRole('button', { name: new RegExp(`^${name.replace('.', '\\.')}`) });
// The watcher's lightweight passes over interview.mp4 (one after each rename or move into its name).
const passes = async () => (await ui.tasksOf(page, 'workspace_index')).filter((t) =>
  JSON.parse(t.parametersJson ?? '{}').relativePath === 'interview.mp4');
const transcript = () => page.getByRole('textbox', { name: 'Transcript' });
const word = (text) => transcript().getByText(text, { exact: true }).first();
const struck = (locator) => locator.evaluate((el) => [el, ...el.querySelectorAll('*')]
  .some((e) => getComputedStyle(e).textDecorationLine.includes('line-through')));

// A short video of `seconds` with a tone, which indexing reads without speech models.
function video(path, seconds, size = '160x120') {
  run('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', `testsrc=size=${size}:rate=10:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`, '-shortest', '-c:v', 'libx264', '-preset', 'ultrafast',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', path]);
}

async function openMain() {
  page = await ui.open('main');
  await row('talk.mp4').or(row('interview.mp4')).waitFor({ timeout: LIMIT_MS });
}

before(async () => {
  const { env } = flowEnv(EXE);
  ui = await startInterface({ name: 'folder_changes', env });
  page = await ui.open('main');
  const talk = await makeTranscribedTalk(ui, (command, args) => ui.invoke(page, command, args));
  workspaceId = talk.workspace.id;
  talkPath = talk.mediaFilePath;
  folder = join(talkPath, '..');
  for (const name of ['gone.mp4', 'keep.mp4', 'swap.mp4']) video(join(folder, name), 1);
  await call('create_workspace_indexes', { workspaceId });
  await page.close();
  await openMain();
});
after(async () => {
  await ui?.close();
});

test('the category grid shows only the videos that are in the folder now, also after a reload', async () => {
  await nav('Library').click();
  for (const name of ['talk.mp4', 'gone.mp4', 'keep.mp4']) await card(name).waitFor();
  rmSync(join(folder, 'gone.mp4'));
  renameSync(join(folder, 'keep.mp4'), join(folder, 'kept.mp4'));
  await row('kept.mp4').waitFor();
  await card('gone.mp4').waitFor({ state: 'detached' });
  await card('keep.mp4').waitFor({ state: 'detached' });
  await ui.screenshot(page, 'grid-after-changes');
  await page.reload();
  await card('talk.mp4').waitFor();
  assert.equal(await card('gone.mp4').count(), 0);
  assert.equal(await card('keep.mp4').count(), 0);
});

test('a file copied over an indexed one shows as changed, with its own length, until the next index takes it', async () => {
  await until(() => stateOf('swap.mp4'), (s) => s === 'indexed', 'swap.mp4 indexed');
  assert.match(await row('swap.mp4').textContent(), /0:01/);
  const longer = join(folder, '..', 'longer.mp4');
  video(longer, 3, '320x240');
  copyFileSync(longer, join(folder, 'swap.mp4'));
  await until(() => stateOf('swap.mp4'), (s) => s === 'changed', 'swap.mp4 changed since its index');
  await row('swap.mp4').getByText('0:03').waitFor();
  assert.equal(await row('swap.mp4').getByText('Changed', { exact: true }).count(), 1);
  await ui.screenshot(page, 'changed-since-index');
  await page.getByRole('button', { name: 'Index now and wait' }).click();
  await until(() => stateOf('swap.mp4'), (s) => s === 'indexed', 'swap.mp4 indexed again');
  const asset = await call('get_workspace_media_index_asset', { workspaceId, relativePath: 'swap.mp4' });
  assert.ok(asset.durationMs > 2500, `the new index reads the new file (${asset.durationMs} ms)`);
});

test('renaming the open file in the tree keeps the editor on it with its transcript, play head and undo history', async () => {
  await row('talk.mp4').dblclick();
  await word('quick').waitFor({ timeout: LIMIT_MS });
  await word('quick').click();
  await page.keyboard.press('Delete');
  await until(() => struck(word('quick')), (s) => s, 'quick struck through');
  const at = await page.evaluate(() => document.querySelector('video').currentTime);
  assert.ok(at > 0, 'the click moved the play head');

  await row('talk.mp4').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Rename…' }).click();
  await page.getByRole('textbox', { name: 'New name' }).fill('interview.mp4');
  await page.getByRole('button', { name: 'Rename', exact: true }).click();
  await row('interview.mp4').waitFor();
  assert.equal(await nav('Editor').getAttribute('aria-current'), 'page');
  await word('quick').waitFor();
  assert.ok(await struck(word('quick')), 'the deletion is still shown');
  await until(() => page.evaluate(() => document.querySelector('video').currentTime), (t) => Math.abs(t - at) < 0.5, 'the play head where it was');
  assert.match(decodeURIComponent(page.url()), /interview\.mp4/);
  await ui.screenshot(page, 'renamed-open-file');

  await page.getByRole('button', { name: 'Undo', exact: true }).click();
  await until(() => struck(word('quick')), (s) => !s, 'the deletion undone');
  const renamed = join(folder, 'interview.mp4');
  // The view shows an undo before the back end has stored it: the stored transcript is waited for.
  await until(() => call('get_media_transcript', { workspaceId, mediaFilePath: renamed }),
    (record) => record.segments.every((s) => s.deletedRanges.length === 0), 'the undo stored under the new name');
  // The watcher's pass over the new name leaves the full index the rename carried over.
  await until(async () => (await passes()).filter((t) => !['pending', 'running'].includes(t.status)).length, (n) => n > 0,
    "the watcher's pass over interview.mp4 to end");
  const asset = await call('get_workspace_media_index_asset', { workspaceId, relativePath: 'interview.mp4' });
  assert.equal(asset.metadata.index_status, 'completed');
  await page.reload();
  await word('quick').waitFor({ timeout: LIMIT_MS });
  assert.equal(await page.getByText('This file has no transcript yet').count(), 0);
  assert.equal(await until(() => stateOf('interview.mp4'), (s) => s === 'indexed' || s === 'lightweight', 'the index state read'), 'indexed');
});

test('the open file gone from the folder is named, its transcript kept, and the library offered', async () => {
  passesBefore = (await passes()).length;
  const renamed = join(folder, 'interview.mp4');
  const away = join(folder, '..', 'interview.mp4');
  renameSync(renamed, away);
  const gone = page.getByRole('alert', { name: '“interview.mp4” is no longer in the workspace folder' });
  await gone.waitFor();
  await gone.getByText(renamed).waitFor();
  assert.ok(await word('quick').isVisible(), 'the stored transcript stays in sight');
  await ui.screenshot(page, 'open-file-gone');
  await gone.getByRole('button', { name: 'Show the library' }).click();
  assert.equal(await nav('Library').getAttribute('aria-current'), 'page');
  renameSync(away, renamed);
  await row('interview.mp4').waitFor();
  await nav('Editor').click();
  await word('quick').waitFor();
  await gone.waitFor({ state: 'detached' });
});

test('the workspace folder moved away is named with a way to another workspace, and followed when it is back', async () => {
  // The watcher's own pass over the file moved back in ends first: it reads and writes the folder.
  await until(async () => (await passes()).filter((t) => !['pending', 'running'].includes(t.status)).length,
    (n) => n > passesBefore, "the watcher's pass over interview.mp4 to end");
  await nav('Library').click();
  const away = `${folder}-away`;
  renameSync(folder, away);
  const missing = page.getByRole('alert', { name: 'The workspace folder is missing' });
  await missing.waitFor({ timeout: LIMIT_MS });
  await missing.getByText(folder, { exact: false }).first().waitFor();
  await missing.getByRole('button', { name: 'Switch workspace' }).waitFor();
  await centre().getByText(`The workspace folder ${folder} is missing.`).waitFor();
  assert.equal(await tree().count(), 0);
  // The inspector does not set the stored state of the file selected before beside a failed read.
  const inspector = page.getByRole('complementary', { name: 'Inspector' });
  await inspector.getByText(`The workspace folder ${folder} is missing.`).waitFor();
  assert.equal(await inspector.getByText('Not indexed yet.').count(), 0);
  await ui.screenshot(page, 'folder-missing');

  // A new start finds it missing at once too, instead of loading for good.
  await page.reload();
  await missing.waitFor({ timeout: LIMIT_MS });
  await centre().getByText(`The workspace folder ${folder} is missing.`).waitFor();

  renameSync(away, folder);
  await row('interview.mp4').waitFor({ timeout: LIMIT_MS });
  await card('swap.mp4').waitFor();
  // The folder is watched again: a file copied in shows up.
  copyFileSync(join(folder, 'swap.mp4'), join(folder, 'copy.mp4'));
  await row('copy.mp4').waitFor({ timeout: LIMIT_MS });
});
