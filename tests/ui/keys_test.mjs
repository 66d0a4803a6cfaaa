// The main window worked from the keyboard, on the real program (tamrix_flow_app, whose speech worker
// says known words): every dialog takes the keys when it opens, keeps Tab and Shift+Tab inside,
// closes on Escape and gives the keys back to what opened it; the tree's menu closes on Escape onto
// its row; the keys stay where the user was, or go to what an action produced, after an index, smart
// removal, a restore, Export… and an export; cancelling the offer before the first index means "not
// now", and the offer after a failure switches off every analysis that cannot run here; and names,
// titles and placeholders use the room their rows have, in both languages.
//
//   node keys_test.mjs <flow_app executable> <npm node_modules> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { EXE, makeTalk, run, scratchFolder, startInterface } from '../testing/app_harness.mjs';

const LIMIT_MS = 240000;

let ui;
let page;
let folder;
let workspaceId;
let talk;
const call = (command, args) => ui.call(page, command, args);
const until = (read, good, what) => ui.until(page, read, good, what, LIMIT_MS);
const nav = (name) => page.getByRole('navigation').getByRole('button', { name, exact: true }).click();
const row = (name, tree = 'Media files') => page.getByRole('tree', { name: tree }).getByRole('treeitem', { name, exact: true });
const hasKeys = (locator) => locator.evaluate((el) => el === document.activeElement);
const keysInside = (locator) => locator.evaluate((el) => el.contains(document.activeElement));
const keysOnBody = () => page.evaluate(() => document.activeElement === null || document.activeElement === document.body);
// The full index runs of the workspace (not the watcher's lightweight passes).
const indexTasks = async () => (await ui.tasksOf(page, 'workspace_index')).filter((t) =>
  t.projectSpaceId === workspaceId && JSON.parse(t.parametersJson ?? '{}').lightweight !== true);

// The catalogue's texts of one language, by key (the plain one-line entries).
function catalogue(language) {
  const source = readFileSync(new URL(`../../ui/src/i18n/${language}.ts`, import.meta.url), 'utf8');
  return new Map([...source.matchAll(/^\s*'([^']+)':\s*'((?:[^'\\]|\\.)*)',?$/gm)].map((m) => [m[1], m[2].replace(/\\(.)/g, '$1')]));
}
const texts = { en: catalogue('en'), zh: catalogue('zh') };

// A dialog that holds the keys: they start on `first` (or at least inside), Tab and Shift+Tab
// round its controls and more stay inside, Escape closes it and the keys are back on `opener`.
async function holdsKeys(dialog, { first, opener, what }) {
  await dialog.waitFor();
  await until(() => keysInside(dialog), (inside) => inside, `the keys inside ${what}`);
  if (first) assert.ok(await hasKeys(first), `${what}: the keys start on its first control`);
  const stops = await dialog.evaluate((el) => el.querySelectorAll('button, input, select, textarea').length);
  for (const key of ['Tab', 'Shift+Tab'])
    for (let i = 0; i <= stops; i++) {
      await page.keyboard.press(key);
      assert.ok(await keysInside(dialog), `${what}: ${key} number ${i + 1} stays inside`);
    }
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  if (opener) assert.ok(await hasKeys(opener), `${what}: the keys are back on what opened it`);
}

before(async () => {
  const scratch = scratchFolder('tamrix-ui-keys-');
  const models = join(scratch, 'models');
  run(EXE, ['write-models', models]);
  ui = await startInterface({ name: 'keys', env: { TAMRIX_MODEL_DIR: models, TAMRIX_TEST_CTC_ORACLE: '1', TAMRIX_TEST_FORCED_TEXT: 'the quick brown fox' } });
  folder = join(ui.home, 'Footage');
  mkdirSync(folder, { recursive: true });
  talk = makeTalk(scratch, folder).path;
  const wav = join(scratch, 'voice.wav');
  execFileSync('espeak-ng', ['-w', wav, 'A note recorded on the phone.']);
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-i', wav, '-c:a', 'aac', join(folder, 'voice.m4a')]);
  rmSync(wav);
  page = await ui.open('main');
  await page.setViewportSize({ width: 1440, height: 900 });
  workspaceId = (await call('create_workspace', { name: 'Footage', parentPath: folder })).workspace.id;
  // The page reads the model folder once it is set to one outside the program's own folders; the
  // indexing settings were never saved.
  await call('set_config_value', { key: 'settings.local_model_directory', value: models });
  await call('set_config_value', { key: 'settings.local_transcription', value: { language: 'en', recognizeEmotions: false, recognizeAudioEvents: false } });
  await page.reload();
  await row('talk.mp4').waitFor();
});
after(async () => {
  await ui?.close();
});

test('cancelling "Before the first index" asks again next time; the offer after a failure switches off every analysis that cannot run', async () => {
  const indexWorkspace = page.getByRole('button', { name: 'Index workspace', exact: true });
  const offer = page.getByRole('dialog', { name: 'Before the first index' });
  await indexWorkspace.click();
  await holdsKeys(offer, { first: offer.getByRole('checkbox', { name: /^Video understanding/ }), opener: indexWorkspace, what: 'the first-index offer' });
  assert.deepEqual(await indexTasks(), [], 'Escape runs nothing');
  await indexWorkspace.click();
  await offer.getByRole('button', { name: 'Cancel' }).click();
  await offer.waitFor({ state: 'detached' });
  assert.deepEqual(await indexTasks(), [], 'Cancel runs nothing');

  // Asked again; kept as it is, every analysis runs and the file fails on one of those that cannot.
  await indexWorkspace.click();
  await ui.screenshot(page, 'first-index-offer');
  await offer.getByRole('button', { name: 'Index without changes' }).click();
  const again = page.getByRole('dialog', { name: 'An analysis cannot run here' });
  await again.waitFor({ timeout: LIMIT_MS });
  for (const name of [/^Video understanding/, /^Speech emotions/])
    assert.equal(await again.getByRole('checkbox', { name }).isChecked(), false, `${name} offered off`);
  await ui.screenshot(page, 'offer-after-failure');
  await again.getByRole('button', { name: 'Save and index again' }).click();
  const stored = await until(() => call('get_config_value', { key: 'settings.indexing' }), (s) => s !== null, 'the switches stored');
  assert.deepEqual([stored.autoVideoUnderstanding, stored.autoRecognizeSpeakerEmotions], [false, false]);
  await until(indexTasks, (tasks) => tasks.length === 2 && tasks.every((t) => !['pending', 'running'].includes(t.status)), 'the second run to end');
  assert.ok((await call('list_indexed_workspace_media_paths', { workspaceId })).includes('talk.mp4'), 'talk.mp4 indexed');
  assert.equal(await page.getByRole('dialog').count(), 0, 'the second run fails on nothing');
});

// The answer to the first-index offer holds for the window's life: a workspace indexed now (which
// leaves no task behind) is not asked again after the window has shown another workspace.
test('the first-index answer is not asked again after a workspace switch', async () => {
  const other = join(ui.home, 'Other');
  mkdirSync(other, { recursive: true });
  // As the workspace selector switches the window to a workspace.
  const switchTo = async (id) => {
    await call('activate_workspace', { workspaceId: id });
    await call('complete_workspace_selection', { workspaceId: id, openFirstMedia: false });
  };
  const shown = (name) => until(() => page.getByRole('heading', { name: 'Workspace' }).textContent(), (text) => text === name, `${name} shown`);
  const indexNow = page.getByRole('button', { name: 'Index now and wait', exact: true });
  // Every dialog that opens from the click on, even one that closes again by itself.
  const dialogsOpened = () => page.evaluate(() => {
    window.dialogsSeen = [];
    const watch = new MutationObserver(() => {
      for (const dialog of document.querySelectorAll('dialog[open]')) if (!window.dialogsSeen.includes(dialog)) window.dialogsSeen.push(dialog);
    });
    watch.observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  const indexedNow = async () => {
    await dialogsOpened();
    await indexNow.click();
    await until(() => indexNow.isEnabled(), (enabled) => enabled, 'the index run to end');
    return page.evaluate(() => window.dialogsSeen.length);
  };
  const otherId = (await call('open_workspace', { localPath: other })).id;
  await switchTo(otherId);
  try {
    await shown('Other');
    // Asked first; where the look finds nothing to switch off, the offer closes by itself and indexes.
    const first = page.getByRole('dialog', { name: 'Before the first index' });
    const keep = first.getByRole('button', { name: 'Index without changes' });
    await dialogsOpened();
    await indexNow.click();
    await until(() => page.evaluate(() => window.dialogsSeen.length), (n) => n === 1, 'the first offer');
    // The offer may close by itself between the two looks: the second one waits only briefly.
    const asked = () => keep.isEnabled({ timeout: 200 }).catch(() => false);
    const answer = await until(async () => ((await first.count()) === 0 ? 'ran' : (await asked()) ? 'asked' : null), Boolean, 'the first offer answered');
    if (answer === 'asked') await keep.click();
    await first.waitFor({ state: 'detached' });
    await until(() => indexNow.isEnabled(), (enabled) => enabled, 'the first run to end');
    await switchTo(workspaceId);
    await shown('Footage');
    await switchTo(otherId);
    await shown('Other');
    assert.equal(await indexedNow(), 0, 'no offer on the second run after the switch');
  } finally {
    await switchTo(workspaceId);
    await shown('Footage');
  }
});

test("the tree's menu closes on Escape onto its row, and the dialogs it and the media panel open hold the keys", async () => {
  const talkRow = row('talk.mp4');
  const menu = page.getByRole('menu', { name: 'talk.mp4' });
  await talkRow.focus();
  await page.keyboard.press('Shift+F10');
  await menu.waitFor();
  assert.ok(await hasKeys(menu.getByRole('menuitem').first()), 'the keys start on the first item');
  await page.keyboard.press('ArrowDown');
  assert.ok(await hasKeys(menu.getByRole('menuitem').nth(1)), 'ArrowDown moves to the next item');
  await ui.screenshot(page, 'tree-menu');
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  assert.ok(await hasKeys(talkRow), 'the keys back on the row');
  await talkRow.click({ button: 'right' });
  await menu.waitFor();
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });

  const fromMenu = async (item) => {
    await talkRow.focus();
    await page.keyboard.press('Shift+F10');
    await menu.getByRole('menuitem', { name: item }).focus();
    await page.keyboard.press('Enter');
  };
  const dialogs = [
    { what: 'Rename…', open: () => fromMenu('Rename…'), name: 'Rename “talk.mp4”', first: (d) => d.getByRole('textbox', { name: 'New name' }), opener: talkRow },
    { what: 'Move to…', open: () => fromMenu('Move to…'), name: 'Move “talk.mp4”', first: (d) => d.getByRole('combobox'), opener: talkRow },
    { what: 'Delete…', open: () => fromMenu('Delete…'), name: 'Delete “talk.mp4”?', first: (d) => d.getByRole('button', { name: 'Cancel' }), opener: talkRow },
    { what: 'Indexing settings', open: () => page.getByRole('button', { name: 'Indexing settings' }).click(), name: 'Indexing settings',
      opener: page.getByRole('button', { name: 'Indexing settings' }) },
  ];
  for (const { what, open, name, first, opener } of dialogs) {
    await open();
    const dialog = page.getByRole('dialog', { name, exact: true });
    await holdsKeys(dialog, { first: first?.(dialog), opener, what });
  }
  assert.deepEqual(await call('list_indexed_workspace_media_paths', { workspaceId }), ['talk.mp4'], 'nothing renamed, moved or deleted');
});

test('the keys stay on "Index now and wait" through its run, and its result is a live status', async () => {
  const indexNow = page.getByRole('button', { name: 'Index now and wait' });
  await indexNow.click();
  await page.getByRole('status').filter({ hasText: /^Done: / }).waitFor({ timeout: LIMIT_MS });
  await until(() => hasKeys(indexNow), (kept) => kept, 'the keys on Index now once the run ends');
});

test('in the editor: the shortcut sheet gives the keys back to the transcript; smart removal, a restore, Export… and an export leave them in use', async () => {
  await call('transcribe_media_file', { workspaceId, mediaFilePath: talk });
  await row('talk.mp4').focus();
  await page.keyboard.press('Enter');
  const transcript = page.getByRole('textbox', { name: 'Transcript' });
  await transcript.getByText('fox', { exact: true }).first().waitFor({ timeout: LIMIT_MS });
  assert.ok(await hasKeys(row('talk.mp4')), 'opening the file leaves the keys on its row');

  await transcript.focus();
  await page.keyboard.press('?');
  const sheet = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
  await holdsKeys(sheet, { opener: transcript, what: 'the shortcut sheet' });

  await page.getByRole('button', { name: 'Remove pauses, fillers and repeats' }).click();
  const preview = page.getByRole('dialog', { name: 'Smart removal will mark as deleted' });
  await holdsKeys(preview, { first: preview.getByRole('button', { name: 'Run smart removal' }), what: 'the smart-removal preview' });
  await page.getByRole('button', { name: 'Remove pauses, fillers and repeats' }).click();
  await preview.getByRole('button', { name: 'Run smart removal' }).click();
  const list = page.getByRole('list', { name: 'What smart removal marked' });
  await list.getByRole('listitem').first().waitFor({ timeout: LIMIT_MS });
  await until(() => keysInside(list), (inside) => inside, 'the keys on the list smart removal made');
  const restores = list.getByRole('button', { name: 'Restore' });
  const count = await restores.count();
  assert.ok(count >= 2, `${count} items to restore`);
  await restores.first().focus();
  await page.keyboard.press('Enter');
  await until(() => restores.count(), (n) => n === count - 1, 'one item restored');
  await until(() => hasKeys(restores.first()), (kept) => kept, 'the keys on the Restore of the item that took its place');
  await ui.screenshot(page, 'restored');

  await page.getByRole('button', { name: 'Export…' }).first().click();
  const file = page.getByRole('combobox', { name: 'Media file' });
  await until(() => hasKeys(file), (on) => on, 'the keys on the export view\'s first field');
  const media = page.getByRole('region', { name: 'Export media' });
  const output = join(scratchFolder('tamrix-ui-keys-out-'), 'cut.mp4');
  await media.getByRole('combobox', { name: 'Format' }).selectOption('mp4');
  await media.getByRole('textbox', { name: 'Output file' }).fill(output);
  const exportNow = media.getByRole('button', { name: 'Export', exact: true });
  await exportNow.click();
  await media.getByRole('status').getByRole('list', { name: 'Written files' }).getByText(output, { exact: true }).waitFor({ timeout: LIMIT_MS });
  await until(() => hasKeys(exportNow), (kept) => kept, 'the keys on Export once it ends');
  assert.equal(await keysOnBody(), false);
});

test("a task's delete confirmation holds the keys", async () => {
  await page.getByRole('button', { name: 'Show tasks' }).click();
  const [task] = await indexTasks();
  const remove = page.getByRole('table', { name: 'Tasks' }).getByRole('row').filter({ has: page.getByRole('cell', { name: 'Indexing', exact: true }) })
    .first().getByRole('button', { name: 'Delete' });
  await remove.click();
  await holdsKeys(page.getByRole('dialog', { name: /^Delete this task from the list\?/ }), { first: page.getByRole('dialog').getByRole('button', { name: 'Cancel' }),
    opener: remove, what: 'the task delete confirmation' });
  assert.ok((await indexTasks()).some((t) => t.id === task.id), 'Escape deletes nothing');
  await page.getByRole('button', { name: 'Hide tasks' }).click();
});

// Whether an element's text (or, for a field, its placeholder) is drawn whole in its box: its width in
// the element's font against the room inside the box, to the fraction of a pixel where an ellipsis
// already shows.
const drawnWhole = (locator) => locator.evaluate((el) => {
  const style = getComputedStyle(el);
  const context = document.createElement('canvas').getContext('2d');
  context.font = style.font;
  const text = el instanceof HTMLInputElement ? el.placeholder : el.textContent;
  const room = el.getBoundingClientRect().width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
    - parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth);
  return context.measureText(text).width <= room + 0.01;
});

test('names, task types and placeholders use the room their rows have, in both languages', async () => {
  // A task whose type has the longest name; without a supplier it fails, and its row stays listed.
  await call('enqueue_ai_highlight_detection_task', { workspaceId, mediaFilePath: talk, authToken: '', customHighlightRules: '' });
  for (const language of ['en', 'zh']) {
    const text = (key) => texts[language].get(key);
    if (language === 'zh') {
      await nav('Settings');
      await page.getByRole('region', { name: 'Language' }).getByRole('radio', { name: '中文' }).click();
      await page.getByRole('navigation').getByRole('button', { name: text('view.settings') }).waitFor();
    }
    await nav(text('view.editor'));
    await page.getByRole('button', { name: text('tasks.show') }).click();
    const cases = [
      ['the audio file beside its badge', row('voice.m4a', text('library.tree')).getByText('voice.m4a', { exact: true })],
      ['the Find field', page.getByRole('searchbox', { name: text('editor.findLabel') })],
      ['the task type', page.getByRole('table', { name: text('shell.taskBar') }).getByRole('cell', { name: text('taskType.ai_highlight_detection'), exact: true }).first()],
    ];
    for (const [what, locator] of cases) assert.ok(await drawnWhole(locator), `${language}: ${what} is drawn whole`);
    await ui.screenshot(page, `texts-${language}`);
    await page.getByRole('button', { name: text('tasks.hide') }).click();
  }
  await nav(texts.zh.get('view.settings'));
  await page.getByRole('region', { name: texts.zh.get('settings.language') }).getByRole('radio', { name: 'English' }).click();
  await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).waitFor();
  assert.deepEqual(ui.consoleErrors, []);
});
