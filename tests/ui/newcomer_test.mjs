// A newcomer's first hour on the real program, with the settings as they ship ("Detect
// automatically", the follow-up analyses on): the empty transcript pane offers the transcription;
// the first one says what its settings need in a dialog over the editor and offers what cannot run
// switched off; a refusal is shown in view with
// the back end's text and the interface's own words; a transcription whose follow-up step fails
// keeps its transcript and says so; the models panel never calls a model missing that the program
// finds; the audio file left out of "Index workspace" is named and indexed on request; and the
// inspector, the theme, the Chinese statuses, the file choosers and the views keep what they show
// true. The models sit in a folder named by TAMRIX_MODEL_DIR, as a developer's machine has them.
//
//   node newcomer_test.mjs <flow_app executable> <npm node_modules> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { EXE, makeTalk, run, scratchFolder, startInterface } from '../testing/app_harness.mjs';
import { inSight } from './in_sight.mjs';

const LIMIT_MS = 60000;

let ui;
let page;
let hold;
let workspaceId;
let talk;
const call = (command, args) => ui.call(page, command, args);
const until = (read, good, what, on = page) => ui.until(on, read, good, what, LIMIT_MS);
const nav = (name) => page.getByRole('navigation').getByRole('button', { name, exact: true }).click();
const transcriptionSettings = () => call('get_config_value', { key: 'settings.local_transcription' });
const tasksOfTalk = () => ui.tasksOf(page, 'local_transcription');

let runningStatus;
// A table cell's width and whether its text fits without being cut off or scrolled.
const cellLayout = (cell) => cell.evaluate((el) => ({ width: el.getBoundingClientRect().width,
  fits: el.scrollWidth <= el.clientWidth + 1 && el.scrollHeight <= el.clientHeight + 1 }));

const inView = (locator) => inSight(page, locator);
// The empty transcript pane's own Transcribe, where a file without a transcript is first looked at.
const paneTranscribe = () => page.getByRole('region', { name: 'Transcript', exact: true }).getByRole('button', { name: 'Transcribe', exact: true });

before(async () => {
  const scratch = scratchFolder('tamrix-ui-newcomer-');
  const models = join(scratch, 'models');
  run(EXE, ['write-models', models]);
  hold = join(scratch, 'hold');
  ui = await startInterface({
    name: 'newcomer',
    env: { TAMRIX_MODEL_DIR: models, TAMRIX_TEST_CTC_ORACLE: '1', TAMRIX_TEST_FORCED_TEXT: 'the quick brown fox', TAMRIX_TEST_WORKER_HOLD: hold },
  });
  const folder = join(ui.home, 'Footage');
  mkdirSync(folder, { recursive: true });
  page = await ui.open('main');
  talk = makeTalk(scratch, folder).path;
  execFileSync('espeak-ng', ['-w', join(folder, 'voice.wav'), 'A note recorded on the phone.']);
  workspaceId = (await call('create_workspace', { name: 'Footage', parentPath: folder })).workspace.id;
  // Indexing without the analyses that need models which do not ship; transcription as it ships.
  await call('set_config_value', { key: 'settings.indexing', value: { autoVideoUnderstanding: false, autoRecognizeSpeakerEmotions: false, faceAnalysis: false } });
  await call('create_workspace_file_index', { workspaceId, relativePath: 'talk.mp4' });
  await page.goto(`${ui.app.url}index.html?window=main&token=${ui.app.token}&media=${encodeURIComponent(talk)}`);
  await nav('Editor');
});
after(async () => {
  rmSync(hold, { force: true });
  await ui?.close();
});

test('the empty pane starts the first transcription, whose check is a dialog in view; Escape closes it, and a refusal is shown where the user clicked', async () => {
  await page.getByText('This file has no transcript yet').waitFor();
  // This machine cannot run the follow-up analyses: they are not offered on.
  assert.equal(await page.getByRole('checkbox', { name: /^Then analyse sound events and emotions/ }).isChecked(), false);

  const check = page.getByRole('dialog', { name: 'Before the first transcription' });
  const save = check.getByRole('button', { name: 'Save and transcribe' });
  const shipped = await transcriptionSettings();
  for (const size of [{ width: 1440, height: 900 }, { width: 1280, height: 720 }]) {
    await page.setViewportSize(size);
    assert.ok(await inView(paneTranscribe()), `the pane's Transcribe in view at ${size.width}×${size.height}`);
    await paneTranscribe().click();
    await check.waitFor();
    assert.ok(await inView(save), `"Save and transcribe" in view at ${size.width}×${size.height}`);
    assert.equal(await check.getByRole('combobox', { name: 'Spoken language' }).evaluate((el) => el === document.activeElement), true, 'the keys start on the first field');
    await ui.screenshot(page, `first-transcription-check-${size.width}`);
    // Escape answers nothing: nothing stored, nothing queued, the keys back on the button.
    await page.keyboard.press('Escape');
    await check.waitFor({ state: 'detached' });
    assert.equal(await paneTranscribe().evaluate((el) => el === document.activeElement), true, 'the keys back on Transcribe');
    assert.deepEqual(await transcriptionSettings(), shipped);
    assert.deepEqual(await tasksOfTalk(), []);
  }

  await paneTranscribe().click();
  const alignment = check.getByRole('group', { name: 'Alignment model (Detect automatically)' });
  await alignment.getByText('aligned with the general (Chinese) model', { exact: false }).waitFor();
  await alignment.getByText('TAMRIX_MODEL_DIR', { exact: false }).waitFor();
  for (const name of ['Recognise speech emotions', 'Find sound events']) assert.equal(await check.getByRole('checkbox', { name }).isChecked(), false, name);
  await ui.screenshot(page, 'first-transcription-check');
  await save.click();
  let stored = await until(transcriptionSettings, (s) => s?.recognizeEmotions === false, 'the answer stored');
  assert.deepEqual([stored.language, stored.recognizeEmotions, stored.recognizeAudioEvents], ['auto', false, false]);

  // "Detect automatically" aligns with the general (Chinese) model, which this machine does not have.
  const refusal = page.getByRole('region', { name: 'Transcript', exact: true }).getByRole('alert').filter({ hasText: 'The transcription did not run:' });
  await refusal.waitFor({ timeout: LIMIT_MS });
  const failed = (await tasksOfTalk()).find((t) => t.status === 'failed');
  assert.ok(failed, 'the task failed');
  await refusal.getByText(failed.errorMessage, { exact: true }).waitFor();
  await refusal.getByRole('group', { name: 'Alignment model (Detect automatically)' }).waitFor();
  assert.ok(await inSight(page, refusal.getByText(failed.errorMessage, { exact: true }), page.getByRole('region', { name: 'Transcript', exact: true })),
    'the refusal is in view, in the pane where Transcribe was clicked');
  await ui.screenshot(page, 'refusal-in-view');
  // The spoken language is chosen right there.
  await refusal.getByRole('combobox', { name: 'Spoken language' }).selectOption('en');
  await until(transcriptionSettings, (s) => s?.language === 'en', 'English stored');
  await refusal.getByRole('group', { name: 'Alignment model (English)' }).waitFor();
  stored = await transcriptionSettings();
  assert.deepEqual([stored.recognizeEmotions, stored.recognizeAudioEvents], [false, false]);
  await refusal.getByRole('button', { name: 'Dismiss' }).click();
  await page.setViewportSize({ width: 1280, height: 800 });
});

test('a running transcription started in the empty pane shows its step and percent there, then its words', async () => {
  writeFileSync(hold, 'held');
  await paneTranscribe().click();
  // The worker is held before it recognises anything: the step is named from the first report.
  const progress = page.getByRole('region', { name: 'Transcript', exact: true }).getByRole('status').filter({ hasText: 'Recognising speech: 0 %' });
  await progress.waitFor({ timeout: LIMIT_MS });
  assert.ok(await inView(progress), 'the progress in view');
  await ui.screenshot(page, 'transcription-progress');
  const held = (await tasksOfTalk()).find((t) => t.status === 'running');
  await page.getByRole('button', { name: 'Show tasks' }).click();
  runningStatus = await cellLayout(page.locator(`[role="row"][data-task-id="${held.id}"]`).getByRole('cell').filter({ hasText: /^Running$/ }));
  await ui.screenshot(page, 'task-running');
  await page.getByRole('button', { name: 'Hide tasks' }).click();
  rmSync(hold);
  await page.getByRole('textbox', { name: 'Transcript' }).getByText('fox', { exact: true }).first().waitFor({ timeout: LIMIT_MS });
  await until(tasksOfTalk, (tasks) => tasks.some((t) => t.status === 'completed'), 'the task completed');
});

test('a follow-up that fails leaves the stored transcript done, in one task row with two outcomes', async () => {
  const stored = await transcriptionSettings();
  await call('set_config_value', { key: 'settings.local_transcription', value: { ...stored, recognizeEmotions: true } });
  await page.getByRole('checkbox', { name: /^Then analyse sound events and emotions/ }).check();
  const transcribe = page.getByRole('region', { name: 'Transcription', exact: true }).getByRole('button', { name: 'Transcribe', exact: true });
  const replace = page.getByRole('alertdialog', { name: 'The file has a transcript' });
  // The question before replacing the transcript is a dialog too: Escape answers it with nothing run.
  const tasksBefore = (await tasksOfTalk()).length;
  await transcribe.click();
  assert.ok(await inView(replace.getByRole('button', { name: 'Transcribe, keep my marks' })), 'the answers in view');
  await page.keyboard.press('Escape');
  await replace.waitFor({ state: 'detached' });
  assert.equal((await tasksOfTalk()).length, tasksBefore, 'nothing queued');
  await transcribe.click();
  await replace.getByRole('button', { name: 'Transcribe, keep my marks' }).click();
  const outcome = page.getByRole('alert').filter({ hasText: 'The transcript is stored and shown.' });
  await outcome.waitFor({ timeout: LIMIT_MS });
  const row = (await tasksOfTalk()).find((t) => t.status === 'failed' && t.progress >= 0.85);
  assert.ok(row, 'the task failed after its transcript');
  await outcome.getByText(row.errorMessage, { exact: true }).waitFor();
  assert.ok((await call('get_media_transcript', { workspaceId, mediaFilePath: talk })).segments.length > 0);
  await page.getByRole('textbox', { name: 'Transcript' }).getByText('fox', { exact: true }).first().waitFor();

  await page.getByRole('button', { name: 'Show tasks' }).click();
  const line = page.locator(`[role="row"][data-task-id="${row.id}"]`);
  const status = line.getByRole('cell').filter({ hasText: /^Transcript stored$/ });
  await status.waitFor();
  const followUp = line.getByRole('cell').filter({ hasText: 'A step after the transcript failed:' });
  await followUp.getByText(row.errorMessage, { exact: false }).waitFor();
  // The two outcomes are read whole: the status column as wide as a running row's, nothing overflows.
  const storedCell = await cellLayout(status);
  assert.equal(storedCell.width, runningStatus.width, 'a finished row and a running row share the status column');
  for (const [what, cell] of [['status', storedCell], ['follow-up', await cellLayout(followUp)]])
    assert.ok(cell.fits, `the ${what} text fits its cell: ${JSON.stringify(cell)}`);
  await ui.screenshot(page, 'follow-up-failed');
  await page.getByRole('button', { name: 'Hide tasks' }).click();
  await call('set_config_value', { key: 'settings.local_transcription', value: { ...stored, recognizeEmotions: false } });
});

test('the models panel shows the folders the program searches and calls nothing missing that it finds', async () => {
  await nav('Settings');
  const models = page.getByRole('region', { name: 'Models' });
  const order = models.getByRole('list', { name: 'Where the program looks, in this order' });
  assert.match(await order.getByRole('listitem').first().textContent(), /TAMRIX_MODEL_DIR, then ZENTIK_MODEL_DIR/);
  const recognition = models.getByRole('group', { name: /^Recognition model/ });
  await recognition.getByText('Not in the folders shown here.', { exact: false }).waitFor();
  assert.equal(await models.getByText('Missing', { exact: true }).count(), 0);
  // Which file to put where comes first; the converter command only after it.
  const alignment = models.getByRole('group', { name: 'Alignment model (English)' });
  await alignment.getByText('Put the file wav2vec2-xlsr-en-q8_0.gguf into', { exact: false }).waitFor();
  const lines = await alignment.locator('p, pre').allTextContents();
  const put = lines.findIndex((l) => l.startsWith('Put the file wav2vec2-xlsr-en-q8_0.gguf into'));
  const command = lines.findIndex((l) => l.includes('convert_wav2vec2_ctc.py'));
  assert.ok(put >= 0 && command > put, lines.join(' | '));
  await models.scrollIntoViewIfNeeded();
  await ui.screenshot(page, 'models-panel');
});

test('the audio file left out of "Index workspace" is named and indexed on request', async () => {
  await nav('Library');
  const scope = page.getByRole('region', { name: 'What indexing the workspace takes' });
  await scope.getByText('Audio files waiting (1):', { exact: true }).waitFor();
  await scope.getByRole('list', { name: 'Waiting audio files' }).getByText('voice.wav', { exact: true }).waitFor();
  await ui.screenshot(page, 'audio-waits');
  await scope.getByRole('button', { name: 'Index the audio files (1)' }).click();
  await until(() => call('list_indexed_workspace_media_paths', { workspaceId }), (paths) => paths.includes('voice.wav'), 'voice.wav indexed');
  await scope.waitFor({ state: 'detached', timeout: LIMIT_MS });
});

test('the inspector follows the file and speaks in readable, translated words', async () => {
  await page.getByRole('tree', { name: 'Media files' }).getByRole('treeitem', { name: 'talk.mp4', exact: true }).click();
  const details = page.getByRole('region', { name: 'File details' });
  const segments = (await call('get_media_transcript', { workspaceId, mediaFilePath: talk })).segments.length;
  await details.getByText(`Stored, ${segments} segment${segments === 1 ? '' : 's'}`).waitFor();
  assert.equal(await details.getByText('Not indexed yet.').count(), 0);
  await details.getByText('Done', { exact: true }).first().waitFor();
  assert.equal(await details.getByText(/completed/).count(), 0, 'no raw status');
  await ui.screenshot(page, 'inspector');

  await nav('Settings');
  await page.getByRole('region', { name: 'Language' }).getByRole('radio', { name: '中文' }).click();
  await page.getByRole('navigation').getByRole('button', { name: '设置' }).waitFor();
  const zhDetails = page.getByRole('region', { name: '文件详情' });
  await zhDetails.getByText('已完成', { exact: true }).first().waitFor();
  assert.equal(await zhDetails.getByText(/completed/).count(), 0, 'no raw status in Chinese');
  await ui.screenshot(page, 'inspector-chinese');
  await page.getByRole('region', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
  await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).waitFor();
  // Chosen back soon after: the preferences end with the last choice, and the section shows it.
  await until(() => call('load_preferences', {}), (p) => p.language === 'en', 'English kept in the preferences');
  await until(() => page.getByRole('region', { name: 'Language' }).getByRole('radio', { name: 'English' }).isChecked(), (on) => on, 'English shown chosen');
});

test('the light theme is drawn and kept, and About keeps environment keys behind Details', async () => {
  const background = () => page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
  const dark = await background();
  await page.getByRole('region', { name: 'Appearance and shortcut' }).getByRole('combobox', { name: 'Theme' }).selectOption('light');
  await until(background, (c) => c !== dark, 'the light background');
  assert.equal((await call('load_preferences', {})).theme, 'light');
  await ui.screenshot(page, 'light-theme');
  await page.reload();
  await until(background, (c) => c !== dark, 'the light background after a reload');
  await page.getByRole('region', { name: 'Appearance and shortcut' }).getByRole('combobox', { name: 'Theme' }).selectOption('dark');
  await until(background, (c) => c === dark, 'the dark background again');

  const about = page.getByRole('region', { name: 'About' });
  await about.getByText('Model folder').waitFor();
  assert.equal(await about.getByText('PUBLIC_', { exact: false }).first().isVisible().catch(() => false), false);
  await about.getByText('Details', { exact: true }).click();
  await ui.screenshot(page, 'about');
});

test('views have their sections and a file chooser, "Choose…" says to type, and a reload returns to the view and file', async () => {
  await nav('Search');
  await page.getByRole('region', { name: 'Search' }).getByLabel('Search the transcripts').waitFor();
  await ui.screenshot(page, 'search-view');
  await nav('Shots');
  await page.getByRole('combobox', { name: 'Media file' }).selectOption('talk.mp4');
  await page.getByRole('list', { name: 'Shots' }).getByText(/^00:00:00:00 – \d\d:\d\d:\d\d:\d\d$/).waitFor();
  await ui.screenshot(page, 'shots-view');

  await nav('Export');
  const choose = page.getByRole('button', { name: 'Choose…' }).first();
  await choose.click();
  await page.getByRole('status').filter({ hasText: 'No file dialog can open here. Type the path in the field.' }).first().waitFor();
  assert.equal(await page.getByText('dialogs need a display').count(), 0);

  await page.getByRole('tree', { name: 'Media files' }).getByRole('treeitem', { name: 'talk.mp4', exact: true }).dblclick();
  await page.getByRole('textbox', { name: 'Transcript' }).waitFor();
  await page.reload();
  await page.getByRole('textbox', { name: 'Transcript' }).getByText('fox', { exact: true }).first().waitFor();
  assert.equal(await page.getByRole('navigation').getByRole('button', { name: 'Editor', exact: true }).getAttribute('aria-current'), 'page');
  assert.deepEqual(ui.consoleErrors, []);
});

test('in Chinese one choice reads as one word and transcription as one term; the task panel writes times in the interface\'s language', async () => {
  await page.getByRole('tree', { name: 'Media files' }).getByRole('treeitem', { name: 'talk.mp4', exact: true }).click();
  await nav('Settings');
  const spoken = page.getByRole('region', { name: 'Local transcription' }).getByRole('combobox', { name: 'Spoken language' });
  const language = await spoken.inputValue();
  await spoken.selectOption('auto');
  // The times of a task row, as each language writes a date and a time.
  const written = { en: /^Started \d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d{2}:\d{2}\s[AP]M/, zh: /^开始 \d{4}\/\d{1,2}\/\d{1,2} \d{1,2}:\d{2}:\d{2} / };
  const taskTimes = async (show, hide, transcription, started) => {
    await page.getByRole('button', { name: show }).click();
    const row = page.getByRole('row').filter({ has: page.getByRole('cell', { name: transcription, exact: true }) }).first();
    const text = await row.getByRole('cell').filter({ hasText: started }).textContent();
    await page.getByRole('button', { name: hide }).click();
    return text;
  };
  try {
    assert.match(await taskTimes('Show tasks', 'Hide tasks', 'Transcription', /^Started /), written.en);
    await page.getByRole('region', { name: 'Language' }).getByRole('radio', { name: '中文' }).click();
    await page.getByRole('navigation').getByRole('button', { name: '设置' }).waitFor();
    // The spoken language's choice and the alignment model it asks for read the same.
    await page.getByRole('region', { name: '本地转写' }).getByRole('combobox', { name: '语音语言' }).getByRole('option', { name: '自动检测', selected: true }).waitFor({ state: 'attached' });
    await page.getByRole('region', { name: '模型' }).getByRole('group', { name: '对齐模型（自动检测）' }).waitFor();
    // Transcription is 转写 in the task panel and the inspector as in the editor and the settings.
    assert.match(await taskTimes('显示任务', '隐藏任务', '转写', /^开始 /), written.zh);
    await page.getByRole('region', { name: '文件详情' }).getByText('转写稿', { exact: true }).waitFor();
    await ui.screenshot(page, 'one-term-chinese');
  } finally {
    await page.getByRole('region', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
    await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).waitFor();
    await spoken.selectOption(language);
    await until(transcriptionSettings, (s) => s?.language === language, 'the spoken language put back');
  }
});

// The catalogue's texts of one language, by key (the plain one-line entries).
function catalogue(language) {
  const source = readFileSync(new URL(`../../ui/src/i18n/${language}.ts`, import.meta.url), 'utf8');
  return new Map([...source.matchAll(/^\s*'([^']+)':\s*'((?:[^'\\]|\\.)*)',?$/gm)].map((m) => [m[1], m[2].replace(/\\(.)/g, '$1')]));
}

test('every view at 1440×900 in both languages: titled sections, nothing wider than the page, no English left in Chinese', async () => {
  await page.setViewportSize({ width: 1440, height: 900 });
  const en = catalogue('en');
  const zh = catalogue('zh');
  // An English sentence of the interface's own (its longest fixed part), where the Chinese one differs.
  const english = [...en].filter(([key, text]) => zh.get(key) !== text)
    .map(([, text]) => text.split(/\{\{\w+\}\}/).sort((a, b) => b.length - a.length)[0].trim())
    .filter((part) => part.length >= 14 && part.includes(' '));
  const views = await page.getByRole('navigation').getByRole('button').count();
  for (const language of ['en', 'zh']) {
    if (language === 'zh') {
      await nav('Settings');
      await page.getByRole('region', { name: 'Language' }).getByRole('radio', { name: '中文' }).click();
      await page.getByRole('navigation').getByRole('button', { name: '设置' }).waitFor();
    }
    for (let i = 0; i < views; i++) {
      const button = page.getByRole('navigation').getByRole('button').nth(i);
      await button.click();
      const main = page.getByRole('main');
      await main.getByRole('heading').first().waitFor();
      const name = await button.textContent();
      await ui.screenshot(page, `view-${language}-${i + 1}`);
      assert.equal(await main.evaluate((el) => el.scrollWidth <= el.clientWidth + 1), true, `${name} is no wider than its area`);
      if (language === 'zh') {
        const shown = await page.locator('body').innerText();
        const left = english.filter((text) => shown.includes(text));
        assert.deepEqual(left, [], `English texts in the Chinese ${name} view`);
      }
    }
  }
  // The settings opened again show the language the preferences hold, once they have been read (no
  // choice is shown checked before).
  const chinese = page.getByRole('region', { name: '语言' }).getByRole('radio', { name: '中文' });
  await until(() => chinese.isChecked(), (checked) => checked, 'the stored language checked');
  assert.equal((await call('load_preferences', {})).language, 'zh');
  await page.getByRole('region', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
  await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).waitFor();
  assert.deepEqual(ui.consoleErrors, []);
});
