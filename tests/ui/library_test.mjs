// The media library and the task panel as a user drives them, on the real program: a generated
// workspace (espeak-ng speech over lavfi video, an audio file, a nested folder, a file ffprobe
// rejects) is listed; indexing it from the interface shows its progress, first offers off the
// analyses this machine cannot run, and ends with each file's state right; a transcribed file is
// renamed and moved in the tree and keeps its transcript; a deletion asks first; a transcription
// task is paused, resumed and aborted from the panel, which matches the back end's list, also after
// a restart of the program.
//
// The program is the application built with the speech tests' hooks (tests/app/flow/flow_app.cpp):
// it transcribes with a tiny model forced to known words and holds its worker while a file exists.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { EXE, scratchFolder, startInterface } from '../testing/app_harness.mjs';
import { inSight } from './in_sight.mjs';

const WAIT_MS = 240000;
let ui;
let page;
let folder;
let workspaceId;
let hold;

const run = (program, args) => execFileSync(program, args, { encoding: 'utf8' });

function speechVideo(path, text, source) {
  const wav = `${path}.wav`;
  run('espeak-ng', ['-w', wav, text]);
  run('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', source, '-i', wav,
    '-shortest', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', path]);
  rmSync(wav);
}

const tree = () => page.getByRole('tree', { name: 'Media files' });
const row = (name) => tree().getByRole('treeitem', { name, exact: true });
const stateOf = (name) => row(name).locator('[data-state]').getAttribute('data-state');
const call = async (command, args) => {
  const answer = await ui.invoke(page, command, args);
  assert.ok(answer.ok, `${command}: ${answer.value}`);
  return answer.value;
};
async function until(what, probe) {
  const started = Date.now();
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() - started > WAIT_MS) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
// The watcher gives a renamed or moved video a lightweight pass of its own, a second after the
// change. A file moved again while that pass reads it fails the pass ("Media file does not exist"),
// and the file's row shows what its pass left: each rename and move waits for its own pass to end
// before the next, so the steps check what a user who waits sees.
async function watcherPassEnded(relativePath, nth) {
  await until(`the watcher's pass ${nth} of ${relativePath} to end`, async () =>
    (await ui.tasksOf(page, 'workspace_index')).filter((t) =>
      JSON.parse(t.parametersJson ?? '{}').relativePath === relativePath
      && !['pending', 'running'].includes(t.status)).length >= nth);
}
async function openMain() {
  page = await ui.open('main');
  await page.getByRole('heading', { name: 'Workspace', exact: true }).getByText('Footage').waitFor();
  await tree().getByRole('treeitem').first().waitFor();
}

before(async () => {
  const scratch = scratchFolder('tamrix-ui-library-');
  const models = join(scratch, 'models');
  mkdirSync(models, { recursive: true });
  run(EXE, ['write-models', models]);
  hold = join(scratch, 'hold');
  ui = await startInterface({
    name: 'library',
    env: { TAMRIX_MODEL_DIR: models, TAMRIX_TEST_CTC_ORACLE: '1', TAMRIX_TEST_FORCED_TEXT: 'the quick brown fox', TAMRIX_TEST_WORKER_HOLD: hold },
  });
  folder = join(ui.home, 'Footage');
  mkdirSync(join(folder, 'sub', 'deeper'), { recursive: true });
  speechVideo(join(folder, 'talk.mp4'), 'Editors cut the interview into short clips for the news.', 'color=c=gray:size=160x120:rate=10');
  speechVideo(join(folder, 'sub', 'deeper', 'clip.mp4'), 'The quick brown fox jumps over the lazy dog.', 'testsrc=size=160x120:rate=10');
  run('espeak-ng', ['-w', join(folder, 'sub', 'voice.wav'), 'A voice without a picture.']);
  run('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-i', join(folder, 'sub', 'voice.wav'), join(folder, 'sub', 'voice.mp3')]);
  rmSync(join(folder, 'sub', 'voice.wav'));
  writeFileSync(join(folder, 'broken.mp4'), 'not a video at all');
  writeFileSync(join(folder, 'notes.txt'), 'not media');

  page = await ui.open('main');
  workspaceId = (await call('open_workspace', { localPath: folder })).id;
  // The page can read the model folder once it is set to one outside the program's own folders.
  await call('set_config_value', { key: 'settings.local_model_directory', value: models });
  await call('set_config_value', { key: 'settings.local_transcription', value: { language: 'en', recognizeEmotions: false, recognizeAudioEvents: false } });
  await page.close();
  await openMain();
});
after(async () => {
  if (hold) rmSync(hold, { force: true });
  await ui?.close();
});

test('the library lists the workspace', async () => {
  await row('sub').click();
  await row('voice.mp3').waitFor();
  const names = await tree().getByRole('treeitem').evaluateAll((items) => items.map((i) => i.getAttribute('aria-label')));
  assert.deepEqual(names, ['sub', 'deeper', 'voice.mp3', 'broken.mp4', 'talk.mp4']);
  await row('deeper').click();
  await row('clip.mp4').waitFor();
  assert.equal(await stateOf('talk.mp4'), 'not_indexed');
  await ui.screenshot(page, 'listed');
});

test('indexing offers off what cannot run, shows progress and ends with each file right', async () => {
  const placeBefore = await row('talk.mp4').boundingBox();
  // What the offer says when it first shows: the click is answered before the look for the
  // analyses' files (several round trips) has answered, and what it finds fills the offer in after.
  // The user switches face analysis off while it looks: the end of the look leaves that as it is.
  const firstShown = page.evaluate(() => new Promise((resolve) => {
    const watch = new MutationObserver(() => {
      const dialog = document.querySelector('[role="dialog"], dialog[open]');
      if (!dialog) return;
      watch.disconnect();
      [...dialog.querySelectorAll('label')].find((l) => l.textContent.startsWith('Face analysis'))?.querySelector('input')?.click();
      resolve(dialog.textContent);
    });
    watch.observe(document.body, { subtree: true, childList: true, attributes: true });
  }));
  await page.getByRole('button', { name: 'Index workspace' }).click();
  const offer = page.getByRole('dialog', { name: 'Before the first index' });
  await offer.waitFor();
  const first = await firstShown;
  assert.match(first, /Looking for the files the analyses need…/);
  assert.doesNotMatch(first, /LFM2\.5-VL-3B-Q4_K_M\.gguf/);
  await offer.getByText(/LFM2\.5-VL-3B-Q4_K_M\.gguf/).first().waitFor();
  assert.equal(await offer.getByRole('status').count(), 0, 'the look ended');
  // Neither the vision-language model nor the emotion model is in the model folder.
  assert.equal(await offer.getByRole('checkbox', { name: /Video understanding/ }).isChecked(), false);
  assert.equal(await offer.getByRole('checkbox', { name: /Speech emotions/ }).isChecked(), false);
  assert.equal(await offer.getByRole('checkbox', { name: /^Face analysis/ }).isChecked(), false, 'face analysis as the user left it');
  await ui.screenshot(page, 'first-run-offer');
  await offer.getByRole('button', { name: 'Save and index' }).click();
  // The offer closes once the switches are stored.
  await offer.waitFor({ state: 'detached' });

  const stored = await call('get_config_value', { key: 'settings.indexing' });
  assert.equal(stored.autoVideoUnderstanding, false);
  assert.equal(stored.autoRecognizeSpeakerEmotions, false);
  assert.equal(stored.faceAnalysis, false);

  const progress = page.getByRole('region', { name: 'Indexing' });
  await progress.getByRole('progressbar').waitFor();
  // The run's progress comes and goes without moving the rows under the pointer.
  assert.equal((await row('talk.mp4').boundingBox()).y, placeBefore.y);
  await ui.screenshot(page, 'indexing-progress');
  await until('the run to end', async () => (await stateOf('talk.mp4')) === 'indexed' && (await stateOf('clip.mp4')) === 'indexed');
  assert.equal(await stateOf('broken.mp4'), 'failed');
  // Indexing the workspace takes videos only; the audio file is indexed by name. With speech
  // emotions switched back on, nothing tells beforehand that the file will fail: the failure names
  // the missing model, and the offer comes with it.
  assert.equal(await stateOf('voice.mp3'), 'not_indexed');
  await call('set_config_value', { key: 'settings.indexing', value: { ...stored, autoRecognizeSpeakerEmotions: true } });
  // The offer is drawn over the window even while the media panel that opens it is folded away (a
  // narrow window showing the inspector); here the file is indexed by a command of the page.
  const size = page.viewportSize();
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.getByRole('group', { name: 'Side columns' }).getByRole('button', { name: 'Inspector' }).click();
  await page.getByRole('complementary', { name: 'Media' }).waitFor({ state: 'hidden' });
  const failed = ui.invoke(page, 'create_workspace_file_index', { workspaceId, relativePath: 'sub/voice.mp3' });
  const again = page.getByRole('dialog', { name: 'An analysis cannot run here' });
  try {
    await again.getByText(/wav2vec2-base-superb-er_q4\.onnx/).first().waitFor();
    assert.equal(await again.getByRole('checkbox', { name: /Speech emotions/ }).isChecked(), false);
    const save = again.getByRole('button', { name: 'Save and index again' });
    assert.ok(await inSight(page, save), 'the offer is drawn in the window');
    await ui.screenshot(page, 'offer-after-failure');
    await save.click();
    await again.waitFor({ state: 'detached' });
    assert.equal((await failed).ok, false);
  } finally {
    await page.setViewportSize(size);
  }
  await row('voice.mp3').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Index this file' }).click();
  await until('the audio file to be indexed', async () => (await stateOf('voice.mp3')) === 'indexed');
  assert.equal((await call('get_config_value', { key: 'settings.indexing' })).autoRecognizeSpeakerEmotions, false);

  // The bad file's failure, exactly as the back end states it.
  const direct = await ui.invoke(page, 'create_workspace_file_index', { workspaceId, relativePath: 'broken.mp4' });
  assert.equal(direct.ok, false);
  await row('broken.mp4').click();
  const details = page.getByRole('region', { name: 'File details' });
  await details.getByText(direct.value, { exact: true }).waitFor();
  await ui.screenshot(page, 'indexed');
  assert.deepEqual((await call('list_indexed_workspace_media_paths', { workspaceId })).sort(), ['sub/deeper/clip.mp4', 'sub/voice.mp3', 'talk.mp4']);
});

test('a transcribed file keeps its transcript when it is renamed and moved', async () => {
  const segments = (await call('transcribe_media_file', { workspaceId, mediaFilePath: join(realpathSync(folder), 'talk.mp4') })).segments.length;
  assert.ok(segments > 0);
  const details = page.getByRole('region', { name: 'File details' });

  await row('talk.mp4').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Rename…' }).click();
  await page.getByRole('textbox', { name: 'New name' }).fill('interview.mp4');
  await page.getByRole('button', { name: 'Rename', exact: true }).click();
  await watcherPassEnded('interview.mp4', 1);
  await row('interview.mp4').click();
  await details.getByText(`Stored, ${segments} segment${segments === 1 ? '' : 's'}`).waitFor();

  // Dragged onto a folder.
  await row('interview.mp4').dragTo(row('sub'));
  await until('the moved file to be listed under sub', async () => (await row('interview.mp4').getAttribute('aria-level')) === '2');
  await watcherPassEnded('sub/interview.mp4', 1);
  await row('interview.mp4').click();
  await details.getByText(`Stored, ${segments} segment${segments === 1 ? '' : 's'}`).waitFor();
  const moved = await call('get_media_transcript', { workspaceId, mediaFilePath: join(realpathSync(folder), 'sub', 'interview.mp4') });
  assert.equal(moved.segments.length, segments);

  // And back to the top level through the menu.
  await row('interview.mp4').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Move to…' }).click();
  await page.getByRole('combobox', { name: 'Into the folder' }).selectOption('');
  await page.getByRole('button', { name: 'Move', exact: true }).click();
  await until('the file back at the top level', async () => (await row('interview.mp4').getAttribute('aria-level')) === '1');
  await watcherPassEnded('interview.mp4', 2);
  await row('interview.mp4').click();
  await details.getByText(`Stored, ${segments} segment${segments === 1 ? '' : 's'}`).waitFor();
  // The row shows what the watcher's pass stored.
  const asset = await call('get_workspace_media_index_asset', { workspaceId, relativePath: 'interview.mp4' });
  const expected = asset.metadata.index_status === 'lightweight_completed' ? 'lightweight' : 'indexed';
  let shown;
  await until(`interview.mp4 ${expected}`, async () => (shown = await stateOf('interview.mp4')) === expected).catch((e) => {
    throw new Error(`${e.message}; the row shows ${shown}`);
  });
  await ui.screenshot(page, 'renamed-and-moved');
});

test('deleting asks first, names what goes, and then removes it', async () => {
  await row('broken.mp4').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Delete…' }).click();
  const ask = page.getByRole('dialog', { name: 'Delete “broken.mp4”?' });
  await ask.getByText('The file broken.mp4 is deleted from the disk.').waitFor();
  await ask.getByText('Deleting is permanent: nothing goes to a recycle bin.').waitFor();
  await ui.screenshot(page, 'delete-asks');
  await ask.getByRole('button', { name: 'Cancel' }).click();
  assert.ok(existsSync(join(folder, 'broken.mp4')), 'cancelling keeps the file');

  await row('broken.mp4').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Delete…' }).click();
  await page.getByRole('button', { name: 'Delete permanently' }).click();
  await row('broken.mp4').waitFor({ state: 'detached' });
  assert.equal(existsSync(join(folder, 'broken.mp4')), false);
});

const panelRows = async () =>
  page.getByRole('table', { name: 'Tasks' }).getByRole('row').evaluateAll((rows) =>
    rows.map((r) => [r.getAttribute('data-task-id'), r.querySelector('[data-status]').getAttribute('data-status')]));
const listed = async () => (await call('list_task_executions', {})).map((t) => [t.id, t.status]);
const taskRow = (id) => page.locator(`[role="row"][data-task-id="${id}"]`);
async function waitStatus(id, status) {
  await until(`task ${id} ${status}`, async () => (await taskRow(id).locator('[data-status]').getAttribute('data-status')) === status);
  await until('the panel to match the list', async () => JSON.stringify(await panelRows()) === JSON.stringify(await listed()));
}

let taskId;
test('a task is paused, resumed and aborted from the panel, which matches the list', async () => {
  writeFileSync(hold, 'held');
  taskId = await call('enqueue_local_transcription_task', {
    workspaceId, mediaFilePath: join(realpathSync(folder), 'interview.mp4'), replaceExisting: false, runPostTranscriptionAudioAnalysis: false });
  await page.getByRole('button', { name: 'Show tasks' }).click();
  await waitStatus(taskId, 'running');
  await ui.screenshot(page, 'task-running');
  await taskRow(taskId).getByRole('button', { name: 'Pause' }).click();
  await waitStatus(taskId, 'paused');
  await ui.screenshot(page, 'task-paused');
  await taskRow(taskId).getByRole('button', { name: 'Resume' }).click();
  await waitStatus(taskId, 'running');
  await taskRow(taskId).getByRole('button', { name: 'Abort' }).click();
  await page.getByRole('dialog', { name: 'Abort this task?' }).getByRole('button', { name: 'Abort' }).click();
  await waitStatus(taskId, 'aborted');
  await ui.screenshot(page, 'task-aborted');
});

test('after a restart the panel shows the same executions', async () => {
  const before = await listed();
  await page.close();
  await ui.app.kill();
  await ui.app.launch();
  await openMain();
  await page.getByRole('button', { name: 'Show tasks' }).click();
  await until('the panel to list the executions', async () => (await panelRows()).length === before.length);
  assert.deepEqual(await panelRows(), await listed());
  assert.deepEqual((await panelRows()).map(([id]) => id), before.map(([id]) => id));
  await ui.screenshot(page, 'after-restart');
});

// The workspaces of one window, switched as the selector switches them: the folder opened, then the
// choice announced to the main window.
async function showWorkspace(localPath, name) {
  const opened = await call('open_workspace', { localPath });
  await call('complete_workspace_selection', { workspaceId: opened.id, openFirstMedia: false });
  await page.getByRole('heading', { name: 'Workspace', exact: true }).getByText(name, { exact: true }).waitFor();
  return opened.id;
}
const shownView = () => page.getByRole('navigation').locator('[aria-current="page"]').textContent();
const problems = () => page.getByRole('region', { name: 'Problems' }).getByRole('alert');
const taskLine = () => page.getByRole('contentinfo', { name: 'Tasks' });
const taskLineSays = (text, what) => ui.until(page, () => taskLine().getByRole('button').first().evaluate((b) => b.parentElement.textContent), (said) => said.includes(text), what, 30000);

test('a workspace comes back as it was left, and another shows only its own failures and tasks', async () => {
  // C: a transcription held running, its workspace left on the library. The folder watcher indexes a
  // new workspace's files too: the counts are read once only the held transcription is unfinished.
  const other = join(ui.home, 'Other');
  mkdirSync(other, { recursive: true });
  speechVideo(join(other, 'other.mp4'), 'Another workspace speaks here.', 'testsrc=size=160x120:rate=10');
  const otherId = (await call('open_workspace', { localPath: other })).id;
  await call('create_workspace_file_index', { workspaceId: otherId, relativePath: 'other.mp4' });
  writeFileSync(hold, 'held');
  const held = await call('enqueue_local_transcription_task', {
    workspaceId: otherId, mediaFilePath: join(realpathSync(other), 'other.mp4'), replaceExisting: false, runPostTranscriptionAudioAnalysis: false });
  const onlyHeldRuns = () =>
    until('only C\'s transcription unfinished', async () => {
      const unfinished = (await call('list_task_executions', {})).filter((t) => ['pending', 'running'].includes(t.status));
      return unfinished.length === 1 && unfinished[0].id === held && unfinished[0].status === 'running';
    });
  await onlyHeldRuns();
  await showWorkspace(other, 'Other');
  await onlyHeldRuns();
  await taskLineSays('1 running, 0 waiting', 'C counting its transcription');
  assert.equal(await shownView(), 'Library');

  // A: filtered, on Export, with a refusal in its Problems strip.
  await showWorkspace(folder, 'Footage');
  assert.equal(await shownView(), 'Library', 'a workspace shown again opens on its own view');
  const listedNames = () => tree().getByRole('treeitem').evaluateAll((items) => items.map((i) => i.getAttribute('aria-label')));
  const unfiltered = await listedNames();
  await page.getByRole('searchbox', { name: 'Search media' }).fill('interview');
  const filtered = await until('the filter applied', async () => {
    const names = await listedNames();
    return names.includes('interview.mp4') && names.length < unfiltered.length && names;
  });
  await page.getByRole('navigation').getByRole('button', { name: 'Export', exact: true }).click();
  const timeline = page.getByRole('region', { name: 'Export a timeline' });
  await timeline.getByRole('combobox', { name: 'Timeline format' }).selectOption('drt');
  await timeline.getByRole('textbox', { name: 'Output file' }).fill(join(scratchFolder('tamrix-ui-drt-'), 'cut.drt'));
  await timeline.getByRole('button', { name: 'Export timeline' }).click();
  await problems().first().waitFor();
  const refusal = await problems().allTextContents();
  // C's work is said as another workspace's, never counted as A's.
  await taskLineSays('No tasks running', 'A counting none of C\'s tasks');
  await taskLineSays('1 running or waiting in another workspace', 'A saying C\'s work as another workspace\'s');

  // B, shown the first time: the window's view, no strip, none of A's or C's tasks counted.
  const fresh = join(ui.home, 'Fresh');
  mkdirSync(fresh, { recursive: true });
  await showWorkspace(fresh, 'Fresh');
  await onlyHeldRuns();
  assert.equal(await shownView(), 'Export');
  assert.deepEqual(await problems().allTextContents(), []);
  await taskLineSays('No tasks running', 'B counting none of C\'s tasks');
  // Every row of the panel names its workspace.
  await taskLine().getByRole('button', { name: 'Show tasks' }).click();
  const heldRow = page.getByRole('table', { name: 'Tasks' }).getByRole('row').filter({ hasText: 'other.mp4' });
  await heldRow.getByText('Other', { exact: true }).waitFor();
  await ui.screenshot(page, 'workspace-fresh');

  // Back on A: its view, its filter, its refusal.
  await showWorkspace(folder, 'Footage');
  assert.equal(await shownView(), 'Export');
  assert.deepEqual(await problems().allTextContents(), refusal);
  assert.equal(await page.getByRole('searchbox', { name: 'Search media' }).inputValue(), 'interview');
  await until('the filter applied again', async () => JSON.stringify(await listedNames()) === JSON.stringify(filtered));
  await ui.screenshot(page, 'workspace-back');
  // C again: on its library, without A's refusal, counting its own transcription.
  await showWorkspace(other, 'Other');
  assert.equal(await shownView(), 'Library');
  assert.deepEqual(await problems().allTextContents(), []);
  await taskLineSays('1 running, 0 waiting', 'C counting its transcription again');
  rmSync(hold, { force: true });
});
