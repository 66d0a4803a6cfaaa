// The editor through the real program, as a user drives it: a workspace on a folder holding an
// espeak-ng video of two voices, indexed for real, transcribed from the editor (the tiny recognition
// model forced to known words and a converted alignment vocabulary, see tests/app/flow/flow_app.cpp),
// then cut through its transcript. Every check reads what the back end stored, and what the page
// shows, never the page's own state.
//
//   node editor_test.mjs <flow_app executable> <npm node_modules> <screenshot folder>
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { makeLongAudio, storeLongTranscript } from '../../bench/ui/long_transcript.mjs';
import { EXE, makeIndexedInterview, run, scratchFolder, sqlite, startInterface } from '../testing/app_harness.mjs';
import { remoteEnv, startFakeRemote } from '../testing/fake_remote.mjs';
import { inSight } from './in_sight.mjs';

const FORCED = 'the quick brown fox';
const LIMIT_MS = 60000;

let ui;
let page;
let media;
let remote;
const call = (command, args) => ui.call(page, command, args);
const stored = () => call('get_media_transcript', media);
const gapKeys = () => call('get_transcript_deleted_gap_keys', media);
const until = (read, good, what, on = page) => ui.until(on, read, good, what, LIMIT_MS);
const transcript = () => page.getByRole('textbox', { name: 'Transcript' });
const word = (text, nth = 0) => transcript().getByText(text, { exact: true }).nth(nth);
const struck = (locator) => locator.evaluate((el) => [el, ...el.querySelectorAll('*')]
  .some((e) => getComputedStyle(e).textDecorationLine.includes('line-through')));
const mediaTime = () => page.evaluate(() => document.querySelector('video').currentTime * 1000);
const segmentTexts = (record) => record.segments.map((s) => s.text);
const remoteForm = () => page.getByRole('group', { name: 'Remote transcription', exact: true });

before(async () => {
  const scratch = scratchFolder('tamrix-ui-editor-');
  const models = join(scratch, 'models');
  run(EXE, ['write-models', models]);
  remote = await startFakeRemote();
  ui = await startInterface({
    name: 'editor',
    env: { TAMRIX_MODEL_DIR: models, TAMRIX_TEST_CTC_ORACLE: '1', TAMRIX_TEST_FORCED_TEXT: FORCED, ...remoteEnv(remote) },
  });
  const folder = join(ui.home, 'Movies', 'Interview');
  mkdirSync(folder, { recursive: true });
  page = await ui.open('main');
  ({ media } = await makeIndexedInterview(call, scratch, folder));
  await page.goto(`${ui.app.url}index.html?window=main&token=${ui.app.token}&media=${encodeURIComponent(media.mediaFilePath)}`);
  await page.getByRole('button', { name: 'Editor', exact: true }).click();
});
after(async () => {
  await ui?.close();
  remote?.close();
});

test('the file is transcribed from the editor and its words shown with their speakers', async () => {
  await page.getByText('This file has no transcript yet').waitFor();
  const details = page.getByRole('region', { name: 'File details' });
  await details.getByRole('definition').filter({ hasText: /^None$/ }).waitFor();
  // What the inspector says of the transcript at the first change of the page that shows its words:
  // the editor's own state, so already the new one, not "None" until a read of the inspector's own.
  const inspectorAtWords = page.evaluate(() => new Promise((resolve) => {
    const look = () => {
      if (!document.querySelector('[role="textbox"][aria-label="Transcript"]')?.textContent.includes('fox')) return null;
      const facts = [...document.querySelectorAll('[aria-label="File details"] dt')];
      return facts.find((dt) => dt.textContent === 'Transcript')?.nextElementSibling?.textContent ?? '';
    };
    const watch = new MutationObserver(() => {
      const said = look();
      if (said === null) return;
      watch.disconnect();
      resolve(said);
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
  }));
  await page.getByRole('button', { name: 'Transcribe and wait' }).click();
  // The models sit in a folder named by TAMRIX_MODEL_DIR, which the page cannot list: the first
  // transcription says so and goes on when told to.
  await page.getByRole('dialog', { name: 'Before the first transcription' }).getByRole('button', { name: 'Transcribe without changes' }).click();
  await word('fox', 1).waitFor({ timeout: LIMIT_MS });
  const record = await stored();
  assert.deepEqual(segmentTexts(record), [FORCED, FORCED]);
  assert.deepEqual(await page.getByRole('button', { name: /^speaker-\d$/ }).allTextContents(), ['speaker-1', 'speaker-2']);
  assert.equal(await inspectorAtWords, `Stored, ${record.segments.length} segment${record.segments.length === 1 ? '' : 's'}`);
  await ui.screenshot(page, 'transcribed');
});

test('remote transcription in the editor starts from the options kept in Settings', async () => {
  const kept = () => call('get_config_value', { key: 'settings.remote_transcription' });
  const editor = page.getByRole('navigation').getByRole('button', { name: 'Editor', exact: true });
  const remote = page.getByRole('region', { name: 'Transcription' }).getByText('Remote transcription', { exact: true });
  try {
    // A kept record partly of the wrong kinds (edited by hand): its good field is read (so the section
    // has the record), the others are their defaults.
    await call('set_config_value', { key: 'settings.remote_transcription', value: { language: 'zh', maxLineLength: 'forty', recognizeSpeakers: 0 } });
    await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).click();
    const section = page.getByRole('region', { name: 'Remote transcription' });
    await until(() => section.getByRole('combobox', { name: 'Spoken language' }).inputValue(), (v) => v === 'zh', 'the kept language');
    const length = section.getByRole('spinbutton', { name: 'Longest subtitle line (characters)' });
    const speakers = section.getByRole('checkbox', { name: 'Recognise speakers' });
    assert.equal(await length.inputValue(), '25');
    assert.equal(await speakers.isChecked(), true);
    await length.fill('40');
    await length.blur();
    await until(kept, (v) => v?.maxLineLength === 40, 'the line length kept');
    // The box shows the change once the back end has kept it.
    await speakers.click();
    await until(kept, (v) => v?.recognizeSpeakers === false, 'speaker recognition off');
    await until(() => speakers.isChecked(), (checked) => checked === false, 'the box cleared');
    await section.getByRole('checkbox', { name: 'Use hot words' }).click();
    await until(kept, (v) => v?.hotwordsEnabled === false, 'hot words off');

    await editor.click();
    await remote.click();
    const form = remoteForm();
    assert.equal(await form.getByRole('combobox', { name: 'Spoken language' }).inputValue(), 'zh');
    assert.equal(await form.getByRole('spinbutton', { name: 'Longest subtitle line', exact: true }).inputValue(), '40');
    assert.equal(await form.getByRole('checkbox', { name: 'Send the hot words kept in Settings' }).isChecked(), false);
    assert.equal(await form.getByRole('checkbox', { name: 'Recognise speakers', exact: true }).isChecked(), false);
    assert.equal(await form.getByRole('radio', { name: 'The whole file' }).isChecked(), true);
  } finally {
    // The later cases start in the editor with this part folded.
    await editor.click();
    if (await remote.evaluate((summary) => summary.parentElement.open)) await remote.click();
  }
});

test('clicking a word puts the play head inside that word', async () => {
  const brown = (await stored()).segments[0].words[2];
  await word('brown').click();
  const at = await until(mediaTime, (ms) => ms >= brown.startMs && ms < brown.endMs, 'the media time');
  assert.ok(at >= brown.startMs && at < brown.endMs);
});

// An editor goes to another view and back all day: the editor comes back as it was left, and a word
// click still moves the play head.
test('the play head, the selection, Find and the zoom stay while other views are shown', async () => {
  const [first] = (await stored()).segments;
  const [, quick, , fox] = first.words;
  const nav = page.getByRole('navigation');
  const find = page.getByRole('searchbox', { name: 'Find in the transcript' });
  const zoomOut = page.getByRole('button', { name: 'Zoom out' });
  try {
    await find.fill('fox');
    await find.press('Enter');
    await page.getByText('2 of 2', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Zoom in' }).click();
    await word('quick').click();
    await word('brown').click({ modifiers: ['Shift'] });
    const at = await until(mediaTime, (ms) => ms >= quick.startMs && ms < quick.endMs, 'the play head on quick');
    for (const view of ['Export', 'Library', 'Search']) {
      await nav.getByRole('button', { name: view, exact: true }).click();
      await page.getByRole('main', { name: view }).waitFor();
      await nav.getByRole('button', { name: 'Editor', exact: true }).click();
      await transcript().waitFor();
      assert.deepEqual([await mediaTime(), await find.inputValue(), await zoomOut.isEnabled()], [at, 'fox', true], `back from ${view}`);
      await page.getByText('2 of 2', { exact: true }).waitFor();
    }
    // The selection is still quick brown: Delete marks exactly those words.
    await transcript().focus();
    await page.keyboard.press('Delete');
    const record = await until(stored, (r) => r.segments[0].deletedRanges.length > 0, 'the selection deleted');
    assert.deepEqual(record.segments[0].deletedRanges.map((r) => r.text), ['quick brown']);
    await page.keyboard.press('Control+z');
    await until(stored, (r) => r.segments.every((s) => s.deletedRanges.length === 0), 'the deletion undone');
    await word('fox').click();
    await until(mediaTime, (ms) => ms >= fox.startMs && ms < fox.endMs, 'the play head on fox after the views');
  } finally {
    await find.fill('');
    if (await zoomOut.isEnabled()) await zoomOut.click();
  }
});

// The centre area scrolls for every view: one scrolled to its end leaves the next one at its top.
// A view drawn anew opens at its top; a kept one (Settings) where it was left, here at its top too.
test('each view opens at its top, however far the view before was scrolled', async () => {
  const size = page.viewportSize();
  const nav = page.getByRole('navigation');
  const centre = page.getByRole('main');
  const firstHeading = () => centre.getByRole('heading').first();
  try {
    await page.setViewportSize({ width: 1280, height: 480 });
    for (const [from, to] of [['People', 'Settings'], ['Settings', 'People']]) {
      await nav.getByRole('button', { name: to, exact: true }).click();
      await firstHeading().waitFor();
      await centre.hover();
      await page.mouse.wheel(0, -20000);
      await until(() => centre.evaluate((el) => el.scrollTop), (top) => top === 0, `${to} left at its top`);
      await nav.getByRole('button', { name: from, exact: true }).click();
      await firstHeading().waitFor();
      await centre.hover();
      await page.mouse.wheel(0, 20000);
      await until(() => centre.evaluate((el) => el.scrollTop), (top) => top > 0, `${from} scrolled`);
      await nav.getByRole('button', { name: to, exact: true }).click();
      await page.getByRole('main', { name: to }).waitFor();
      await firstHeading().waitFor();
      assert.ok(await inSight(page, firstHeading(), centre), `${to} opened at its top after ${from}`);
    }
  } finally {
    await page.setViewportSize(size);
    await nav.getByRole('button', { name: 'Editor', exact: true }).click();
  }
});

test('three words selected and deleted are stored as exactly that range, struck through, and Ctrl+Z takes the mark away', async () => {
  const segment = (await stored()).segments[0];
  await word('quick').click();
  await word('fox').click({ modifiers: ['Shift'] });
  await page.keyboard.press('Delete');
  const record = await until(stored, (r) => r.segments[0].deletedRanges.length > 0, 'the deleted range');
  assert.deepEqual(record.segments[0].deletedRanges.map((r) => [r.segmentId, r.startOffset, r.endOffset, r.text]),
    [[segment.id, 4, 19, 'quick brown fox']]);
  for (const w of ['quick', 'brown', 'fox']) assert.ok(await struck(word(w)), `${w} is struck through`);
  assert.equal(await word('brown').evaluate((el) => [el, ...el.querySelectorAll('*')].map((e) => getComputedStyle(e))
    .find((c) => c.textDecorationLine.includes('line-through'))?.textDecorationStyle), 'solid');
  assert.equal(await struck(word('the')), false);
  await ui.screenshot(page, 'deleted');
  await page.keyboard.press('Control+z');
  await until(stored, (r) => r.segments.every((s) => s.deletedRanges.length === 0), 'no deleted range after undo');
  await until(() => struck(word('brown')), (s) => s === false, 'brown shown again');
});

test('neighbouring words deleted one after the other leave nothing of the silence between them on the timeline', async () => {
  const [quick, brown] = (await stored()).segments[0].words.slice(1, 3);
  assert.ok(brown.startMs > quick.endMs, `a silence between "quick" and "brown" (${quick.endMs}–${brown.startMs} ms)`);
  const cut = async () => (await call('get_transcript_timeline_region_times', media)).filter((r) => r.regionType === 'deleted')
    .map((r) => [r.startMs, r.endMs]);
  for (const w of ['quick', 'brown']) {
    await word(w).click();
    await page.keyboard.press('Delete');
  }
  await until(stored, (r) => r.segments[0].deletedRanges.length === 2, 'both words deleted');
  try {
    // One cut from the start of the one to the end of the other: no flash of the silence between.
    await until(cut, (spans) => spans.some(([, end]) => end >= brown.endMs), 'the cut of both stored');
    assert.deepEqual(await cut(), [[quick.startMs, brown.endMs]]);
  } finally {
    await transcript().focus();
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await until(stored, (r) => r.segments.every((x) => x.deletedRanges.length === 0), 'both deletions undone');
  }
});

// WCAG contrast of the text of `locator` (its innermost element) against what lies under it: the first
// opaque background up the tree, with the translucent ones above it laid on in turn.
const contrastOf = (locator) => locator.evaluate((el) => {
  let text = el;
  while (text.firstElementChild) text = text.firstElementChild;
  const rgba = (css) => {
    const [r, g, b, a = 1] = css.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const layers = [];
  for (let e = text; e; e = e.parentElement) {
    const c = rgba(getComputedStyle(e).backgroundColor);
    if (c.a > 0) layers.push(c);
    if (c.a >= 1) break;
  }
  const under = layers.reverse().reduce((base, c) => ({ r: c.r * c.a + base.r * (1 - c.a), g: c.g * c.a + base.g * (1 - c.a), b: c.b * c.a + base.b * (1 - c.a) }),
    { r: 255, g: 255, b: 255 });
  const luminance = ({ r, g, b }) => [r, g, b].map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
    .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const [hi, lo] = [luminance(rgba(getComputedStyle(text).color)), luminance(under)].sort((a, b) => b - a);
  return (hi + 0.05) / (lo + 0.05);
});

test('every Find match reads at 4.5:1 or more while the current one steps over a deleted word', async () => {
  await word('brown').click();
  await page.keyboard.press('Delete');
  await until(stored, (r) => r.segments[0].deletedRanges.length === 1, 'brown deleted');
  const find = page.getByRole('searchbox', { name: 'Find in the transcript' });
  try {
    await find.fill('brown');
    await page.getByText(/^\d+ of 2$/).waitFor();
    for (let step = 1; step <= 2; step++) {
      await find.press('Enter');
      await page.getByText(`${(step % 2) + 1} of 2`, { exact: true }).waitFor();
      for (const nth of [0, 1]) {
        const ratio = await contrastOf(word('brown', nth));
        assert.ok(ratio >= 4.5, `"brown" ${nth + 1} reads at ${ratio.toFixed(2)}:1 with match ${(step % 2) + 1} current`);
      }
      await ui.screenshot(page, `find-current-${(step % 2) + 1}`);
    }
    assert.ok(await struck(word('brown')), 'the deleted match still struck through');
  } finally {
    await find.fill('');
    await transcript().focus();
    await page.keyboard.press('Control+z');
    await until(stored, (r) => r.segments.every((x) => x.deletedRanges.length === 0), 'the deletion undone');
  }
});

test('the gap between the voices is deleted and restored', async () => {
  const [first, second] = (await stored()).segments;
  const gap = transcript().getByRole('button', { name: /^\d\d:\d\d:\d\d:\d\d$/ });
  await gap.click();
  await page.keyboard.press('Delete');
  await until(gapKeys, (k) => k.length === 1, 'the deleted gap');
  assert.deepEqual(await gapKeys(), [`${first.id}-${second.id}`]);
  await page.keyboard.press('Shift+Delete');
  await until(gapKeys, (k) => k.length === 0, 'the gap restored');
});

test('a segment is split at a word and merged again, and both are undone', async () => {
  await word('brown').click();
  await page.keyboard.press('s');
  await until(stored, (r) => r.segments.length === 3, 'three segments');
  assert.deepEqual(segmentTexts(await stored()), ['the quick brown', 'fox', FORCED]);
  await page.keyboard.press('m');
  await until(stored, (r) => r.segments.length === 2, 'two segments again');
  assert.deepEqual(segmentTexts(await stored()), [FORCED, FORCED]);
  await page.keyboard.press('Control+z');
  await until(stored, (r) => r.segments.length === 3, 'the merge undone');
  await page.keyboard.press('Control+z');
  await until(stored, (r) => r.segments.length === 2, 'the split undone');
  assert.deepEqual((await stored()).segments.map((s) => s.speakerName), ['speaker-1', 'speaker-2']);
});

test('an edit the back end refuses shows its text and changes nothing', async () => {
  const before = await stored();
  await word('fox').click();
  await page.keyboard.press('s');
  await page.getByRole('alert').filter({ hasText: 'The selected word is already at the end of this segment' }).waitFor();
  assert.deepEqual(segmentTexts(await stored()), segmentTexts(before));
  assert.equal(await transcript().getByText('fox', { exact: true }).count(), 2);
  await page.getByRole('alert').getByRole('button', { name: 'Dismiss' }).click();
});

test('a segment gets another speaker, and undo gives the old one back', async () => {
  await page.getByRole('button', { name: 'speaker-2', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Speaker of this segment' });
  // The transcript's other names are offered in the popover itself, those that hold what is typed.
  const field = dialog.getByRole('textbox', { name: 'Speaker' });
  const offered = () => dialog.getByRole('group', { name: 'Speakers of this transcript' }).getByRole('button').allTextContents();
  await dialog.getByRole('button', { name: 'speaker-1', exact: true }).waitFor();
  assert.deepEqual(await offered(), ['speaker-1']);
  await field.fill('SPEAK');
  assert.deepEqual(await offered(), ['speaker-1', 'speaker-2']);
  await dialog.getByRole('button', { name: 'speaker-1', exact: true }).click();
  assert.equal(await field.inputValue(), 'speaker-1');
  await field.fill('Narrator');
  assert.equal(await dialog.getByRole('group').count(), 0, 'nothing offered for a new name');
  await dialog.getByRole('button', { name: 'This segment', exact: true }).click();
  await until(stored, (r) => r.segments[1].speakerName === 'Narrator', 'the new speaker');
  assert.equal((await stored()).segments[0].speakerName, 'speaker-1');
  await page.getByRole('button', { name: 'Narrator', exact: true }).waitFor();
  await transcript().focus();
  await page.keyboard.press('Control+z');
  await until(stored, (r) => r.segments[1].speakerName === 'speaker-2', 'the old speaker back');
});

test('smart removal says first what it will mark, lists what it marked, and one item is restored on its own', async () => {
  await page.getByRole('button', { name: 'Remove pauses, fillers and repeats' }).click();
  const preview = page.getByRole('dialog', { name: 'Smart removal will mark as deleted' });
  await preview.getByText('Silent pauses of 0.8 s or longer').waitFor();
  assert.deepEqual((await stored()).segments.flatMap((s) => s.deletedRanges), [], 'nothing is marked before the run');
  await preview.getByRole('button', { name: 'Run smart removal' }).click();
  const list = page.getByRole('list', { name: 'What smart removal marked' });
  await list.getByRole('listitem').first().waitFor();
  const marked = (await stored()).segments.flatMap((s) => s.deletedRanges);
  const items = await list.getByRole('listitem').count();
  assert.ok(marked.length > 0 && items >= marked.length, `${items} items for ${marked.length} stored ranges`);
  // Smart removal's marks in the text are struck differently from a deletion by hand (solid, as tested
  // above); a deleted pause is a chip (a button) either way.
  const strikes = await transcript().evaluate((el) => [...el.querySelectorAll('*')].filter((e) => e.getAttribute('role') !== 'button')
    .map((e) => getComputedStyle(e)).filter((c) => c.textDecorationLine.includes('line-through')).map((c) => c.textDecorationStyle));
  assert.ok(strikes.length > 0 && strikes.every((style) => style === 'dashed'), strikes.join(' '));
  await ui.screenshot(page, 'smart-removal-review');
  await list.getByRole('listitem').filter({ hasText: 'Repeat' }).first().getByRole('button', { name: 'Restore' }).click();
  await until(stored, (r) => r.segments.flatMap((s) => s.deletedRanges).length === marked.length - 1, 'one range restored');
  await page.getByRole('button', { name: 'Undo', exact: true }).click();
  await until(stored, (r) => r.segments.flatMap((s) => s.deletedRanges).length === marked.length, 'the restore undone');
  await page.getByRole('button', { name: 'Undo', exact: true }).click();
  await until(stored, (r) => r.segments.every((s) => s.deletedRanges.length === 0), 'the whole run undone');
});

test('the preview opens the smart removal settings, where a bad value is refused and a saved rule is what the next run uses', async () => {
  const rules = () => call('get_config_value', { key: 'settings.remove_words' });
  const before = await rules();
  await page.getByRole('button', { name: 'Remove pauses, fillers and repeats' }).click();
  await page.getByRole('dialog', { name: 'Smart removal will mark as deleted' }).getByRole('button', { name: 'Change these rules' }).click();
  const section = page.getByRole('region', { name: 'Smart removal' });
  await section.getByRole('heading', { name: 'Smart removal' }).waitFor();
  assert.equal(await section.getByRole('heading').evaluate((h) => h === document.activeElement), true, 'the section is where the keys start');
  const pause = section.getByRole('textbox', { name: 'Shortest pause to remove (seconds)' });
  assert.equal(await pause.inputValue(), '0.8');

  await pause.fill('20');
  await section.getByRole('button', { name: 'Save smart removal rules' }).click();
  await section.getByRole('alert').filter({ hasText: 'The pause length must be a number of seconds from 0.0 s to 10.0 s.' }).waitFor();
  assert.deepEqual(await rules(), before, 'nothing stored for a refused value');

  await pause.fill('1.5');
  await section.getByRole('textbox', { name: 'Filler words and phrases (one per line)' }).fill('fox\n  um \nUM');
  await section.getByRole('button', { name: 'Save smart removal rules' }).click();
  await section.getByRole('status').filter({ hasText: 'Saved.' }).waitFor();
  const saved = await rules();
  assert.equal(saved.pause.minDurationMs, 1500);
  assert.deepEqual(saved.filler.words, ['fox', 'um']);
  assert.deepEqual(Object.keys(saved.duplicate).sort(), ['maxFrequency', 'minLength', 'prefixOffset', 'suffixOffset'], 'a whole record');
  await ui.screenshot(page, 'smart-removal-settings');

  await page.getByRole('navigation').getByRole('button', { name: 'Editor', exact: true }).click();
  await page.getByRole('button', { name: 'Remove pauses, fillers and repeats' }).click();
  const preview = page.getByRole('dialog', { name: 'Smart removal will mark as deleted' });
  await preview.getByText('Silent pauses of 1.5 s or longer').waitFor();
  await preview.getByText('The filler words: fox, um').waitFor();
  await preview.getByRole('button', { name: 'Run smart removal' }).click();
  // The back end takes the record as the page wrote it: "fox" is now a filler word.
  const run = await until(stored, (r) => r.segments.some((s) => s.deletedRanges.length > 0), 'the run with the saved rules');
  assert.ok(run.segments.flatMap((s) => s.deletedRanges).some((r) => r.removalType === 'filler' && r.text.trim() === 'fox'));
  await page.getByRole('button', { name: 'Undo', exact: true }).click();
  await until(stored, (r) => r.segments.every((s) => s.deletedRanges.length === 0), 'the run undone');

  await page.getByRole('region', { name: 'Smart removal' }).getByRole('button', { name: 'Remove pauses, fillers and repeats' }).click();
  await page.getByRole('dialog', { name: 'Smart removal will mark as deleted' }).getByRole('button', { name: 'Change these rules' }).click();
  await page.getByRole('region', { name: 'Smart removal' }).getByRole('button', { name: 'Restore the built-in rules' }).click();
  await until(rules, (v) => v?.pause?.minDurationMs === 800 && v.filler.words.length === 20, 'the built-in rules stored');
  await page.getByRole('navigation').getByRole('button', { name: 'Editor', exact: true }).click();
  await word('fox').waitFor();
});

test('play the edit jumps over a deleted word', async () => {
  const brown = (await stored()).segments[0].words[2];
  await word('brown').click();
  await page.keyboard.press('Delete');
  await until(stored, (r) => r.segments[0].deletedRanges.length === 1, 'brown deleted');
  await page.getByRole('checkbox', { name: 'Play the edit' }).check();
  await word('quick').click();
  await until(mediaTime, (ms) => ms < brown.startMs, 'the play head before brown');
  // Every media time the page sees while playing, from here on.
  await page.evaluate(() => {
    const video = document.querySelector('video');
    window.__seen = [];
    const look = () => {
      window.__seen.push(video.currentTime * 1000);
      if (!video.paused) requestAnimationFrame(look);
    };
    video.addEventListener('playing', () => requestAnimationFrame(look), { once: true });
  });
  await transcript().focus();
  await page.keyboard.press(' ');
  await until(mediaTime, (ms) => ms > brown.endMs + 300, 'playback past brown');
  await page.keyboard.press(' ');
  const seen = await page.evaluate(() => window.__seen);
  const inside = seen.filter((ms) => ms > brown.startMs + 50 && ms < brown.endMs - 50);
  assert.deepEqual(inside, [], 'no media time inside the deleted word');
  assert.ok(seen.some((ms) => ms >= brown.endMs), 'playback went on after it');
});

test('the embedded player takes the same clicks (its state read from the back end)', async () => {
  const embedded = await ui.open('main');
  await embedded.goto(`${ui.app.url}index.html?window=main&token=${ui.app.token}&player=embedded&media=${encodeURIComponent(media.mediaFilePath)}`);
  await embedded.getByRole('button', { name: 'Editor', exact: true }).click();
  const fox = (await stored()).segments[1].words[3];
  await embedded.getByRole('textbox', { name: 'Transcript' }).getByText('fox', { exact: true }).nth(1).click();
  const state = await until(() => ui.invoke(embedded, 'get_av_player_state', { windowLabel: 'main' }).then((a) => a.value),
    (s) => s && s.currentTimeSeconds * 1000 >= fox.startMs && s.currentTimeSeconds * 1000 < fox.endMs, 'the embedded player time', embedded);
  assert.ok(state.durationSeconds > 0);
  // A click while the engine is still starting the file is not refused.
  assert.deepEqual(await embedded.getByRole('alert').allTextContents(), []);
  await embedded.close();
});

// The page as an engine without `:modal` runs it (every query that names the selector throws), and
// how often the page asks the document what lies over the picture: the queries of the whole
// document that name the overlays' roles.
function withoutModal() {
  window.__overlayQueries = 0;
  for (const proto of [Document.prototype, DocumentFragment.prototype, Element.prototype]) {
    for (const name of ['querySelector', 'querySelectorAll', 'matches', 'closest']) {
      const real = proto[name];
      if (!real) continue;
      proto[name] = function (selector, ...rest) {
        if (String(selector).includes(':modal')) throw new DOMException(`'${selector}' is not a valid selector.`, 'SyntaxError');
        if (this instanceof Document && name === 'querySelectorAll' && String(selector).includes('[role="tooltip"]')) window.__overlayQueries += 1;
        return real.call(this, selector, ...rest);
      };
    }
  }
}

test('on an engine without :modal the embedded player is still placed, and playing does not ask what lies over it', async () => {
  const embedded = await ui.open('main');
  await embedded.addInitScript(withoutModal);
  const placed = [];
  embedded.on('websocket', (ws) => ws.on('framesent', ({ payload }) => {
    const message = typeof payload === 'string' ? JSON.parse(payload) : null;
    if (message?.cmd === 'set_av_player_margin_ratio') placed.push(message.args.ratio);
  }));
  await embedded.goto(`${ui.app.url}index.html?window=main&token=${ui.app.token}&player=embedded&media=${encodeURIComponent(media.mediaFilePath)}`);
  // The first page's session is offered to this one: a dialog over the whole page, the picture hidden under it.
  await embedded.getByRole('dialog', { name: 'Restore the last session?' }).getByRole('button', { name: 'Discard' }).click();
  await embedded.getByRole('button', { name: 'Editor', exact: true }).click();
  await until(() => placed.at(-1), (r) => r?.right < 1 && r.bottom < 1, 'the picture placed on its box', embedded);

  const state = () => ui.invoke(embedded, 'get_av_player_state', { windowLabel: 'main' }).then((a) => a.value);
  const time = embedded.getByTestId('player-time');
  await until(state, (s) => s?.durationSeconds > 0, 'the file open', embedded);
  await embedded.getByRole('button', { name: 'Play', exact: true }).click();
  await until(state, (s) => s?.isPlaying, 'playing', embedded);
  const [asked, shown] = [await embedded.evaluate(() => window.__overlayQueries), await time.textContent()];
  const from = (await state()).currentTimeSeconds;
  await until(state, (s) => s.currentTimeSeconds > from + 1.5, 'a second and a half played', embedded);
  const [askedAfter, shownAfter] = [await embedded.evaluate(() => window.__overlayQueries), await time.textContent()];
  await embedded.getByRole('button', { name: 'Pause', exact: true }).click();
  assert.notEqual(shownAfter, shown, 'the time display changed');
  assert.equal(askedAfter - asked, 0, 'no question of what lies over the picture while only the time and the play head change');
  assert.deepEqual(await embedded.getByRole('alert').allTextContents(), []);
  await embedded.close();
});

// The editor's place over a day of other views and other stored states, each as a user meets it.
const nav = (name) => page.getByRole('navigation').getByRole('button', { name, exact: true });
const undoButton = () => page.getByRole('toolbar').getByRole('button', { name: 'Undo', exact: true });

test('a return after views that only read asks the back end for nothing the editor already shows', async () => {
  const readsOfTheEditor = ['get_media_transcript', 'get_transcript_deleted_gap_keys', 'get_workspace_media_waveform', 'get_workspace_media_vad_ranges',
    'list_workspace_sound_events', 'list_workspace_emotion_clips'];
  for (const view of ['Search', 'Settings', 'Search']) {
    const { returned: asked } = await ui.visitAndReturn(page,
      async () => {
        await nav(view).click();
        await page.getByRole('main', { name: view }).waitFor();
      },
      async () => {
        await nav('Editor').click();
        await word('fox').waitFor();
      });
    assert.deepEqual(asked.filter((c) => readsOfTheEditor.includes(c)), [], `back from ${view}, asked: ${asked.join(' ')}`);
  }
});

// The inspector's facts of the open file come from the editor while it is shown, and from a read of
// their own once it is left: until that read answers, its transcript is unknown there, never "None".
test('the inspector never says the open file has no transcript while it reads it after the editor is left', async () => {
  await nav('Editor').click();
  await word('fox').waitFor();
  const shown = await page.evaluate(async () => {
    const fact = () => {
      const details = document.querySelector('[aria-label="File details"]');
      const term = [...(details?.querySelectorAll('dt') ?? [])].find((dt) => dt.textContent === 'Transcript');
      return term?.nextElementSibling?.textContent ?? null;
    };
    const seen = new Set([fact()]);
    const watch = new MutationObserver(() => seen.add(fact()));
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    [...document.querySelectorAll('nav button')].find((b) => b.textContent === 'Search').click();
    seen.add(fact());
    await new Promise((r) => setTimeout(r, 1500));
    watch.disconnect();
    return { seen: [...seen], last: fact() };
  });
  await nav('Editor').click();
  await word('fox').waitFor();
  assert.ok(!shown.seen.includes('None'), `the transcript fact went through: ${shown.seen.join(' | ')}`);
  assert.match(shown.last, /^Stored, \d+ segments?$/);
});

test('a transcript saved anew by Recognise speakers in People while the editor was hidden is taken as new: its undo and the selection go', async () => {
  const before = await stored();
  const [first] = before.segments;
  await word('quick').click();
  await page.keyboard.press('Delete');
  await until(stored, (r) => r.segments[0].deletedRanges.some((d) => d.text === 'quick'), 'quick deleted');
  await until(() => undoButton().isEnabled(), Boolean, 'the deletion undoable');
  await word('brown').click();
  try {
    await nav('People').click();
    const recognition = page.getByRole('region', { name: 'Recognition' });
    const tasks = () => ui.tasksOf(page, 'speaker_recognition');
    const known = (await tasks()).length;
    await recognition.getByRole('combobox', { name: 'Media file' }).selectOption('talk.mp4');
    await recognition.getByRole('button', { name: 'Recognise speakers' }).click();
    const ended = await until(tasks, (v) => v.length > known && v.every((t) => ['completed', 'failed'].includes(t.status)), 'speaker recognition ended');
    assert.deepEqual(ended.map((t) => t.errorMessage ?? t.status), ended.map(() => 'completed'));
    const resaved = await stored();
    assert.ok(!resaved.segments.some((s) => s.id === first.id), 'the recognition saved the segments anew');

    await nav('Editor').click();
    await transcript().waitFor();
    await until(() => undoButton().isEnabled(), (enabled) => !enabled, 'no undo of the transcript saved before');
    // The selection (brown) went with it: Delete marks nothing more.
    await transcript().focus();
    await page.keyboard.press('Delete');
    await new Promise((r) => setTimeout(r, 500));
    const after = await stored();
    assert.deepEqual(after.segments.map((s) => s.deletedRanges.map((r) => r.text)), resaved.segments.map((s) => s.deletedRanges.map((r) => r.text)));
  } finally {
    const now = await stored();
    for (const s of now.segments) {
      const ranges = s.deletedRanges.map((r) => ({ segmentId: s.id, startOffset: r.startOffset, endOffset: r.endOffset, text: r.text }));
      if (ranges.length) await call('unmark_transcript_text_ranges_deleted', { ...media, ranges });
    }
    const dismiss = page.getByRole('alert').getByRole('button', { name: 'Dismiss' });
    while (await dismiss.count()) await dismiss.first().click();
    await nav('Editor').click();
    await page.reload();
    await transcript().waitFor();
  }
});

test('a proxy made while the Library is shown plays on in the editor from the same play head', async () => {
  const fox = (await stored()).segments[0].words[3];
  const folder = dirname(media.mediaFilePath);
  const db = join(folder, '.tamrix', 'db.sqlite');
  const proxy = join(folder, '.tamrix', 'proxy', 'v2', 'talk.mp4.mp4');
  const source = () => page.evaluate(() => decodeURIComponent(document.querySelector('video').currentSrc));
  await word('fox').click();
  await until(mediaTime, (ms) => ms >= fox.startMs && ms < fox.endMs, 'the play head on fox');
  assert.ok(!(await source()).includes('/.tamrix/proxy/'), 'the source plays before');
  const [[fileId]] = sqlite(db, "SELECT media_file_id FROM media_file_metadata WHERE metadata_key = 'relative_path' AND metadata_value = 'talk.mp4'");
  const rate = sqlite(db, "SELECT metadata_value FROM media_file_metadata WHERE media_file_id = ? AND metadata_key = 'bitrate_kbps'", fileId)[0]?.[0];
  try {
    await nav('Library').click();
    await page.getByRole('main', { name: 'Library' }).waitFor();
    // The file is now too heavy to play as it is: its playback path is a proxy, built as the player asks for it.
    sqlite(db, "DELETE FROM media_file_metadata WHERE media_file_id = ? AND metadata_key = 'bitrate_kbps'", fileId);
    sqlite(db, "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (?, 'bitrate_kbps', '90000')", fileId);
    const path = await call('get_workspace_video_playback_path', { workspaceId: media.workspaceId, relativePath: 'talk.mp4' });
    assert.ok(path.endsWith('/.tamrix/proxy/v2/talk.mp4.mp4'), path);
    await nav('Editor').click();
    await until(source, (src) => src.includes('/.tamrix/proxy/'), 'the proxy in the player');
    const at = await until(mediaTime, (ms) => ms > 0, 'the proxy opened').catch(() => 0);
    assert.ok(at >= fox.startMs && at < fox.endMs, `the play head at ${at} ms, fox at ${fox.startMs}–${fox.endMs} ms`);
  } finally {
    sqlite(db, "DELETE FROM media_file_metadata WHERE media_file_id = ? AND metadata_key = 'bitrate_kbps'", fileId);
    if (rate !== undefined) sqlite(db, "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (?, 'bitrate_kbps', ?)", fileId, rate);
    rmSync(proxy, { force: true });
    await page.reload();
    await transcript().waitFor();
  }
});

test('a language switch keeps the editor as it was: play head, Find and its words', async () => {
  const quick = (await stored()).segments[0].words[1];
  const find = () => page.getByRole('searchbox', { name: /^(Find in the transcript|在转写稿中查找)$/ });
  await word('quick').click();
  const at = await until(mediaTime, (ms) => ms >= quick.startMs && ms < quick.endMs, 'the play head on quick');
  await find().fill('fox');
  await find().press('Enter');
  await page.getByText('2 of 2', { exact: true }).waitFor();
  const transcribed = await transcript().evaluate((el) => {
    window.__transcriptBeforeSwitch = el;
    return el.textContent;
  });
  try {
    await nav('Settings').click();
    await page.getByRole('region', { name: 'Language' }).getByRole('radio', { name: '中文' }).click();
    await nav('编辑').click();
    await page.getByText('第 2 个，共 2 个', { exact: true }).waitFor();
    const zhTranscript = page.getByRole('textbox', { name: '转写稿' });
    assert.deepEqual(
      [await mediaTime(), await find().inputValue(), await zhTranscript.textContent(), await zhTranscript.evaluate((el) => el === window.__transcriptBeforeSwitch)],
      [at, 'fox', transcribed, true],
    );
  } finally {
    await nav('设置').click();
    await page.getByRole('region', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
    await nav('Editor').click();
    await find().fill('');
  }
});

// A long transcript (a two-hour interview's, in a workspace of its own) keeps its scroll and the
// selected word in sight on every return.
test('the transcript comes back scrolled where it was left, the selected word in sight, from every view', async () => {
  const folder = join(ui.home, 'Movies', 'Long');
  mkdirSync(folder, { recursive: true });
  const audio = makeLongAudio(folder);
  const created = await call('create_workspace', { name: 'Long', parentPath: folder });
  const long = { workspaceId: created.workspace.id, mediaFilePath: audio };
  await call('get_media_transcript', long);
  storeLongTranscript(folder, long.workspaceId, audio, 6000);
  try {
    await page.goto(`${ui.app.url}index.html?window=main&token=${ui.app.token}&media=${encodeURIComponent(audio)}`);
    await nav('Editor').click();
    const box = transcript();
    await box.getByText('archive', { exact: true }).first().waitFor();
    await box.hover();
    for (let i = 0; i < 30; i++) await page.mouse.wheel(0, 600);
    await until(() => box.evaluate((el) => el.scrollTop), (top) => top > 5000, 'the transcript scrolled far down');
    await new Promise((r) => setTimeout(r, 300));
    const words = box.getByText('archive', { exact: true });
    let nth = 0;
    while (!(await inSight(page, words.nth(nth), box))) nth++;
    const chosen = words.nth(nth);
    await chosen.click();
    const left = { top: await box.evaluate((el) => el.scrollTop), at: (await chosen.boundingBox()).y };
    for (const view of ['Library', 'Search', 'People', 'Export', 'Settings']) {
      await nav(view).click();
      await page.getByRole('main', { name: view }).waitFor();
      await nav('Editor').click();
      await box.waitFor();
      await new Promise((r) => setTimeout(r, 300));
      const back = { top: await box.evaluate((el) => el.scrollTop), at: (await chosen.boundingBox())?.y };
      assert.deepEqual(back, left, `back from ${view}`);
      assert.ok(await inSight(page, chosen, box), `the selected word in sight back from ${view}`);
    }
  } finally {
    await call('activate_workspace', { workspaceId: media.workspaceId });
    await page.goto(`${ui.app.url}index.html?window=main&token=${ui.app.token}&media=${encodeURIComponent(media.mediaFilePath)}`);
    await nav('Editor').click();
    await word('fox').waitFor();
  }
});

// Last, since it leaves another transcript: the options kept in Settings above (Chinese, 40, hot
// words and speakers off), the hot words switched on for this run only, and the selection's times
// as the range, all reach the loopback service and the stored task.
test('remote transcription sends the kept options, the hot-word choice and the selection as its range', async () => {
  const local = await call('get_config_value', { key: 'settings.local_transcription' });
  await call('set_config_value', { key: 'settings.local_transcription', value: { ...local, hotwords: ['brown fox', '狐狸'] } });
  const before = await stored();
  const [first, second] = before.segments;
  await word('quick').click();
  await word('fox', 1).click({ modifiers: ['Shift'] });
  const span = { startMs: first.words[1].startMs, endMs: second.words[3].endMs };

  await page.getByText('Remote transcription', { exact: true }).click();
  const form = remoteForm();
  // Typed times are read as timecode or seconds, and a range that runs backwards is named at once.
  await form.getByRole('radio', { name: 'From one time to another' }).check();
  const from = form.getByRole('textbox', { name: 'From', exact: true });
  const to = form.getByRole('textbox', { name: 'To', exact: true });
  await from.fill('five');
  await to.fill('00:00:01:00');
  await form.getByRole('status').filter({ hasText: 'Write a time as timecode (00:01:02:03)' }).waitFor();
  await from.fill('2.5');
  await form.getByRole('status').filter({ hasText: 'The end must come after the start.' }).waitFor();
  const start = form.getByRole('button', { name: 'Transcribe remotely' });
  await form.getByLabel('Account token').fill('editor-token');
  assert.equal(await start.isDisabled(), true, 'no run on a backwards range');
  // A range past the file's end is the back end's to refuse, in its words, and nothing is queued.
  await from.fill('00:00:00:00');
  await to.fill('10:00');
  await start.click();
  await page.getByRole('alertdialog', { name: 'The file has a transcript' }).getByRole('button', { name: 'Transcribe, keep my marks' }).click();
  const refusal = page.getByRole('alert').filter({ hasText: 'The transcription range must be within the media duration' });
  await refusal.waitFor();
  const remoteTasks = () => ui.tasksOf(page, 'remote_transcription');
  assert.deepEqual(await remoteTasks(), []);
  await refusal.getByRole('button', { name: 'Dismiss' }).click();

  const selection = form.getByRole('radio', { name: /^The transcript selection \(\d\d:\d\d:\d\d:\d\d – \d\d:\d\d:\d\d:\d\d\)$/ });
  await selection.check();
  await form.getByRole('checkbox', { name: 'Send the hot words kept in Settings' }).check();
  assert.equal((await call('get_config_value', { key: 'settings.remote_transcription' })).hotwordsEnabled, false, 'the choice is for this run, not kept');
  for (const size of [{ width: 1440, height: 900 }, { width: 1280, height: 720 }]) {
    await page.setViewportSize(size);
    await selection.scrollIntoViewIfNeeded();
    await ui.screenshot(page, `remote-range-${size.width}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await start.click();
  await page.getByRole('alertdialog', { name: 'The file has a transcript' }).getByRole('button', { name: 'Transcribe, keep my marks' }).click();
  const [task] = await until(remoteTasks, (tasks) => tasks.length === 1 && ['completed', 'failed'].includes(tasks[0].status), 'the remote task ended');
  assert.equal(task.status, 'completed', task.errorMessage ?? '');

  // The task and the service were given the kept options, the run's hot-word choice and the range in seconds.
  assert.deepEqual(JSON.parse(task.parametersJson).options,
    { language: 'zh', maxLineLength: 40, hotwordsEnabled: true, recognizeSpeakers: false, startTime: span.startMs / 1000, endTime: span.endMs / 1000 });
  const asked = remote.seen.find((r) => r.path === '/api/transcribe/v12');
  assert.deepEqual([asked.fields.mainLanguage, asked.fields.maxLineLenght, JSON.parse(asked.fields.hot_words)], ['zh', '40', ['brown fox', '狐狸']]);
  // Both voices overlap the range, so the service's one segment takes their place, at the range's media time.
  const after = await until(stored, (r) => r.segments.length === 1, 'the range replaced');
  assert.deepEqual([after.segments[0].text, after.segments[0].startMs], ['远程识别的句子', span.startMs]);
  await transcript().getByText('远程识别的句子').waitFor();
  await page.getByRole('region', { name: 'File details' }).getByRole('definition').filter({ hasText: /^Stored, 1 segment$/ }).waitFor();
  await ui.screenshot(page, 'remote-range-done');

  // The form in Chinese, its lengths and times unchanged.
  const nav = page.getByRole('navigation');
  await nav.getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('region', { name: 'Language' }).getByRole('radio', { name: '中文' }).click();
  await nav.getByRole('button', { name: '编辑', exact: true }).click();
  const zhForm = page.getByRole('group', { name: '云端转写', exact: true });
  // The editor kept the form as it was left, open.
  await zhForm.getByText('云端转写', { exact: true }).first().waitFor();
  await zhForm.getByRole('checkbox', { name: '发送设置中保存的热词' }).waitFor();
  await zhForm.getByRole('radio', { name: '从某一时间到另一时间' }).check();
  await zhForm.getByRole('textbox', { name: '起', exact: true }).fill('1,5');
  await zhForm.getByRole('textbox', { name: '止', exact: true }).fill('00:00:02:00');
  await zhForm.getByRole('status').filter({ hasText: '时间请写成时间码（00:01:02:03）' }).waitFor();
  await page.getByRole('complementary', { name: '检查器' }).getByText(/^\d\d:\d\d:\d\d:\d\d$/).first().waitFor();
  await zhForm.getByRole('radio', { name: '从某一时间到另一时间' }).scrollIntoViewIfNeeded();
  await ui.screenshot(page, 'remote-form-chinese');
  await nav.getByRole('button', { name: '设置' }).click();
  await page.getByRole('region', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
  await nav.getByRole('button', { name: 'Settings' }).waitFor();
});

test('a video without a sound track is indexed by the workspace run beside the talk, and the editor says it has no sound', async () => {
  const broll = join(dirname(media.mediaFilePath), 'broll.mp4');
  run('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10:duration=12',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', broll]);
  const taskId = await call('enqueue_workspace_index_task', { workspaceId: media.workspaceId, relativePath: null, lightweight: false });
  const ended = await until(async () => (await call('list_task_executions', {})).find((r) => r.id === taskId),
    (r) => r?.status === 'completed' || r?.status === 'failed', 'the workspace run to end');
  assert.equal(ended.status, 'completed', ended.errorMessage ?? '');
  const result = JSON.parse(ended.resultJson);
  assert.equal(result.failedCount, 0);
  assert.equal(result.note, undefined);
  assert.deepEqual((await call('list_indexed_workspace_media_paths', { workspaceId: media.workspaceId })).sort(), ['broll.mp4', 'talk.mp4']);
  assert.ok((await call('list_workspace_video_shots', { workspaceId: media.workspaceId, relativePath: 'broll.mp4' })).length > 0);

  await page.goto(`${ui.app.url}index.html?window=main&token=${ui.app.token}&media=${encodeURIComponent(broll)}`);
  await page.getByRole('button', { name: 'Editor', exact: true }).click();
  const region = (name) => page.getByRole('region', { name, exact: true });
  await region('Transcript').getByText('This file has no sound track: there is no waveform to show and no speech to transcribe.').waitFor();
  await region('Timeline').getByText('No waveform: this file has no sound track.').waitFor();
  await region('Transcription').getByText('Nothing to transcribe: this file has no sound track.').waitFor();
  // Neither indexing, a transcription nor a sound analysis is offered for it.
  assert.equal(await page.getByRole('button', { name: 'Find emotions and sounds' }).count(), 0);
  assert.equal(await page.getByText('No waveform: index the file to see its sound.').count(), 0);
  assert.equal(await page.getByRole('button', { name: 'Transcribe', exact: true }).count(), 0);
  assert.equal(await page.getByRole('button', { name: 'Transcribe and wait' }).count(), 0);
  await ui.screenshot(page, 'no-sound-track');
});

test('no script error on the page', () => {
  assert.deepEqual(ui.consoleErrors, []);
});
