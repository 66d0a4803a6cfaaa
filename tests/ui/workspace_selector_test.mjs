// The workspace selector as a user drives it, on the real program: a refused folder (missing, a
// file, the home folder) shows the back end's own text and changes nothing; a workspace is created
// on a folder of generated media, the main window opens on it (the selector's page follows to the
// main window's page), and through "Switch workspace" it is listed, renamed, reopened and deleted
// (the folder and its data stay on disk).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startInterface } from '../testing/app_harness.mjs';

let ui;
before(async () => { ui = await startInterface({ name: 'workspace_selector' }); });
after(async () => { await ui?.close(); });

// Choosing a workspace ends with the selector window closing; its page follows to the main window's.
const followsToMain = (page) => page.waitForURL((url) => url.pathname === '/index.html' && url.searchParams.get('window') === 'main');

async function fillCreateForm(page, folder, name) {
  await page.getByRole('textbox', { name: 'Folder' }).fill(folder);
  await page.getByRole('textbox', { name: 'Name' }).fill(name);
}

test('a refused folder shows the back end\'s text and changes nothing', async () => {
  const page = await ui.open('workspace-selector');
  await page.getByText('No workspace yet').waitFor();
  const cases = [
    ['missing', join(ui.home, 'Nowhere', 'Footage')],
    ['file', ui.makeFile('notes.txt', 'not a folder')],
    ['home', ui.home],
  ];
  for (const [what, folder] of cases) {
    // The text the back end gives for this folder, asked the way the page asks it.
    const direct = await ui.invoke(page, 'create_workspace', { name: 'Refused', parentPath: folder });
    assert.equal(direct.ok, false, `${what}: the back end refuses it`);
    await fillCreateForm(page, folder, 'Refused');
    await page.getByRole('button', { name: 'Create workspace' }).click();
    const alert = page.getByRole('alert');
    await alert.getByText(direct.value, { exact: true }).waitFor();
    await ui.screenshot(page, `refused-${what}`);
    await alert.getByRole('button', { name: 'Dismiss' }).click();
    await page.getByText('No workspace yet').waitFor();
  }
  assert.deepEqual((await ui.invoke(page, 'list_workspaces')).value, []);
  assert.equal(existsSync(join(ui.home, 'Nowhere')), false, 'no folder was made for the missing one');
  assert.equal(existsSync(join(ui.home, '.tamrix')), false, 'the home folder got no data folder');
  await page.close();
});

test('create, list, rename, reopen and delete a workspace', async () => {
  const folder = ui.makeMediaFolder('Footage/Interview', 2);
  const selector = await ui.open('workspace-selector');
  await fillCreateForm(selector, folder, 'Interview');
  await selector.getByRole('button', { name: 'Create workspace' }).click();

  // The selection is complete: the selector's page became the main window's, on the workspace, and
  // stays alive through a reload.
  await followsToMain(selector);
  const main = selector;
  await main.getByRole('heading', { name: 'Workspace', exact: true }).getByText('Interview').waitFor();
  await ui.screenshot(main, 'main-after-create');
  await main.reload();
  await main.getByRole('heading', { name: 'Workspace', exact: true }).getByText('Interview').waitFor();

  // Listed, with its folder.
  await main.getByRole('button', { name: 'Switch workspace' }).click();
  let list = await ui.open('workspace-selector');
  const row = list.getByRole('listitem').filter({ hasText: 'Interview' });
  await row.getByText(folder).waitFor();
  await ui.screenshot(list, 'listed');

  // Renamed in place.
  await list.getByRole('button', { name: 'Rename Interview' }).click();
  await list.getByRole('textbox', { name: 'New name of Interview' }).fill('Interview day 1');
  await list.keyboard.press('Enter');
  await list.getByRole('heading', { name: 'Interview day 1' }).waitFor();
  const renamed = (await ui.invoke(list, 'list_workspaces')).value;
  assert.deepEqual(renamed.map((w) => [w.name, w.localPath]), [['Interview day 1', folder]]);
  await ui.screenshot(list, 'renamed');

  // Reopened: the main window, still open, follows the selection.
  await list.getByRole('button', { name: 'Open Interview day 1' }).click();
  await followsToMain(list);
  await list.getByRole('heading', { name: 'Workspace', exact: true }).getByText('Interview day 1').waitFor();
  await main.getByRole('heading', { name: 'Workspace', exact: true }).getByText('Interview day 1').waitFor();
  await ui.screenshot(main, 'main-after-reopen');

  // Deleted after a confirmation that says what stays.
  await main.getByRole('button', { name: 'Switch workspace' }).click();
  list = await ui.open('workspace-selector');
  await list.getByRole('button', { name: 'Delete Interview day 1' }).click();
  const dialog = list.getByRole('dialog', { name: 'Delete the workspace “Interview day 1”?' });
  await dialog.getByText(folder, { exact: false }).waitFor();
  await ui.screenshot(list, 'confirm-delete');
  await dialog.getByRole('button', { name: 'Delete workspace' }).click();
  await list.getByText('No workspace yet').waitFor();
  assert.deepEqual((await ui.invoke(list, 'list_workspaces')).value, []);
  assert.ok(existsSync(join(folder, 'clip-0001.mp4')), 'the media stay');
  assert.ok(existsSync(join(folder, '.tamrix')), 'the data folder stays');
  assert.deepEqual(ui.consoleErrors, []);
});

test('the page follows the back end\'s message language without a restart', async () => {
  const page = await ui.open('workspace-selector');
  await page.getByRole('heading', { name: 'Choose Workspace' }).waitFor();
  assert.equal((await ui.invoke(page, 'set_config_value', { key: 'ui.language.current', value: 'zh-CN' })).ok, true);
  // A window reads the language again when it gets the focus (another window may have changed it).
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.getByRole('heading', { name: '选择工作区' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');

  // The back end changed its language too: its failure (here a catalogue text) comes in Chinese and
  // is shown as it comes.
  const direct = await ui.invoke(page, 'create_workspace', { name: 'x', parentPath: ui.home });
  assert.match(direct.value, /[\u4e00-\u9fff]/);
  await page.getByRole('textbox', { name: '文件夹' }).fill(ui.home);
  await page.getByRole('button', { name: '创建工作区' }).click();
  await page.getByRole('alert').getByText(direct.value, { exact: true }).waitFor();
  await ui.screenshot(page, 'chinese');
  await ui.invoke(page, 'set_config_value', { key: 'ui.language.current', value: 'en' });
});

// In a browser page the selector is a page too: Switch workspace takes the tab there, and choosing a
// workspace brings it back to the main page on that workspace, as often as asked.
test('a page switches between two workspaces through the selector and back', async () => {
  const names = ['Alpha', 'Beta'];
  const page = await ui.open('workspace-selector');
  for (const name of names) await ui.call(page, 'create_workspace', { name, parentPath: ui.makeMediaFolder(`Shoots/${name}`, 1) });
  await page.reload();
  const shown = (name) => page.getByRole('heading', { name: 'Workspace', exact: true }).getByText(name, { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Open Alpha' }).click();
  await followsToMain(page);
  await shown('Alpha');
  for (const name of ['Beta', 'Alpha', 'Beta']) {
    await page.getByRole('button', { name: 'Switch workspace' }).click();
    await page.waitForURL((url) => url.pathname === '/workspace-selector.html');
    await page.getByRole('button', { name: `Open ${name}` }).click();
    await followsToMain(page);
    await shown(name);
  }
  await ui.screenshot(page, 'switched-back');
  assert.deepEqual(ui.consoleErrors, []);
});
