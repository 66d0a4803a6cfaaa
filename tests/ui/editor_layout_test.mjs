// The editor's room and its times through the real program (tamrix_flow_app, whose speech worker
// says known words), at the 1440×900 window an editor works in and down to the window's minimum size:
// the transcript is the main pane, the waveform fills its lane under a time ruler with the zoom
// controls beside it, the separators resize the panes by pointer and by keys and the sizes are stored
// and come back after a reload; times are timecode at the file's frame rate (or seconds, as chosen in
// the settings); the toolbar is one row of named icons whose tooltips give the keys and stay whole in
// the window, and its buttons run the same actions as the keys.
//
//   node editor_layout_test.mjs <flow_app executable> <npm node_modules> <screenshot folder>
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { EXE, startInterface } from '../testing/app_harness.mjs';
import { countInSight, cutBy, cutControls, inSight } from './in_sight.mjs';
import { flowEnv, makeTranscribedTalk } from './transcribed_talk.mjs';

const LIMIT_MS = 30000;
const SIZE = { width: 1440, height: 900 };
const SIZES = [SIZE, { width: 1280, height: 720 }];

let ui;
let page;
let talk;
let fps;
const until = (read, good, what, on = page) => ui.until(on, read, good, what, LIMIT_MS);
const config = (key) => ui.call(page, 'get_config_value', { key });
const box = (locator) => locator.boundingBox();
const transcript = () => page.getByRole('textbox', { name: 'Transcript' });
const separator = (name) => page.getByRole('separator', { name });
const valueOf = async (locator) => Number(await locator.getAttribute('aria-valuenow'));
const stored = () => ui.call(page, 'get_media_transcript', { workspaceId: talk.workspace.id, mediaFilePath: talk.mediaFilePath });

// The timecode the page should write for `ms` at `fps` frames a second (non-drop, as an editor reads it).
const timecode = (ms) => {
  const frames = Math.floor((ms / 1000) * fps + 1e-6);
  const nominal = Math.round(fps);
  const whole = Math.floor(frames / nominal);
  const two = (n) => String(n).padStart(2, '0');
  return `${two(Math.floor(whole / 3600))}:${two(Math.floor((whole % 3600) / 60))}:${two(whole % 60)}:${two(frames % nominal)}`;
};

const openEditor = async () => {
  await page.goto(`${ui.app.url}index.html?window=main&token=${ui.app.token}&media=${encodeURIComponent(talk.mediaFilePath)}`);
  await page.getByRole('button', { name: 'Editor', exact: true }).click();
  await transcript().getByText('fox', { exact: true }).first().waitFor();
  await page.getByTestId('waveform').locator('div').first().waitFor();
};

before(async () => {
  ui = await startInterface({ name: 'editor-layout', env: flowEnv(EXE).env });
  page = await ui.open('main');
  await page.setViewportSize(SIZE);
  talk = await makeTranscribedTalk(ui, (c, a) => ui.invoke(page, c, a));
  const asset = await ui.call(page, 'get_workspace_media_index_asset', { workspaceId: talk.workspace.id, relativePath: talk.relativePath });
  fps = Number(asset.metadata.frame_rate);
  assert.ok(fps > 0, `the probe stored a frame rate (${asset.metadata.frame_rate})`);
  await openEditor();
});
after(async () => {
  await ui?.close();
});

test('the transcript is the main pane, the waveform fills its lane and the zoom controls stand beside it', async () => {
  const text = await box(transcript());
  const side = await box(page.getByRole('complementary', { name: 'Review', exact: true }));
  const lane = await box(page.getByRole('group', { name: 'Waveform and timeline' }));
  const wave = await box(page.getByTestId('waveform'));
  assert.ok(text.width >= 560 && text.height >= 420, `transcript ${text.width}×${text.height}`);
  assert.ok(text.width > side.width, 'the transcript is wider than the column beside it');
  // Under the picture (the next test) the review lists keep a good part of the column, and scroll.
  assert.ok(side.height >= 160, `review lists ${side.height} px high`);
  assert.ok(wave.width >= text.width, 'the waveform runs under the transcript and the column');
  // The lane's header (its name, the legend, the zoom) is all that stands above the waveform.
  assert.ok(wave.height >= lane.height - 40 && wave.height >= 120, `waveform ${wave.height} px in a ${lane.height} px lane`);
  for (const name of ['Zoom in', 'Zoom out']) {
    const zoom = await box(page.getByRole('button', { name }));
    assert.ok(zoom.y + zoom.height <= wave.y, `${name} sits above the waveform, not over it`);
  }
  await ui.screenshot(page, 'editor-at-1440');
});

// From the main window's minimum size, 1000×700, up (1296×810 is its size on a 1440×900 screen, nine
// tenths of it): the editor fits its room with nothing cut, the picture and the waveform keep theirs,
// and in a narrow window the side columns fold (one shows at a time, chosen in the header) first.
const MINIMUM = { width: 1000, height: 700 };
const drawnWaveHeight = () => page.getByTestId('waveform')
  .evaluate((el) => el.firstElementChild?.shadowRoot?.querySelector('canvas')?.getBoundingClientRect().height ?? 0);

test('from the window minimum size up the picture is at least 320×180, the waveform lane 48 px high and no control cut', async () => {
  const picture = page.getByLabel('Picture', { exact: true });
  const side = page.getByRole('complementary', { name: 'Review', exact: true });
  const inspector = page.getByRole('complementary', { name: 'Inspector' });
  const centre = page.getByRole('main');
  for (const size of [MINIMUM, { width: 1296, height: 810 }, SIZE]) {
    const at = `at ${size.width}×${size.height}`;
    await page.setViewportSize(size);
    const seen = await until(() => box(picture), (b) => b.width >= 320 && b.height >= 180, `a picture of 320×180 or more ${at}`);
    const text = await box(transcript());
    assert.ok(text.width >= 360 && text.height >= 300, `transcript ${text.width}×${text.height} ${at}`);
    const column = await box(side);
    assert.ok(column.y >= seen.y + seen.height, 'the review lists under the picture');
    assert.ok(column.height >= 80, `review lists ${column.height} px high ${at}`);
    await until(drawnWaveHeight, (h) => h >= 48, `a waveform 48 px high or more ${at}`);
    // The analysis tracks under it scroll into sight in a low window; in a taller one they are in sight.
    if (size.height >= 810) assert.ok(await inSight(page, page.getByRole('button', { name: 'Find emotions and sounds' })), `the analysis in sight ${at}`);
    await until(() => inspector.isVisible(), (v) => v === size.width >= 1280, `the inspector beside the editor ${at} or folded`);
    assert.deepEqual(await centre.evaluate((el) => [el.scrollWidth - el.clientWidth, el.scrollHeight - el.clientHeight]), [0, 0], `the editor fits its room ${at}`);
    await ui.screenshot(page, `editor-at-${size.width}`);
    assert.deepEqual(await cutControls(centre), [], `no control cut ${at}`);
  }
  assert.ok(await side.evaluate((el) => el.scrollHeight > el.clientHeight), 'the review lists scroll');

  // A problem shown under the page at the minimum size takes the editor's room, not the waveform's:
  // its lane stays 48 px high and the analysis tracks and their button still scroll into sight.
  await page.setViewportSize(MINIMUM);
  const problems = page.getByRole('region', { name: 'Problems' });
  await page.getByRole('navigation').getByRole('button', { name: 'Export', exact: true }).click();
  const exportMedia = page.getByRole('region', { name: 'Export media' });
  await exportMedia.getByRole('textbox', { name: 'Output file' }).fill('/proc/edit.mp4');
  await exportMedia.getByRole('button', { name: 'Export', exact: true }).click();
  await problems.getByRole('alert').first().waitFor({ timeout: LIMIT_MS });
  try {
    await page.getByRole('navigation').getByRole('button', { name: 'Editor', exact: true }).click();
    await until(drawnWaveHeight, (h) => h >= 48, 'a waveform 48 px high or more with a problem shown at 1000×700');
    const analysis = page.getByRole('button', { name: 'Find emotions and sounds' });
    await analysis.scrollIntoViewIfNeeded();
    assert.ok(await inSight(page, analysis), 'the analysis button scrolls into sight with a problem shown');
    await ui.screenshot(page, 'editor-at-1000-problem');
  } finally {
    await problems.getByRole('alert').getByRole('button', { name: 'Dismiss' }).click();
    await page.setViewportSize(SIZE);
  }

  // In the narrow window the header's toggles choose the side column, or none; the editor keeps its room.
  await page.setViewportSize(MINIMUM);
  const toggles = page.getByRole('group', { name: 'Side columns' });
  const media = page.getByRole('complementary', { name: 'Media' });
  const shown = async () => [await media.isVisible(), await inspector.isVisible()];
  const showing = (expected, what) => until(shown, (now) => now.join() === expected.join(), what);
  await showing([true, false], 'the media panel first');
  for (const [name, expected] of [['Inspector', [false, true]], ['Inspector', [false, false]], ['Media', [true, false]]]) {
    await toggles.getByRole('button', { name }).click();
    await showing(expected, `${name} toggled`);
    assert.equal(await toggles.getByRole('button', { name }).getAttribute('aria-expanded'), String(expected[name === 'Media' ? 0 : 1]));
    await until(() => box(picture), (b) => b.width >= 320 && b.height >= 180, `the picture's room kept with ${expected}`);
    if (expected[1]) await ui.screenshot(page, 'editor-at-1000-inspector');
  }
  await page.setViewportSize(SIZE);
  await showing([true, true], 'both side columns in a wide window');
  assert.equal(await toggles.count(), 0, 'no toggles in a wide window');
});

test('the separators resize the panes by keys and by pointer, and the sizes come back after a reload', async () => {
  const column = separator('Width of the player and review column');
  const timeline = separator('Height of the timeline');
  const side = page.getByRole('complementary', { name: 'Review', exact: true });
  const widthBefore = (await box(side)).width;
  const sideBefore = await valueOf(column);
  await column.focus();
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
  assert.equal(await valueOf(column), sideBefore + 64);
  assert.equal((await box(side)).width, widthBefore + 64);
  // The arrows moved the separator, not the transcript's selection.
  assert.equal(await transcript().locator('.tok.sel').count(), 0);

  const lineBefore = await valueOf(timeline);
  const grip = await box(timeline);
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2 - 100, { steps: 5 });
  await page.mouse.up();
  assert.equal(await valueOf(timeline), lineBefore + 100);
  const lane = await box(page.getByRole('group', { name: 'Waveform and timeline' }));
  await until(async () => (await box(page.getByTestId('waveform'))).height, (h) => h >= lane.height - 40, 'the waveform as tall as its taller lane');
  await until(() => page.getByTestId('waveform').evaluate((el) => el.firstElementChild?.shadowRoot?.querySelector('canvas')?.getBoundingClientRect().height ?? 0),
    (h) => h >= lane.height - 70, 'the waveform drawn again for its taller lane');

  const sizes = await until(() => config('ui.editor.panes'), (v) => v?.side === sideBefore + 64 && v?.timeline === lineBefore + 100, 'the stored sizes');
  await ui.screenshot(page, 'panes-resized');
  await openEditor();
  await until(() => valueOf(separator('Width of the player and review column')), (v) => v === sizes.side, 'the stored width back');
  assert.equal(await valueOf(separator('Height of the timeline')), sizes.timeline);
  assert.equal((await box(page.getByRole('complementary', { name: 'Review', exact: true }))).width, widthBefore + 64);
  // Back to where the other tests expect the editor.
  await separator('Width of the player and review column').focus();
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowRight');
});

test('the player, the segments and the pauses are in timecode at the file frame rate, or in seconds as chosen', async () => {
  const record = await stored();
  const [first] = record.segments;
  await page.getByTestId('player-time').filter({ hasText: /^00:00:00:00 \/ \d\d:\d\d:\d\d:\d\d$/ }).waitFor();
  const segmentTimes = await transcript().getByText(/^\d\d:\d\d:\d\d:\d\d – /).allTextContents();
  assert.equal(segmentTimes[0], `${timecode(first.startMs)} – ${timecode(first.endMs)}`);
  // A length is whole timecode too: the pause between the voices, and the cut once it is deleted.
  const [, second] = record.segments;
  const pauseMs = second.startMs - record.segments[0].endMs;
  const pause = transcript().getByRole('button', { name: timecode(pauseMs), exact: true });
  await pause.waitFor();
  assert.equal(await page.getByRole('main').getByText(/\d+\.\d+ s\b/).count(), 0, 'no time in the editor written as "1.5 s"');
  const inspector = page.getByRole('complementary', { name: 'Inspector' });
  const cut = inspector.getByRole('term').filter({ hasText: /^Cut from the file$/ }).locator('xpath=following-sibling::dd[1]');
  await until(() => cut.textContent(), (text) => text === timecode(0), 'nothing cut yet');
  await pause.click();
  await page.keyboard.press('Delete');
  await until(() => ui.call(page, 'get_transcript_deleted_gap_keys', { workspaceId: talk.workspace.id, mediaFilePath: talk.mediaFilePath }),
    (keys) => keys.length === 1, 'the pause deleted');
  await until(() => cut.textContent(), (text) => text === timecode(pauseMs), 'the cut as long as the pause');
  assert.equal(await inspector.getByText(/\d+\.\d+ s\b/).count(), 0, 'nor in the inspector beside it');
  await ui.screenshot(page, 'lengths-in-timecode');

  await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('combobox', { name: 'Times' }).selectOption('seconds');
  await until(() => config('ui.time_format'), (v) => v === 'seconds', 'the stored choice');
  await page.getByRole('navigation').getByRole('button', { name: 'Editor' }).click();
  const seconds = (ms) => `00:00:${String(Math.floor(ms / 1000)).padStart(2, '0')}.${String(ms % 1000).padStart(3, '0')}`;
  await transcript().getByText(`${seconds(first.startMs)} – ${seconds(first.endMs)}`).waitFor();
  await transcript().getByRole('button', { name: seconds(pauseMs), exact: true }).waitFor();
  await until(() => cut.textContent(), (text) => text === seconds(pauseMs), 'the cut in seconds');
  await ui.screenshot(page, 'times-in-seconds');
  await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('combobox', { name: 'Times' }).selectOption('timecode');
  await until(() => config('ui.time_format'), (v) => v === 'timecode', 'timecode again');
  await page.getByRole('navigation').getByRole('button', { name: 'Editor' }).click();
  await transcript().getByText(`${timecode(first.startMs)} – ${timecode(first.endMs)}`).waitFor();
  await pause.click();
  await page.keyboard.press('Shift+Delete');
  await until(() => ui.call(page, 'get_transcript_deleted_gap_keys', { workspaceId: talk.workspace.id, mediaFilePath: talk.mediaFilePath }),
    (keys) => keys.length === 0, 'the pause restored');
});

test('the toolbar is one row of named icons whose tooltips say what they do and their keys', async () => {
  const toolbar = page.getByRole('toolbar', { name: 'Editing tools' });
  const buttons = toolbar.getByRole('button');
  const names = await buttons.evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
  assert.deepEqual(names, ['Undo', 'Redo', 'Delete', 'Restore', 'Highlight', 'Remove highlight', 'Split here', 'Merge with next', 'Keyboard shortcuts', 'Export…']);
  const tops = new Set(await buttons.evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().top))));
  assert.equal(tops.size, 1, 'one row');
  for (const el of await buttons.all()) assert.ok(await el.locator('svg').count(), `${await el.getAttribute('aria-label')} has an icon`);
  const description = (name) => toolbar.getByRole('button', { name, exact: true })
    .evaluate((b) => document.getElementById(b.getAttribute('aria-describedby')).textContent);
  assert.equal(await description('Undo'), 'Undo Ctrl+Z');
  assert.equal(await description('Delete'), 'Delete the selection Delete / Backspace');

  // The button runs what the key runs: the selected word is stored as deleted, and Undo takes it back.
  const record = await stored();
  const brown = record.segments[0].words[2];
  await transcript().getByText('brown', { exact: true }).first().click();
  await toolbar.getByRole('button', { name: 'Delete', exact: true }).hover();
  await toolbar.getByRole('tooltip').filter({ hasText: 'Delete the selection' }).waitFor();
  await ui.screenshot(page, 'toolbar-tooltip');
  await toolbar.getByRole('button', { name: 'Delete', exact: true }).click();
  const deleted = await until(stored, (r) => r.segments[0].deletedRanges.length === 1, 'the deleted word');
  assert.equal(deleted.segments[0].deletedRanges[0].text, brown.word.trim());
  await toolbar.getByRole('button', { name: 'Undo', exact: true }).click();
  await until(stored, (r) => r.segments[0].deletedRanges.length === 0, 'the deletion undone');

  await transcript().focus();
  await page.keyboard.press('?');
  const sheet = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
  await sheet.getByRole('row', { name: 'Ctrl+Z Undo' }).waitFor();
  assert.ok(await sheet.getByRole('row').count() >= 18);
  await sheet.getByRole('button', { name: 'Close' }).click();
});

test('every toolbar tooltip and the speaker popover are whole in the window at its minimum size and at its default size', async () => {
  const toolbar = page.getByRole('toolbar', { name: 'Editing tools' });
  for (const size of [MINIMUM, { width: 1296, height: 810 }]) {
    await page.setViewportSize(size);
    await transcript().getByRole('button', { name: 'speaker-2' }).click();
    const popover = page.getByRole('dialog', { name: 'Speaker of this segment' });
    assert.equal(await cutBy(popover), null, `the speaker popover whole at ${size.width}×${size.height}`);
    await page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });
    for (const button of await toolbar.getByRole('button').all()) {
      const name = await button.getAttribute('aria-label');
      await button.hover();
      const tip = toolbar.getByRole('tooltip');
      await tip.waitFor();
      assert.equal(await tip.getAttribute('id'), await button.getAttribute('aria-describedby'), `the tooltip of ${name} shown`);
      assert.equal(await cutBy(tip), null, `the tooltip of ${name} whole at ${size.width}×${size.height}`);
    }
    await ui.screenshot(page, `toolbar-last-tooltip-${size.width}`);
  }
  await page.mouse.move(0, 0);
  await page.setViewportSize(SIZE);
});

test('the paired buttons say where they stand what each does', async () => {
  const panel = page.getByRole('region', { name: 'Transcription', exact: true });
  for (const name of ['Transcribe', 'Transcribe and wait']) {
    const description = await panel.getByRole('button', { name, exact: true })
      .evaluate((b) => document.getElementById(b.getAttribute('aria-describedby')).textContent);
    assert.match(description, /runs as a task.*keeps this panel busy/);
  }
});

test('smart removal asks over the editor and its review takes the column: run in sight, most items seen, every item whole', async () => {
  // One word a segment, and rules that mark every word and every pause, so the lists are long.
  for (;;) {
    const long = (await stored()).segments.find((x) => x.words.length > 1);
    if (!long) break;
    await ui.call(page, 'split_transcript_segment_at_word', { workspaceId: talk.workspace.id, mediaFilePath: talk.mediaFilePath, wordId: long.words[0].id });
  }
  await openEditor();
  await ui.call(page, 'set_config_value', { key: 'settings.remove_words', value: {
    pause: { minDurationMs: 0, prefixPaddingMs: 0, suffixPaddingMs: 0 },
    filler: { words: ['the', 'quick', 'brown', 'fox'], prefixOffset: 0, suffixOffset: 0 },
    duplicate: { minLength: 2, maxFrequency: 6, prefixOffset: 0, suffixOffset: 0 } } });
  const side = page.getByRole('complementary', { name: 'Review', exact: true });
  const marks = (r) => r.segments.flatMap((s) => s.deletedRanges).length;
  await side.getByRole('searchbox', { name: 'Find in the transcript' }).fill('o');
  const start = side.getByRole('button', { name: 'Remove pauses, fillers and repeats' });
  const preview = page.getByRole('dialog', { name: 'Smart removal will mark as deleted' });
  const run = preview.getByRole('button', { name: 'Run smart removal' });

  // The preview is a dialog over the editor whatever the column shows: its keys inside it, its run
  // button in sight; Escape closes it, marks nothing and gives the keys back to the button.
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await start.click();
    await preview.getByText('Silent pauses of 0.0 s or longer').waitFor();
    assert.ok(await inSight(page, run), `"Run smart removal" in sight at ${size.width}×${size.height}`);
    assert.equal(await run.evaluate((el) => el === document.activeElement), true, 'the keys start on the run button');
    await ui.screenshot(page, `removal-preview-${size.width}`);
    await page.keyboard.press('Escape');
    await preview.waitFor({ state: 'detached' });
    assert.equal(await start.evaluate((el) => el === document.activeElement), true, 'the keys back where they were');
    assert.equal(marks(await stored()), 0, 'nothing marked by a cancelled preview');
  }
  await start.click();
  await run.click();
  const list = side.getByRole('list', { name: 'What smart removal marked' });
  await list.getByRole('listitem').first().waitFor();
  const marked = await until(stored, (r) => marks(r) > 0, 'the marks stored');
  const items = await list.getByRole('listitem').all();
  assert.ok(items.length >= 12, `${items.length} items`);
  // A marked pause says where it starts and how long it is, both in whole timecode.
  const pauses = await list.getByRole('listitem').filter({ hasText: 'Pause' }).allTextContents();
  assert.ok(pauses.length > 0, 'pauses among the items');
  for (const text of pauses) assert.match(text, /^\d\d:\d\d:\d\d:\d\d Pause \d\d:\d\d:\d\d:\d\dRestore$/);

  for (const size of SIZES) {
    await page.setViewportSize(size);
    // The review has the column: its title and most of its items in sight at once, the rest a scroll away.
    for (const scroller of [list, side]) await scroller.evaluate((el) => el.scrollTo(0, 0));
    await ui.screenshot(page, `review-${size.width}`);
    assert.ok(await inSight(page, side.getByRole('heading', { name: 'Smart removal' }), side), `the review's title in sight at ${size.width}`);
    const seen = await countInSight(page, list.getByRole('listitem'), list, side);
    assert.ok(seen >= (size.height >= 900 ? 10 : 7), `${seen} of ${items.length} items in sight at ${size.width}×${size.height}`);
    const column = await box(side);
    for (const item of [...items, side.getByRole('button', { name: 'Next' })]) {
      await item.scrollIntoViewIfNeeded();
      const restore = item.getByRole('button', { name: 'Restore' });
      const target = (await restore.count()) ? restore : item;
      const at = await box(target);
      assert.ok(at.x >= column.x && at.x + at.width <= column.x + column.width + 0.5, `${await item.textContent()} whole across at ${size.width}`);
      assert.ok(await inSight(page, target, side), `${await item.textContent()} scrolled into sight`);
      assert.equal(await item.evaluate((el) => el.scrollWidth <= el.clientWidth + 1), true, `${await item.textContent()} not cut off`);
    }
    await ui.screenshot(page, `review-lists-${size.width}`);
  }
  await items.at(-1).getByRole('button', { name: 'Restore' }).click();
  await until(stored, (r) => marks(r) === marks(marked) - 1, 'the last item restored');
  await page.getByRole('toolbar', { name: 'Editing tools' }).getByRole('button', { name: 'Undo', exact: true }).click();
  await page.getByRole('toolbar', { name: 'Editing tools' }).getByRole('button', { name: 'Undo', exact: true }).click();
  await until(stored, (r) => marks(r) === 0, 'the whole run undone');
  // Closed, the review gives the column back: the timeline runs under it again.
  await side.getByRole('button', { name: 'Close the review' }).click();
  await list.waitFor({ state: 'detached' });
  const wave = await box(page.getByTestId('waveform'));
  assert.ok(wave.x + wave.width >= (await box(side)).x + (await box(side)).width - 20, 'the waveform under the column again');
  await page.setViewportSize(SIZE);
  await ui.call(page, 'set_config_value', { key: 'settings.remove_words', value: null });
});

// What the waveform lane draws, read from wavesurfer's own parts: each region by the id the strip
// gives it ("cut-0", "vad-3", "shot-7"), where it starts and ends in ms; the lane's scale; the ruler's
// labels in sight, with their places and widths.
const drawnStrip = () => page.getByTestId('waveform').evaluate((el) => {
  const root = el.firstElementChild?.shadowRoot;
  const scroll = root?.querySelector('[part="scroll"]');
  const wrapper = root?.querySelector('[part="wrapper"]');
  if (!scroll || !wrapper) return null;
  const lane = wrapper.getBoundingClientRect();
  const regions = [...root.querySelectorAll('[part~="region"], [part~="marker"]')].map((r) => {
    const b = r.getBoundingClientRect();
    return { id: r.getAttribute('part').split(' ')[1], start: (b.left - lane.left) / lane.width, end: (b.right - lane.left) / lane.width };
  });
  const view = scroll.getBoundingClientRect();
  const all = [...root.querySelectorAll('[part~="timeline-notch"]')].filter((n) => n.textContent).map((n) => {
    const range = document.createRange();
    range.selectNodeContents(n);
    const b = range.getBoundingClientRect();
    return { text: n.textContent, left: b.left, right: b.right };
  });
  const labels = all.filter((l) => l.left >= view.left && l.right <= view.right);
  const pastTheEnd = all.filter((l) => l.right > lane.right).map((l) => l.text);
  return { regions, visible: scroll.clientWidth, width: wrapper.scrollWidth, labels, pastTheEnd };
});

test('the waveform draws the stored cut, voice activity and shots when the file opens and after a reload', async () => {
  const ids = { workspaceId: talk.workspace.id, relativePath: talk.relativePath };
  const [{ durationSeconds }, vad, shots] = await Promise.all([ui.call(page, 'get_workspace_media_waveform', ids),
    ui.call(page, 'get_workspace_media_vad_ranges', ids), ui.call(page, 'list_workspace_video_shots', ids)]);
  assert.ok(vad.length > 0, 'the indexing stored voice activity');
  const timeline = () => ui.call(page, 'get_transcript_timeline_region_times', { workspaceId: talk.workspace.id, mediaFilePath: talk.mediaFilePath });
  await transcript().getByText('brown', { exact: true }).first().click();
  await page.keyboard.press('Delete');
  const cut = (await until(timeline, (r) => r.some((x) => x.regionType === 'deleted'), 'the cut stored'))
    .filter((x) => x.regionType === 'deleted');
  // The regions the lane should draw, as fractions of the file: start and end.
  const ms = (x) => x / 1000 / durationSeconds;
  const expected = [
    ...cut.map((c, i) => [`cut-${i}`, ms(c.startMs), ms(c.endMs)]),
    ...vad.map(([s, e], i) => [`vad-${i}`, s / durationSeconds, e / durationSeconds]),
    ...shots.map((shot) => [`shot-${shot.id}`, ms(shot.startMs), ms(shot.startMs)]),
  ].sort((a, b) => a[0].localeCompare(b[0]));
  for (const how of ['opened', 'reloaded']) {
    if (how === 'opened') await openEditor();
    else await page.reload();
    await transcript().getByText('fox', { exact: true }).first().waitFor();
    const drawn = await until(drawnStrip, (d) => d && d.regions.length >= expected.length, `the regions drawn, ${how}`);
    const width = drawn.width;
    const got = drawn.regions.map((r) => [r.id, r.start, r.end]).sort((a, b) => a[0].localeCompare(b[0]));
    assert.deepEqual(got.map((r) => r[0]), expected.map((r) => r[0]), `every region drawn once, ${how}`);
    got.forEach(([id, start, end], i) => {
      const [, wantStart, wantEnd] = expected[i];
      assert.ok(Math.abs(start - wantStart) * width <= 2 && Math.abs(end - wantEnd) * width <= 2,
        `${id} drawn at ${start.toFixed(4)}–${end.toFixed(4)} of the file, stored at ${wantStart.toFixed(4)}–${wantEnd.toFixed(4)} (${how})`);
    });
  }
  await ui.screenshot(page, 'waveform-regions');
  // The reload took the undo history: the word is restored instead.
  await transcript().getByText('brown', { exact: true }).first().click();
  await page.keyboard.press('Shift+Delete');
  await until(timeline, (r) => !r.some((x) => x.regionType === 'deleted'), 'the word restored');
});

test('every Zoom in zooms in from the fitted scale and Zoom out back to it, the ruler labels apart at every zoom', async () => {
  const zoomIn = page.getByRole('button', { name: 'Zoom in' });
  const zoomOut = page.getByRole('button', { name: 'Zoom out' });
  const fitted = await until(drawnStrip, (d) => d && d.labels.length > 0, 'the fitted strip');
  assert.equal(fitted.width, fitted.visible, 'the whole file fits the lane');
  assert.equal(await zoomOut.isDisabled(), true, 'nothing to zoom out of');
  // The labels in sight: three at least, each clear of the next.
  const readable = (strip, what) => {
    assert.ok(strip.labels.length >= 3, `${strip.labels.length} ruler labels in sight ${what}`);
    assert.deepEqual(strip.pastTheEnd, [], `no label cut off at the file's end ${what}`);
    strip.labels.slice(1).forEach((l, i) => assert.ok(l.left - strip.labels[i].right >= 12,
      `"${strip.labels[i].text}" and "${l.text}" ${Math.round(l.left - strip.labels[i].right)} px apart ${what}`));
  };
  readable(fitted, 'fitted');
  const widths = [fitted.width];
  for (let click = 1; await zoomIn.isEnabled(); click++) {
    await zoomIn.click();
    const strip = await until(drawnStrip, (d) => d && d.width > widths.at(-1) && d.labels.length > 0, `Zoom in click ${click} zooming in`);
    readable(strip, `after ${click} Zoom in clicks`);
    widths.push(strip.width);
    if (click === 1) await ui.screenshot(page, 'waveform-zoomed-once');
  }
  assert.ok(widths.length >= 3, `${widths.length - 1} zoom steps`);
  await ui.screenshot(page, 'waveform-zoomed-in');
  for (const [i, width] of widths.slice(0, -1).reverse().entries()) {
    await zoomOut.click();
    const strip = await until(drawnStrip, (d) => d && d.width === width && d.labels.length > 0, `Zoom out click ${i + 1} back to the step before`);
    readable(strip, `after ${i + 1} Zoom out clicks`);
  }
  assert.equal(await zoomOut.isDisabled(), true, 'back at the fitted scale');
});

test('no script error on the page', () => {
  assert.deepEqual(ui.consoleErrors, []);
});
