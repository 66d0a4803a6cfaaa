// The library on a folder as real footage comes: many audio files with long names waiting, a video
// whose name begins with ".", files that cannot be read (empty, text named .mp4, cut in half), a
// long recording deleted while it is indexed, and the inspector's details in Chinese; beside it a
// small workspace with one audio file waiting, for the media panel's texts at the window's sizes.
// One program and one page serve every case, in order: the runs of the earlier cases are what the
// later read.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { run, startInterface } from '../testing/app_harness.mjs';
import { inSight } from './in_sight.mjs';

let ui;
let page;
let folder;
let workspaceId;
const AUDIO = 19;
const LONG_NAME = (i) => `interview take ${String(i).padStart(2, '0')} with the director on the roof before sunset, second camera.wav`;

const tree = () => page.getByRole('tree', { name: 'Media files' });
const row = (name) => tree().getByRole('treeitem', { name, exact: true });
const summary = () => page.getByRole('region', { name: 'Indexing' });
const details = () => page.getByRole('region', { name: 'File details' });
const until = (read, good, what) => ui.until(page, read, good, what, 240000);
const ffmpeg = (...args) => run('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args]);

// The inspector's facts as term and definition pairs.
async function facts() {
  const terms = await details().getByRole('term').allTextContents();
  const values = await details().getByRole('definition').allTextContents();
  return Object.fromEntries(terms.map((term, i) => [term, values[i]]));
}

before(async () => {
  ui = await startInterface({ name: 'library_files' });
  folder = ui.makeMediaFolder('Footage/clips', 2);
  const root = join(folder, '..');
  copyFileSync(join(folder, 'clip-0001.mp4'), join(root, '.hidden take.mp4'));
  writeFileSync(join(root, 'empty.mp4'), '');
  writeFileSync(join(root, 'text.mp4'), 'not a video at all');
  const whole = readFileSync(join(folder, 'clip-0002.mp4'));
  writeFileSync(join(root, 'cut.mp4'), whole.subarray(0, whole.length >> 1));
  mkdirSync(join(root, 'sound'));
  ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=300:duration=1', '-ac', '1', join(root, 'sound', 'a mono.wav'));
  for (let i = 1; i < AUDIO; i++) copyFileSync(join(root, 'sound', 'a mono.wav'), join(root, 'sound', LONG_NAME(i)));
  // Long enough that it is still being indexed when the page sees its run start.
  mkdirSync(join(root, 'long'));
  ffmpeg('-f', 'lavfi', '-i', 'anoisesrc=duration=900:sample_rate=16000:amplitude=0.1', '-ac', '1', join(root, 'long', 'recording.mp3'));
  folder = root;

  page = await ui.open('main');
  workspaceId = (await ui.call(page, 'open_workspace', { localPath: folder })).id;
  await ui.call(page, 'set_config_value', {
    key: 'settings.indexing',
    value: { autoVideoUnderstanding: false, autoRecognizeSpeakerEmotions: false, autoAnalyzeSoundEvents: false, faceAnalysis: false },
  });
  await page.reload();
  await row('clips').waitFor({ state: 'attached' });
});
after(async () => {
  await ui?.close();
});

test('with many audio files waiting, the tree keeps its room and the waiting list stays short', async () => {
  await page.setViewportSize({ width: 1440, height: 900 });
  const scope = page.getByRole('region', { name: 'What indexing the workspace takes' });
  await scope.getByText(`Audio files waiting (${AUDIO + 1})`, { exact: false }).waitFor();
  for (const name of ['clips', 'sound', 'empty.mp4']) assert.ok(await inSight(page, row(name), tree()), `${name} is in sight`);
  await scope.getByText(`and ${AUDIO + 1 - 3} more`, { exact: false }).waitFor();
  await ui.screenshot(page, 'many-audio-files');
});

// The media panel in each language: the scope section, the tree, the sentence saying why audio files
// wait, how many more wait than are named, the badge of a file not indexed.
const PANEL = {
  en: {
    scope: 'What indexing the workspace takes', tree: 'Media files', library: 'Library', editor: 'Editor', search: 'Search media', matches: (n) => (n === 1 ? '1 match' : `${n} matches`), notIndexed: 'Not indexed', more: (n) => `and ${n} more`,
    why: 'A workspace run takes only the videos; an audio file is indexed when it is named.',
  },
  zh: {
    scope: '索引工作区包含哪些文件', tree: '媒体文件', library: '素材库', editor: '编辑', search: '搜索媒体', matches: (n) => `${n} 个匹配`, notIndexed: '未索引', more: (n) => `另有 ${n} 个`,
    why: '整个工作区的索引只处理视频；音频文件需单独指定才会索引。',
  },
};
// The 1440×900 window an editor works in, and the desktop window's default size.
const WINDOWS = [{ width: 1440, height: 900 }, { width: 1296, height: 810 }];
// The window's smallest size, where one side column shows at a time.
const SMALLEST = { width: 1000, height: 700 };
const EXPORTED = 'talk-export-1798565407.mp4';

// Whether the user reads all of an element's text: nothing of it is cut off inside its own box (a
// line clamp, an ellipsis, a hidden overflow) and the box itself is in sight, within the given boxes.
async function readWhole(locator, ...clips) {
  const cut = await locator.evaluate((el) => el.scrollHeight > el.clientHeight || el.scrollWidth > el.clientWidth);
  return !cut && inSight(page, locator, ...clips);
}

async function inLanguage(language, body) {
  await ui.call(page, 'set_config_value', { key: 'ui.language.current', value: language });
  try {
    await page.reload();
    await body(PANEL[language]);
  } finally {
    await ui.call(page, 'set_config_value', { key: 'ui.language.current', value: 'en' });
  }
}

// In every view (the editor's media column is the narrowest), the scope's explanation is read whole,
// the count of the files not named too, and the tree keeps room for its rows.
async function scopeReadsWhole(texts, waiting) {
  const views = page.getByRole('navigation').getByRole('button');
  for (let i = 0; i < await views.count(); i++) {
    await views.nth(i).click();
    const view = await views.nth(i).textContent();
    const media = page.getByRole('complementary').filter({ has: page.getByRole('tree', { name: texts.tree }) });
    const scope = media.getByRole('region', { name: texts.scope });
    const why = scope.getByText(texts.why, { exact: false });
    await why.waitFor();
    assert.ok(await readWhole(why, scope, media), `${view}, ${waiting} waiting: the explanation is whole`);
    if (waiting > 3) {
      const more = scope.getByText(texts.more(waiting - 3), { exact: false });
      assert.ok(await readWhole(more, scope, media), `${view}, ${waiting} waiting: the count of the rest is whole`);
    }
    const tree = media.getByRole('tree', { name: texts.tree });
    const room = (await tree.boundingBox()).height;
    assert.ok(room >= 6 * 28, `${view}, ${waiting} waiting: the tree keeps ${room} px`);
    assert.ok(await inSight(page, tree.getByRole('treeitem').first(), tree, media), `${view}, ${waiting} waiting: the first row in sight`);
  }
}

test('with one audio file waiting and with twenty, the media panel reads whole in both languages and at both window sizes', async () => {
  await page.setViewportSize(WINDOWS[0]);
  await inLanguage('en', (texts) => scopeReadsWhole(texts, AUDIO + 1));
  await inLanguage('zh', (texts) => scopeReadsWhole(texts, AUDIO + 1));

  const single = join(folder, '..', 'Single');
  mkdirSync(single);
  copyFileSync(join(folder, 'clips', 'clip-0001.mp4'), join(single, 'talk.mp4'));
  // An export's name, too long for the column: the name is cut, its length and badge never.
  copyFileSync(join(folder, 'clips', 'clip-0001.mp4'), join(single, EXPORTED));
  ffmpeg('-f', 'lavfi', '-i', 'sine=frequency=300:duration=1', '-c:a', 'aac', join(single, 'voice.m4a'));
  await ui.call(page, 'open_workspace', { localPath: single });
  try {
    for (const language of ['en', 'zh']) {
      await inLanguage(language, async (texts) => {
        await page.getByRole('tree', { name: texts.tree }).getByRole('treeitem', { name: 'talk.mp4', exact: true }).waitFor();
        await scopeReadsWhole(texts, 1);
        const views = [texts.library, texts.editor];
        for (const view of views) {
          await page.getByRole('navigation').getByRole('button', { name: view, exact: true }).click();
          for (const size of [...WINDOWS, SMALLEST]) {
            await page.setViewportSize(size);
            const where = `in ${view} at ${size.width}×${size.height} (${language})`;
            const media = page.getByRole('tree', { name: texts.tree });
            const badge = media.getByRole('treeitem', { name: 'talk.mp4', exact: true }).getByText(texts.notIndexed, { exact: true });
            assert.ok(await readWhole(badge, media), `the badge of talk.mp4 is whole ${where}`);
            const exported = media.getByRole('treeitem', { name: EXPORTED, exact: true });
            await exported.getByText('0:01', { exact: true }).waitFor();
            for (const whole of [exported.getByText('0:01', { exact: true }), exported.getByText(texts.notIndexed, { exact: true })]) {
              assert.ok(await readWhole(whole, media), `${await whole.textContent()} of ${EXPORTED} is whole ${where}`);
            }
            const sideways = await media.evaluate((el) => el.scrollWidth - el.clientWidth);
            assert.ok(sideways <= 0, `the tree scrolls ${sideways} px sideways ${where}`);
          }
        }
        await ui.screenshot(page, `one-audio-waiting-editor-${language}`);
        // The search's count in its plural form: one file, then two.
        const search = page.getByRole('searchbox', { name: texts.search });
        for (const [query, count] of [['talk-export', texts.matches(1)], ['talk', texts.matches(2)]]) {
          await search.fill(query);
          await page.getByText(count, { exact: true }).waitFor();
        }
        await search.fill('');
        await page.setViewportSize(WINDOWS[0]);
      });
    }
  } finally {
    await page.setViewportSize(WINDOWS[0]);
    await ui.call(page, 'open_workspace', { localPath: folder });
    await page.reload();
    await page.getByRole('navigation').getByRole('button').first().click();
    await row('clips').waitFor();
  }
});

test('the scope counts what the run takes, and the file it leaves out says so', async () => {
  const scope = page.getByRole('region', { name: 'What indexing the workspace takes' });
  const said = await scope.getByText(/takes the videos/).textContent();
  const takes = Number(/\((\d+)\)/.exec(said)?.[1]);
  await page.getByRole('button', { name: 'Index now and wait' }).click();
  await summary().getByText(/^Done:/).waitFor();
  const done = await summary().getByText(/^Done:/).textContent();
  assert.match(done, new RegExp(`of ${takes} indexed`), `${said} ${done}`);

  assert.equal(await row('.hidden take.mp4').getByText('Left out').count(), 1);
  await row('.hidden take.mp4').click();
  await details().getByText('"Index workspace" leaves out files and folders whose names begin with ".".', { exact: false }).waitFor();
  // The run's failed files are pending for the next one, which the scope now counts.
  await scope.getByText('takes the videos not indexed yet (3)', { exact: false }).waitFor();
  await ui.screenshot(page, 'scope-after-run');
});

test('a file that cannot be read says its failure in a row of its own', async () => {
  for (const name of ['empty.mp4', 'text.mp4', 'cut.mp4']) {
    await row(name).click();
    await details().getByRole('heading', { name }).waitFor();
    const failure = details().getByRole('status').filter({ hasText: 'Indexing failed' });
    await failure.waitFor();
    const text = await failure.getByText(name, { exact: false }).textContent();
    const shown = await until(facts, (f) => f.Duration !== undefined, `the details of ${name}`);
    assert.equal(shown.Duration, '—', `${name}: ${JSON.stringify(shown)}`);
    // The back end's text, once.
    assert.equal(await details().getByText(text, { exact: true }).count(), 1, `${name}: ${text}`);
  }
  await ui.screenshot(page, 'failed-file');
});

test('a task run names its failed files in its summary and leads to them', async () => {
  await page.getByRole('button', { name: 'Index workspace' }).click();
  const failed = summary().getByRole('list', { name: 'Failed files' });
  await until(() => failed.getByRole('listitem').count(), (n) => n === 3, 'the three failed files listed');
  await summary().getByText('Done: 0 indexed, 3 failed of 3').waitFor();
  await failed.getByRole('button', { name: 'cut.mp4' }).click();
  await until(() => row('cut.mp4').getAttribute('aria-selected'), (s) => s === 'true', 'cut.mp4 selected');
  await details().getByRole('heading', { name: 'cut.mp4' }).waitFor();
  await ui.screenshot(page, 'task-run-failures');
});

test('a file deleted while it is indexed is not reported as indexed', async () => {
  await row('long').click();
  await row('recording.mp3').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Index this file' }).click();
  await until(() => row('recording.mp3').locator('[data-state]').getAttribute('data-state'), (s) => s === 'indexing', 'the run to start');
  rmSync(join(folder, 'long', 'recording.mp3'));
  const failed = summary().getByRole('list', { name: 'Failed files' });
  await failed.getByText('long/recording.mp3', { exact: true }).waitFor();
  await summary().getByText(/^Done: 0 /).waitFor();
  await ui.screenshot(page, 'deleted-while-indexed');
});

test('a file indexed and then deleted before the run ends is reported as failed, with the reason', async () => {
  copyFileSync(join(folder, 'clips', 'clip-0001.mp4'), join(folder, 'a first.mp4'));
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10:duration=600', '-f', 'lavfi', '-i', 'sine=frequency=200:duration=600',
    '-shortest', '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', join(folder, 'b long.mp4'));
  await row('b long.mp4').waitFor();
  await page.getByRole('button', { name: 'Index now and wait' }).click();
  // The watcher's own passes over the two new files show them indexing too: the first file is
  // deleted once the run has indexed it and gone on to the long one.
  const state = (name) => row(name).locator('[data-state]').getAttribute('data-state');
  await until(() => Promise.all([state('a first.mp4'), state('b long.mp4')]), ([a, b]) => a === 'indexed' && b === 'indexing',
    'the run past the first file and on the long one');
  rmSync(join(folder, 'a first.mp4'));
  const failed = summary().getByRole('list', { name: 'Failed files' });
  const gone = failed.getByRole('listitem').filter({ hasText: 'a first.mp4' });
  await gone.getByText('No longer in the workspace folder when indexing ended', { exact: false }).waitFor({ timeout: 240000 });
  assert.match(await summary().getByText(/^Done:/).textContent(), /^Done: 1 indexed, 4 failed of 5/);
  await ui.screenshot(page, 'gone-after-indexed');
});

test('the details read in Chinese: every metadata key named, channels as channels', async () => {
  await ui.call(page, 'create_workspace_file_index', { workspaceId, relativePath: 'sound/a mono.wav' });
  await ui.call(page, 'set_config_value', { key: 'ui.language.current', value: 'zh' });
  try {
    await page.reload();
    const zhTree = page.getByRole('tree', { name: '媒体文件' });
    const zhDetails = page.getByRole('region', { name: '文件详情' });
    for (const [open, name] of [['clips', 'clip-0001.mp4'], ['sound', 'a mono.wav']]) {
      await zhTree.getByRole('treeitem', { name: open, exact: true }).click();
      await zhTree.getByRole('treeitem', { name, exact: true }).click();
      await zhDetails.getByRole('heading', { name }).waitFor();
      await zhDetails.getByText('元数据', { exact: true }).click();
      const keys = await until(() => zhDetails.getByRole('rowheader').allTextContents(), (k) => k.length > 10, `the metadata of ${name}`);
      const english = keys.filter((k) => /[A-Za-z]{3,}/.test(k.replace(/WAV|MIME|kHz|kbit/g, '')));
      assert.deepEqual(english, [], `${name}: ${keys.join(', ')}`);
      await zhDetails.getByText('1 个声道，单声道', { exact: false }).first().waitFor();
      await ui.screenshot(page, `metadata-zh-${name}`);
      await zhDetails.getByText('元数据', { exact: true }).click();
    }
  } finally {
    await ui.call(page, 'set_config_value', { key: 'ui.language.current', value: 'en' });
  }
});
