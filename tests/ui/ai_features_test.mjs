// People, shots, search and the AI features through the real program, with an OpenAI-compatible
// supplier on loopback: a workspace holding a two-voice espeak-ng video, indexed and transcribed for
// real (the tiny recognition model forced to known words, see tests/app/flow/flow_app.cpp), and a
// video of two people's faces. Every check reads what the back end stored, or what the page shows of it.
//
//   node ai_features_test.mjs <flow_app executable> <npm node_modules> <screenshot folder>
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { EXE, makeIndexedInterview, makeTalk, run, scratchFolder, sqlite, startInterface } from '../testing/app_harness.mjs';
import { startFakeSupplier } from './fake_supplier.mjs';

const FORCED = 'the quick brown fox';
const API_KEY = 'sk-tamrix-ui-4f7c1d9e2b';
// Retakes are found only with the relay or this supplier.
const SUPPLIER = 'aliyun-bailian';
// A supplier of the user's own, which retake detection refuses.
const OWN = 'own-llm';
const LIMIT_MS = 60000;
// The sample photos of two people (scripts/install-deps.sh), for a video with faces to find.
const FACE_PHOTOS = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'third_party', 'face-photos');

let ui;
let page;
let supplier;
let media;
let segments;
let folder;
// While this file exists the speech worker waits, which holds a transcription under way.
let hold;
const call = (command, args) => ui.call(page, command, args);
const stored = () => call('get_media_transcript', media);
const until = (read, good, what, on = page) => ui.until(on, read, good, what, LIMIT_MS);
const nav = (name) => page.getByRole('navigation').getByRole('button', { name, exact: true }).click();
const two = (n) => String(n).padStart(2, '0');
const clock = (whole, tail) => `${two(Math.floor(whole / 3600))}:${two(Math.floor((whole % 3600) / 60))}:${two(whole % 60)}${tail}`;
// A time as the editor writes it: HH:MM:SS:FF at the file's rate, or HH:MM:SS.mmm.
const timecode = (ms, fps) => {
  const frames = Math.floor((ms / 1000) * fps + 1e-6);
  return clock(Math.floor(frames / Math.round(fps)), `:${two(frames % Math.round(fps))}`);
};
const clockSeconds = (ms) => clock(Math.floor(Math.round(ms) / 1000), `.${String(Math.round(ms) % 1000).padStart(3, '0')}`);
const mediaTime = () => page.evaluate(() => document.querySelector('video')?.currentTime * 1000);

before(async () => {
  supplier = await startFakeSupplier();
  const scratch = scratchFolder('tamrix-ui-ai-');
  const models = join(scratch, 'models');
  run(EXE, ['write-models', models]);
  hold = join(scratch, 'hold');
  ui = await startInterface({ name: 'ai_features', env: { PUBLIC_API_BASE_URL: supplier.base, TAMRIX_MODEL_DIR: models, TAMRIX_TEST_CTC_ORACLE: '1',
    TAMRIX_TEST_FORCED_TEXT: FORCED, TAMRIX_TEST_WORKER_HOLD: hold } });
  folder = join(ui.home, 'Movies', 'Interview');
  mkdirSync(folder, { recursive: true });
  // A video of the two sample people taking turns, five seconds each, three times, over two voices (one
  // in each shot: the keyframes are taken where there is speech), for face recognition, which keeps
  // a face seen three times. It is there before the workspace opens: a file that arrives later is
  // indexed lightweight by the folder's watcher, which may land over the full index the test makes.
  const voices = join(scratch, 'voices');
  mkdirSync(voices);
  makeTalk(voices, voices);
  const turns = ['astronaut.png', 'camera.png', 'astronaut.png', 'camera.png', 'astronaut.png', 'camera.png'];
  run('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...turns.flatMap((photo) => ['-loop', '1', '-t', '5', '-i', join(FACE_PHOTOS, photo)]),
    '-stream_loop', '2', '-i', join(voices, 'talk.wav'),
    '-filter_complex', `${turns.map((_, i) => `[${i}:v]format=yuv420p,setsar=1[p${i}]`).join(';')};${turns.map((_, i) => `[p${i}]`).join('')}concat=n=${turns.length}:v=1[v]`,
    '-map', '[v]', '-map', `${turns.length}:a`, '-r', '5', '-c:v', 'libx264', '-crf', '18', '-c:a', 'aac', '-shortest', join(folder, 'people.mp4')]);
  page = await ui.open('main');
  ({ media } = await makeIndexedInterview(call, scratch, folder));
  await call('transcribe_media_file', media);
  // The second voice enrolled from its segment, for the speaker facet.
  const second = (await stored()).segments[1];
  await call('create_workspace_speaker_from_segment', { ...media, segmentId: second.id, displayName: 'Ann' });
  await call('assign_transcript_segment_speaker', { ...media, segmentId: second.id, speakerName: 'Ann' });
  segments = (await stored()).segments;
  await page.reload();
});
after(async () => {
  if (hold) rmSync(hold, { force: true });
  await ui?.close();
  supplier?.close();
});

test('without a supplier the correction says so and leads to the suppliers in settings', async () => {
  await nav('AI');
  const start = page.getByRole('form', { name: 'Start an AI correction' });
  await start.getByText('No LLM supplier with a model is set up for AI correction: add or enable one in Settings → LLM suppliers.').waitFor();
  assert.equal(await start.getByRole('button', { name: 'Correct' }).isDisabled(), true);
  await ui.screenshot(page, 'correction-without-supplier');
  await start.getByRole('button', { name: 'Open LLM suppliers' }).click();
  await page.getByRole('region', { name: 'LLM suppliers' }).waitFor();
  await until(() => page.evaluate(() => document.activeElement?.textContent), (text) => text === 'LLM suppliers', 'the suppliers section in sight');
});

test('a supplier added in settings keeps its key in the sensitive store alone', async () => {
  await nav('Settings');
  const section = page.getByRole('region', { name: 'LLM suppliers' });
  const add = section.getByRole('form', { name: 'Add a supplier' });
  const addSupplier = async (id, models, key) => {
    await add.getByRole('textbox', { name: 'Supplier name' }).fill(id);
    await add.getByRole('textbox', { name: 'Endpoint' }).fill(supplier.url);
    await add.getByRole('textbox', { name: 'Models (comma-separated)' }).fill(models);
    await add.getByLabel('API key').fill(key);
    await add.getByRole('button', { name: 'Add' }).click();
    await section.getByRole('listitem', { name: id }).getByText('API key stored').waitFor();
  };
  // The fields are named by texts a sighted user reads too.
  for (const label of ['Supplier name', 'Endpoint', 'Models (comma-separated)', 'API key'])
    assert.ok(await add.getByText(label, { exact: true }).isVisible(), label);
  await addSupplier(OWN, 'own-model', 'sk-own');
  await addSupplier(SUPPLIER, 'fake-model', API_KEY);
  assert.ok(await section.getByRole('listitem', { name: SUPPLIER }).getByText('New API key', { exact: true }).isVisible());
  assert.equal(await section.getByText(API_KEY).count(), 0);

  // Each action offers only the suppliers its task accepts, and says which.
  const retakes = section.getByRole('group', { name: 'Model for finding retakes' });
  const highlights = section.getByRole('group', { name: 'Model for finding highlights' });
  const offered = (group) => group.getByRole('option').allTextContents();
  assert.deepEqual(await offered(retakes), ['Choose a model', `${SUPPLIER} · fake-model`]);
  assert.deepEqual(await offered(highlights), ['Choose a model', `${OWN} · own-model`, `${SUPPLIER} · fake-model`]);
  await retakes.getByText('Retakes are found only with the supplier “norva” (the maker’s relay) or “aliyun-bailian”', { exact: false }).waitFor();
  await section.getByText('whatever the supplier, and that service needs a sign-in', { exact: false }).waitFor();
  await highlights.scrollIntoViewIfNeeded();
  await ui.screenshot(page, 'suppliers');

  // A retake choice stored before, of a supplier the detection refuses, is named rather than hidden.
  await call('set_config_value', { key: 'action_model_settings', value: { ai_detect_duplicate: { supplier_id: OWN, model: 'own-model' }, ai_highlight_detection: null } });
  await nav('AI');
  await nav('Settings');
  await retakes.getByText(`The stored choice, ${OWN} · own-model, is not among those offered here.`).waitFor();
  assert.equal(await retakes.getByRole('combobox').inputValue(), '');

  await retakes.getByRole('combobox').selectOption({ label: `${SUPPLIER} · fake-model` });
  await until(() => call('get_config_value', { key: 'action_model_settings' }), (v) => v?.ai_detect_duplicate?.model === 'fake-model', 'the retake model');
  assert.equal(await retakes.getByText('The stored choice', { exact: false }).count(), 0);
  const suppliers = await call('get_config_value', { key: 'model_supplier' });
  assert.deepEqual(suppliers.map((s) => [s.supplier_id, s.api_url, s.api_key, s.models]), [[OWN, supplier.url, '', ['own-model']], [SUPPLIER, supplier.url, '', ['fake-model']]]);
});

test('a correction review with one change accepted and one rejected stores exactly the accepted text', async () => {
  const first = segments[0];
  supplier.reply = () => JSON.stringify({ corrections: [{ segment_id: first.id, wrong: 'quick', correct: 'quack' },
    { segment_id: first.id, wrong: 'fox', correct: 'cat' }] });
  const { start } = await startCorrection();
  const review = page.getByRole('region', { name: 'Corrections of talk.mp4' });
  await review.waitFor({ timeout: LIMIT_MS });
  await start.getByRole('status').filter({ hasText: 'Completed' }).waitFor({ timeout: LIMIT_MS });
  // The back end read the key the interface stored.
  assert.ok(supplier.requests.some((r) => r.authorization === `Bearer ${API_KEY}`), JSON.stringify(supplier.requests.map((r) => r.authorization)));
  await review.getByRole('checkbox', { name: 'Accept “fox” → “cat”' }).uncheck();
  assert.equal(await review.getByLabel('After').first().textContent(), 'the quack brown fox');
  // No command writes a text back, so the review says before Apply that Undo will not take it back.
  await review.getByText('Applying writes the accepted changes into the transcript for good: Undo (Ctrl+Z) in the editor takes back neither them nor the edits made to this file before.').waitFor();
  await ui.screenshot(page, 'correction-review');
  await review.getByRole('button', { name: 'Apply the accepted changes' }).click();
  const record = await until(stored, (r) => r.segments[0].text !== FORCED, 'the corrected text');
  assert.deepEqual(record.segments.map((s) => s.text), ['the quack brown fox', FORCED]);
  await page.getByText('No corrections wait for review.').waitFor();
  // Highlight detection says before a run that it needs the maker's service, whatever the supplier.
  const highlights = page.getByRole('region', { name: 'Highlights' });
  await highlights.getByText('Finding highlights runs through the maker’s service, whatever supplier Settings names for it', { exact: false }).waitFor();
});

// Each answer fails the correction in its own way; the chat reply and the page are both not the JSON asked for.
const FAILING_ANSWERS = [
  ['HTTP 500', () => ({ status: 500, type: 'application/json', text: '{"error":"overloaded"}' })],
  ['HTTP 401', () => ({ status: 401, type: 'application/json', text: '{"error":"invalid key"}' })],
  ['a reply that is not JSON', () => ({ status: 200, type: 'application/json',
    text: JSON.stringify({ choices: [{ message: { role: 'assistant', content: 'Sure, here are my corrections.' } }] }) })],
  ['an HTML page', () => ({ status: 200, type: 'text/html', text: '<!doctype html><html><body>Bad gateway</body></html>' })],
];
const corrections = () => ui.tasksOf(page, 'ai_correction');
const taskPanel = () => page.getByRole('table', { name: 'Tasks' });

async function startCorrection() {
  await nav('AI');
  const start = page.getByRole('form', { name: 'Start an AI correction' });
  await start.getByRole('combobox', { name: 'Media file' }).selectOption('talk.mp4');
  await start.getByRole('combobox', { name: 'Model' }).selectOption({ label: `${SUPPLIER} · fake-model` });
  const before = (await corrections()).length;
  await start.getByRole('button', { name: 'Correct' }).click();
  const [row] = await until(corrections, (rows) => rows.length === before + 1, 'the correction queued');
  return { start, id: row.id };
}

test('a correction the supplier fails ends in its view and in the task panel with the stored reason', async () => {
  await page.getByRole('button', { name: 'Show tasks' }).click();
  try {
    for (const [what, answer] of FAILING_ANSWERS) {
      supplier.answer = answer;
      const { start, id } = await startCorrection();
      const row = (await until(corrections, (rows) => rows.find((r) => r.id === id)?.status === 'failed', `${what}: the stored failure`)).find((r) => r.id === id);
      // The stored text in the interface's language (a fixed Chinese text of the LLM client's reads in English).
      const shown = await ui.call(page, 'translate_program_text', { text: row.errorMessage });
      await until(() => start.getByRole('alert').textContent(), (text) => text === shown, `${what}: the failure in the view`);
      assert.equal(await start.getByRole('button', { name: 'Correct' }).isEnabled(), true, what);
      const listed = taskPanel().getByRole('row').filter({ hasText: shown });
      await listed.getByRole('cell', { name: 'Failed', exact: true }).waitFor({ timeout: LIMIT_MS });
    }
    await ui.screenshot(page, 'correction-failed');
  } finally {
    supplier.answer = null;
  }
});

test('a correction held by a supplier that never answers shows running and an abort ends it', async () => {
  supplier.answer = () => null;
  try {
    const { start, id } = await startCorrection();
    await start.getByRole('status').filter({ hasText: 'Running' }).waitFor({ timeout: LIMIT_MS });
    const listed = taskPanel().getByRole('row').filter({ hasText: 'AI correction' }).filter({ has: page.getByRole('cell', { name: 'Running', exact: true }) });
    await listed.getByRole('button', { name: 'Abort' }).waitFor({ timeout: LIMIT_MS });
    await page.getByText('1 running, 0 waiting').waitFor();
    await ui.screenshot(page, 'correction-held');
    await start.getByRole('button', { name: 'Abort' }).click();
    await start.getByRole('status').filter({ hasText: 'Aborted' }).waitFor({ timeout: LIMIT_MS });
    assert.equal((await corrections()).find((r) => r.id === id).status, 'aborted');
    await taskPanel().getByRole('cell', { name: 'Aborted', exact: true }).first().waitFor({ timeout: LIMIT_MS });
    assert.equal(await start.getByRole('button', { name: 'Correct' }).isEnabled(), true);
  } finally {
    // A correction still held would hold the AI runs of the cases after this one.
    for (const r of await corrections()) if (r.status === 'pending' || r.status === 'running') await call('abort_task_execution', { taskId: r.id });
    supplier.answer = null;
    supplier.release();
    const hide = page.getByRole('button', { name: 'Hide tasks' });
    if (await hide.count()) await hide.click();
  }
});

test('a search with a speaker facet returns only that speaker and a hit opens the editor at its time', async () => {
  await nav('Search');
  const form = page.getByRole('search');
  await form.getByRole('textbox', { name: 'Search the transcripts' }).fill('brown');
  await form.getByRole('button', { name: 'Search' }).click();
  const results = page.getByRole('region', { name: 'Results' });
  await until(() => results.getByRole('listitem').count(), (n) => n === 2, 'both segments found');
  assert.deepEqual(segments.map((s) => s.speakerName), ['speaker-1', 'Ann']);
  // The filters are folded until asked for, so the results get the room.
  assert.equal(await form.getByRole('combobox', { name: 'Speaker' }).isVisible(), false);
  await form.getByText('Narrow the results', { exact: true }).click();
  await form.getByRole('combobox', { name: 'Speaker' }).selectOption({ label: 'Ann' });
  await form.getByText('Narrow the results (1 on)', { exact: true }).waitFor();
  await form.getByRole('button', { name: 'Search' }).click();
  await until(() => results.getByRole('listitem').count(), (n) => n === 1, 'only the segment of Ann');
  const hit = results.getByRole('listitem').first();
  assert.match(await hit.textContent(), /Ann/);
  // Its times are the editor's: timecode at the file's frame rate, or seconds once the user chose them.
  const { metadata } = await call('get_workspace_media_index_asset', { workspaceId: media.workspaceId, relativePath: 'talk.mp4' });
  const [start, end] = [segments[1].startMs, segments[1].endMs];
  for (const [format, write] of [['timecode', (ms) => timecode(ms, Number(metadata.frame_rate))], ['seconds', clockSeconds]]) {
    if (format === 'seconds') {
      await call('set_config_value', { key: 'ui.time_format', value: 'seconds' });
      await page.reload();
      await form.getByRole('textbox', { name: 'Search the transcripts' }).fill('brown');
      await form.getByText('Narrow the results', { exact: false }).click();
      await form.getByRole('combobox', { name: 'Speaker' }).selectOption({ label: 'Ann' });
      await form.getByRole('button', { name: 'Search' }).click();
    }
    await hit.getByText(`talk.mp4 · ${write(start)} – ${write(end)} · Ann`, { exact: true }).waitFor();
    await hit.getByRole('button', { name: `Open talk.mp4 at ${write(start)}` }).waitFor();
  }
  await call('set_config_value', { key: 'ui.time_format', value: 'timecode' });
  assert.equal(await hit.locator('mark').textContent(), 'brown');
  await ui.screenshot(page, 'search');
  await hit.getByRole('button').click();
  const second = segments[1];
  const at = await until(mediaTime, (ms) => ms >= second.startMs - 1 && ms < second.endMs, 'the play head at the hit');
  assert.ok(at >= second.startMs - 1 && at < second.endMs);
  await page.getByRole('textbox', { name: 'Transcript' }).waitFor();
});

test('retakes found by the supplier are marked deleted as one step that Ctrl+Z undoes in the editor', async () => {
  // The first sentence of the request is the retake to cut, whole.
  supplier.reply = (body) => {
    const user = JSON.parse(body).messages[1].content[0].text;
    const [first] = JSON.parse(user.slice(user.indexOf('{"sentences"'))).sentences;
    return JSON.stringify({ deletions: [{ sentence_id: first.id, start: 0, end: [...first.text].length, text: first.text, confidence: 0.99 }] });
  };
  const panel = page.getByRole('region', { name: 'Retakes' });
  await panel.getByText('Needs a sign-in to the maker’s service, which this interface does not offer.').waitFor();
  await panel.getByRole('button', { name: 'Find retakes' }).click();
  const groups = panel.getByRole('list', { name: 'Repeated takes' });
  await groups.waitFor({ timeout: LIMIT_MS });
  // The run is over: it can be started again.
  await until(() => panel.getByRole('button', { name: 'Find retakes' }).isEnabled(), (enabled) => enabled, 'Find retakes enabled again');
  const record = await stored();
  assert.deepEqual(record.segments[0].deletedRanges.map((r) => r.text), ['the quack brown fox']);
  assert.deepEqual(record.segments[1].deletedRanges, []);
  assert.match(await groups.textContent(), /the quack brown fox/);
  await ui.screenshot(page, 'retakes');
  await page.getByRole('textbox', { name: 'Transcript' }).getByText('brown', { exact: true }).nth(1).click();
  await page.keyboard.press('Control+z');
  await until(stored, (r) => r.segments.every((s) => s.deletedRanges.length === 0), 'the retake restored by undo');
});

test('the people, shots and tracks show what the back end stores', async () => {
  const speakers = await call('list_workspace_speakers', { workspaceId: media.workspaceId });
  const shots = await call('list_workspace_video_shots', { workspaceId: media.workspaceId, relativePath: 'talk.mp4' });
  assert.ok(shots.length > 0);
  await page.getByRole('list', { name: 'Sound events' }).waitFor();

  await nav('People');
  const list = page.getByRole('region', { name: 'Speakers' });
  for (const s of speakers) {
    const row = list.getByRole('listitem', { name: s.displayName });
    await row.getByText(`${s.segmentCount} segment${s.segmentCount === 1 ? '' : 's'}`).waitFor();
  }
  const name = list.getByRole('textbox', { name: 'Name of Ann' });
  await name.fill('Anna');
  await name.press('Enter');
  await until(() => call('list_workspace_speakers', { workspaceId: media.workspaceId }), (v) => v.some((s) => s.displayName === 'Anna'), 'the renamed speaker');
  await list.getByRole('listitem', { name: 'Anna' }).waitFor();

  // The scenes run to the end of the last frame read, which may lie past the file's stored length:
  // the last shot, stored a frame longer, still ends where the file does.
  const { durationMs, metadata } = await call('get_workspace_media_index_asset', { workspaceId: media.workspaceId, relativePath: 'talk.mp4' });
  const fps = Number(metadata.frame_rate);
  sqlite(join(folder, '.tamrix', 'vec.sqlite'), 'UPDATE shots SET end_ms = ? WHERE id = ?', durationMs + Math.ceil(1000 / fps), shots.at(-1).id);
  // The page takes the Times setting (timecode again since the search's test) when it loads.
  await page.reload();

  await nav('Shots');
  const grid = page.getByRole('list', { name: 'Shots' });
  await until(() => grid.getByRole('listitem').count(), (n) => n === shots.length, 'every shot shown');
  const lastEnd = () => grid.getByRole('listitem').last().textContent();
  await until(lastEnd, (text) => text.includes(` – ${timecode(durationMs, fps)}`), `the last shot ending at ${timecode(durationMs, fps)}`);
  await grid.getByRole('listitem').first().getByRole('button', { name: 'Highlight' }).click();
  await until(() => call('list_workspace_video_shots', { workspaceId: media.workspaceId, relativePath: 'talk.mp4' }),
    (v) => v[0].isHighlighted, 'the shot highlighted');
  // The image embedder here has no text side: the view says what searching by text needs, in its words.
  await page.getByRole('textbox', { name: 'Search the shots' }).fill('a grey wall');
  await page.getByRole('search').getByRole('button', { name: 'Search' }).click();
  await page.getByRole('status').getByText('Searching shots by text needs a text-image model, and none is installed.', { exact: true }).waitFor();
  assert.equal(await page.getByRole('alert').count(), 0);
  await ui.screenshot(page, 'shots');
  assert.deepEqual(ui.consoleErrors, []);
});

test('a highlight run that fails at once shows the stored reason, in its view and in the task panel', async () => {
  // With every word deleted there is nothing to publish, which the run refuses before it starts.
  const all = (await stored()).segments.map((s) => ({ segmentId: s.id, startOffset: 0, endOffset: s.text.length, text: s.text }));
  await call('mark_transcript_text_ranges_deleted', { ...media, ranges: all });
  try {
    await nav('AI');
    const panel = page.getByRole('region', { name: 'Highlights' });
    await panel.getByRole('combobox', { name: 'Media file' }).selectOption('talk.mp4');
    const find = panel.getByRole('button', { name: 'Find highlights' });
    await find.click();
    const alert = panel.getByRole('alert');
    await alert.waitFor({ timeout: LIMIT_MS });
    const [row] = await ui.tasksOf(page, 'ai_highlight_detection');
    assert.equal(row.status, 'failed');
    assert.equal(await alert.textContent(), row.errorMessage);
    assert.equal(await find.isEnabled(), true);
    await page.getByRole('button', { name: 'Show tasks' }).click();
    const listed = page.getByRole('table', { name: 'Tasks' }).getByRole('row').filter({ hasText: 'AI highlight detection' });
    await listed.getByRole('cell', { name: 'Failed', exact: true }).waitFor({ timeout: LIMIT_MS });
    await ui.screenshot(page, 'highlights-failed');
    await page.getByRole('button', { name: 'Hide tasks' }).click();
  } finally {
    await call('unmark_transcript_text_ranges_deleted', { ...media, ranges: all });
  }
});

test('an applied correction clears the undo history of its file, whose steps name the text before it', async () => {
  const second = segments[1];
  await nav('Editor');
  const undo = page.getByRole('toolbar', { name: 'Editing tools' }).getByRole('button', { name: 'Undo', exact: true });
  await page.getByRole('textbox', { name: 'Transcript' }).getByText('fox', { exact: true }).nth(1).click();
  await page.keyboard.press('Delete');
  await until(stored, (r) => r.segments[1].deletedRanges.length === 1, 'fox deleted');
  await until(() => undo.isEnabled(), (on) => on, 'the deletion undoable');

  // A longer word before it moves the deleted word on: the deletion's step would undo nothing.
  supplier.reply = () => JSON.stringify({ corrections: [{ segment_id: second.id, wrong: 'quick', correct: 'quickest' }] });
  const { start } = await startCorrection();
  const review = page.getByRole('region', { name: 'Corrections of talk.mp4' });
  await review.getByRole('button', { name: 'Apply the accepted changes' }).click({ timeout: LIMIT_MS });
  const record = await until(stored, (r) => r.segments[1].text === 'the quickest brown fox', 'the corrected text');
  assert.deepEqual(record.segments[1].deletedRanges.map((r) => [r.startOffset, r.endOffset, r.text]), [[19, 22, 'fox']]);

  await nav('Editor');
  await page.getByRole('textbox', { name: 'Transcript' }).getByText('quickest', { exact: true }).waitFor();
  await until(() => undo.isEnabled(), (on) => !on, 'nothing left to undo');
});

test('a speaker name typed and left is saved as Enter saves it; a refused one puts the stored name back with the reason', async () => {
  const speakerNames = async () => (await call('list_workspace_speakers', { workspaceId: media.workspaceId })).map((s) => s.displayName).sort();
  const [first, ...others] = (await speakerNames()).filter((n) => n !== 'Anna');
  await nav('People');
  const list = page.getByRole('region', { name: 'Speakers' });
  // [what, the name in the field, typed, the name stored after, the failure shown]
  const cases = [
    ['a new name, left by a click elsewhere', first, 'Bob Stone', 'Bob Stone', null],
    ['a blank name', 'Bob Stone', '   ', 'Bob Stone', 'Speaker name cannot be empty'],
    ['the name of another speaker', 'Bob Stone', 'Anna', 'Bob Stone', 'Speaker name already exists'],
  ];
  for (const [what, from, typed, kept, failure] of cases) {
    await list.getByRole('textbox', { name: `Name of ${from}` }).fill(typed);
    await list.getByRole('heading', { name: 'Speakers' }).click();
    if (failure) await page.getByRole('alert').filter({ hasText: failure }).waitFor();
    await until(speakerNames, (names) => JSON.stringify(names) === JSON.stringify(['Anna', kept, ...others].sort()), `${what}: the stored names`);
    await until(() => list.getByRole('textbox', { name: `Name of ${kept}` }).inputValue(), (v) => v === kept, `${what}: the field shows the stored name`);
  }
  const dismiss = page.getByRole('alert').getByRole('button', { name: 'Dismiss' });
  while (await dismiss.count()) await dismiss.first().click();
  await nav('Search');
  await nav('People');
  assert.equal(await list.getByRole('textbox', { name: 'Name of Bob Stone' }).inputValue(), 'Bob Stone');
});

test('the voiceprint made from a segment is listed in People, and its rename and delete reach speaker recognition', async () => {
  const tasksOfRecognition = () => ui.tasksOf(page, 'speaker_recognition');
  const recognition = page.getByRole('region', { name: 'Recognition' });
  const recogniseSpeakers = async () => {
    const before = (await tasksOfRecognition()).length;
    await recognition.getByRole('combobox', { name: 'Media file' }).selectOption('talk.mp4');
    await recognition.getByRole('button', { name: 'Recognise speakers' }).click();
    const ended = await until(tasksOfRecognition, (v) => v.length > before && v.every((t) => ['completed', 'failed'].includes(t.status)), 'speaker recognition ended');
    assert.deepEqual(ended.map((t) => t.errorMessage ?? t.status), ended.map(() => 'completed'));
    return (await stored()).segments.map((s) => s.speakerName);
  };
  await nav('People');
  const prints = page.getByRole('region', { name: 'Voiceprints of this workspace' });
  const field = prints.getByRole('listitem', { name: 'Anna' }).getByRole('textbox', { name: 'Name of Anna' });
  await field.fill('Ann Lee');
  await field.press('Tab');
  await prints.getByRole('listitem', { name: 'Ann Lee' }).waitFor();
  await ui.screenshot(page, 'voiceprints');
  assert.equal((await recogniseSpeakers())[1], 'Ann Lee', 'the next recognition names the voice by its new name');

  await prints.getByRole('button', { name: 'Delete Ann Lee' }).click();
  await prints.getByText('No voiceprints made in this workspace.', { exact: false }).waitFor();
  const folder = join(dirname(media.mediaFilePath), '.tamrix', 'speakers');
  assert.deepEqual(readdirSync(folder).filter((f) => f.endsWith('.spkr')), []);
  const names = await recogniseSpeakers();
  assert.ok(!names.includes('Ann Lee') && !names.includes('Anna') && !names.includes('Ann'), JSON.stringify(names));
});

const tasksOf = (type) => ui.tasksOf(page, type);
// The execution of `type` queued after the ids in `known`, once `good` holds for it.
const newTask = (type, known, good, what) =>
  until(async () => (await tasksOf(type)).find((r) => !known.has(r.id)), (row) => row !== undefined && good(row), what);
const idsOf = async (type) => new Set((await tasksOf(type)).map((r) => r.id));

test('shot understanding without the vision model ends in the Shots view with the stored reason, and can start again', async () => {
  await nav('Shots');
  const actions = page.getByRole('region', { name: 'Find and understand shots' });
  await actions.getByRole('combobox', { name: 'Media file' }).selectOption('talk.mp4');
  const understand = actions.getByRole('button', { name: 'Understand the shots' });
  const known = await idsOf('shot_visual_understanding');
  await understand.click();
  const row = await newTask('shot_visual_understanding', known, (r) => r.status === 'failed', 'the understanding failed');
  assert.ok(row.errorMessage, 'a stored reason');
  await until(() => actions.getByRole('alert').allTextContents(), (texts) => texts.length === 1 && texts[0] === row.errorMessage, 'the stored reason in the view');
  await until(() => understand.isEnabled(), (enabled) => enabled, 'Understand the shots enabled again');
  await ui.screenshot(page, 'shots-understanding-failed');
});

test('face and speaker recognition started in People wait, run and end there, and a failed one shows its stored reason', async () => {
  // The video of faces (see `before`), indexed into shots and keyframes.
  await call('create_workspace_file_index', { workspaceId: media.workspaceId, relativePath: 'people.mp4' });
  const indexing = await call('get_config_value', { key: 'settings.indexing' });
  await call('set_config_value', { key: 'settings.indexing', value: { ...indexing, faceAnalysis: true } });

  // Both lanes of the queue held: a transcription by its worker, a correction by its supplier.
  const [knownFaces, knownSpeakers] = [await idsOf('face_recognition'), await idsOf('speaker_recognition')];
  writeFileSync(hold, 'held');
  supplier.answer = () => null;
  const holders = [
    await call('enqueue_local_transcription_task', { ...media, replaceExisting: false, runPostTranscriptionAudioAnalysis: false }),
    await call('enqueue_ai_correction_task', { ...media, authToken: '', model: 'fake-model', language: 'en', supplierId: SUPPLIER, manuscript: '' }),
  ];
  try {
    await until(() => call('list_task_executions', {}), (rows) => holders.every((id) => rows.find((r) => r.id === id)?.status === 'running'), 'both lanes held');
    await nav('People');
    const recognition = page.getByRole('region', { name: 'Recognition' });
    const file = recognition.getByRole('combobox', { name: 'Media file' });
    const runs = [['Recognise faces', 'people.mp4'], ['Recognise speakers', 'talk.mp4']];
    // Each button keeps its place in the section when the status lines appear under them.
    const places = async () => {
      const section = await recognition.boundingBox();
      const boxes = await Promise.all(runs.map(([name]) => recognition.getByRole('button', { name, exact: true }).boundingBox()));
      return boxes.map((b) => ({ x: b.x - section.x, y: b.y - section.y, width: b.width, height: b.height }));
    };
    const placed = await places();
    for (const [name, path] of runs) {
      await file.selectOption(path);
      const group = recognition.getByRole('group', { name });
      await group.getByRole('button', { name }).click();
      await group.getByRole('status').filter({ hasText: 'Waiting' }).waitFor({ timeout: LIMIT_MS });
      await group.getByRole('button', { name: 'Abort' }).waitFor();
      assert.equal(await group.getByRole('button', { name }).isDisabled(), true, `${name} while its task waits`);
      assert.deepEqual(await places(), placed, `the buttons where they were before the status line of ${name}`);
    }
    await ui.screenshot(page, 'recognition-waiting');
    for (const id of holders) await call('abort_task_execution', { taskId: id });
    rmSync(hold);
    supplier.release();
    for (const [name] of runs) {
      const group = recognition.getByRole('group', { name });
      await group.getByRole('status').filter({ hasText: 'Completed' }).waitFor({ timeout: LIMIT_MS });
      await until(() => group.getByRole('button', { name }).isEnabled(), (enabled) => enabled, `${name} enabled again`);
    }
    assert.deepEqual(await places(), placed, 'the buttons where they were once both ended');
    const faces = await newTask('face_recognition', knownFaces, (r) => r.status === 'completed', 'faces recognised');
    const speakers = await newTask('speaker_recognition', knownSpeakers, (r) => r.status === 'completed', 'speakers recognised');
    assert.ok(faces && speakers);
    // What they found, as the lists read it after the end.
    const clusters = await call('list_workspace_face_clusters', { workspaceId: media.workspaceId });
    assert.deepEqual(clusters.map((c) => c.occurrenceCount), [3, 3]);
    const grid = page.getByRole('region', { name: 'Faces' });
    await until(() => grid.getByRole('combobox', { name: /^Speaker of face / }).count(), (n) => n === clusters.length, 'the face clusters listed');
    for (const c of clusters) await grid.getByText(`Seen ${c.occurrenceCount} times`).first().waitFor();
    await grid.getByText(`${clusters.length} faces in people.mp4`, { exact: true }).waitFor();
    const stored = await call('list_workspace_speakers', { workspaceId: media.workspaceId });
    const list = page.getByRole('region', { name: 'Speakers' });
    for (const s of stored) await list.getByRole('listitem', { name: s.displayName }).waitFor();
    await ui.screenshot(page, 'recognition-done');

    // The video of faces has no transcript, which speaker recognition needs.
    const knownFailed = await idsOf('speaker_recognition');
    await file.selectOption('people.mp4');
    const speakersGroup = recognition.getByRole('group', { name: 'Recognise speakers' });
    await speakersGroup.getByRole('button', { name: 'Recognise speakers' }).click();
    const failed = await newTask('speaker_recognition', knownFailed, (r) => r.status === 'failed', 'the recognition failed');
    await until(() => speakersGroup.getByRole('alert').allTextContents(), (texts) => texts.length === 1 && texts[0] === failed.errorMessage, 'the stored reason in People');
    await until(() => speakersGroup.getByRole('button', { name: 'Recognise speakers' }).isEnabled(), (enabled) => enabled, 'Recognise speakers enabled again');
    await ui.screenshot(page, 'recognition-failed');

    // A video without faces: the section says what the run found, beside the faces found before.
    await file.selectOption('talk.mp4');
    const facesGroup = recognition.getByRole('group', { name: 'Recognise faces' });
    await facesGroup.getByRole('button', { name: 'Recognise faces' }).click();
    await newTask('face_recognition', new Set([...knownFaces, faces.id]), (r) => r.status === 'completed', 'no face recognised');
    await grid.getByText('No face in talk.mp4', { exact: true }).waitFor({ timeout: LIMIT_MS });
    assert.equal(await grid.getByText('No faces found yet. Run face recognition on a video.').count(), 0);
    await ui.screenshot(page, 'recognition-found-no-face');
  } finally {
    rmSync(hold, { force: true });
    supplier.answer = null;
    supplier.release();
    for (const id of holders) await call('abort_task_execution', { taskId: id }).catch(() => {});
  }
});

// Last, once every task that read the key has run and logged.
test('the API key is in no file of the sandbox', () => {
  const holders = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile() && readFileSync(path).includes(API_KEY)) holders.push(path);
    }
  };
  walk(ui.app.root);
  assert.deepEqual(holders, []);
  assert.ok(!ui.app.output.includes(API_KEY), 'the key is not in the program output');
});
