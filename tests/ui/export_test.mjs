// Export through the export view, on the real program (tamrix_flow_app, whose speech worker says
// known words): a spoken video is indexed and transcribed, the editor's marks are stored as region
// times, and the user exports the edit (ffprobe: its duration is the kept total), each timeline
// format (each parsed; DRT shows the back end's own text, Resolve being absent here), a frame and the
// shots (a file per shot); and installs and removes the DaVinci Resolve plug-in in the sandbox's stand-in folder from a
// loopback release service, seeing the status change.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { Client, EXE, loadWs, NPM_DIR, run, scratchFolder, startInterface } from '../testing/app_harness.mjs';
import { startReleaseServer } from '../testing/davinci_release_server.mjs';
import { flowEnv, makeTranscribedTalk, probeSeconds } from './transcribed_talk.mjs';

// The editor's marks on the transcript, as it stores them: two deleted parts, one highlight.
const DELETED = [[1000, 2000], [3000, 3500]];
const HIGHLIGHTED = [[500, 1500]];

let ui;
let release;
let page;
let talk;
let sourceSeconds;

const nav = (name) => page.getByRole('navigation').getByRole('button', { name, exact: true }).click();

before(async () => {
  release = await startReleaseServer('1.2.3');
  ui = await startInterface({ name: 'export', env: { ...flowEnv(EXE).env, ...release.env } });
  page = await ui.open('main');
  talk = await makeTranscribedTalk(ui, (c, a) => ui.invoke(page, c, a));
  const { workspace } = talk;
  sourceSeconds = probeSeconds(talk.mediaFilePath);
  const regions = [
    ...DELETED.map(([startMs, endMs], i) => ({ regionType: 'deleted', regionId: `d${i}`, startMs, endMs })),
    ...HIGHLIGHTED.map(([startMs, endMs], i) => ({ regionType: 'highlighted', regionId: `h${i}`, startMs, endMs })),
  ];
  const stored = await ui.invoke(page, 'update_transcript_timeline_region_times',
    { workspaceId: workspace.id, mediaFilePath: talk.mediaFilePath, regions });
  assert.equal(stored.ok, true, JSON.stringify(stored.value));
  await page.reload();
  await nav('Export');
  await page.getByRole('combobox', { name: 'Media file' }).waitFor();
});
after(async () => {
  await ui?.close();
  release?.close();
});

const panel = (name) => page.getByRole('region', { name });
const written = (region) => region.getByRole('list', { name: 'Written files' }).getByRole('listitem');
const outFolder = () => scratchFolder('tamrix-ui-out-');

test('the edit is exported without its deleted parts', async () => {
  const media = panel('Export media');
  const output = join(outFolder(), 'cut.mp4');
  await media.getByRole('radio', { name: 'The edit (without the deleted parts)' }).check();
  await media.getByRole('combobox', { name: 'Format' }).selectOption('mp4');
  await media.getByRole('textbox', { name: 'Output file' }).fill(output);
  await media.getByRole('button', { name: 'Export', exact: true }).click();
  await written(media).getByText(output, { exact: true }).waitFor({ timeout: 120000 });
  await ui.screenshot(page, 'media-exported');
  const kept = sourceSeconds - DELETED.reduce((sum, [s, e]) => sum + (e - s) / 1000, 0);
  assert.ok(Math.abs(probeSeconds(output) - kept) < 0.15, `duration ${probeSeconds(output)} s, kept ${kept} s`);
});

test('only the highlights, as a background task, into an audio file', async () => {
  const media = panel('Export media');
  const output = join(outFolder(), 'highlights.wav');
  await media.getByRole('radio', { name: 'Only the highlights' }).check();
  await media.getByRole('combobox', { name: 'Format' }).selectOption('wav');
  await media.getByRole('textbox', { name: 'Output file' }).fill(output);
  await media.getByRole('button', { name: 'Export in the background' }).click();
  await ui.screenshot(page, 'background');
  await media.getByText('Completed').waitFor({ timeout: 120000 });
  await written(media).getByText(output, { exact: true }).waitFor();
  const [[s, e]] = HIGHLIGHTED;
  assert.ok(Math.abs(probeSeconds(output) - (e - s) / 1000) < 0.1, `duration ${probeSeconds(output)} s`);
});

// Each format's clips, counted from the parsed document.
const CLIPS = {
  // Clips per track (the edit's video and audio tracks each hold them all).
  otio: (path) => {
    const counts = [];
    const walk = (node) => {
      if (Array.isArray(node)) node.forEach(walk);
      else if (node && typeof node === 'object') {
        if (String(node.OTIO_SCHEMA ?? '').startsWith('Track.')) {
          counts.push(node.children.filter((c) => String(c.OTIO_SCHEMA ?? '').startsWith('Clip.')).length);
        }
        Object.values(node).forEach(walk);
      }
    };
    walk(JSON.parse(readFileSync(path, 'utf8')));
    assert.ok(counts.length > 0 && counts.every((n) => n === counts[0]), `clips per track: ${counts}`);
    return counts[0];
  },
  fcpxml: (path) => Number(run('python3', ['-c', 'import sys,xml.etree.ElementTree as E;print(len(E.parse(sys.argv[1]).getroot().findall(".//asset-clip")))', path])),
  xml: (path) => Number(run('python3', ['-c', 'import sys,xml.etree.ElementTree as E;print(len(E.parse(sys.argv[1]).getroot().findall(".//video//clipitem")))', path])),
  jianying: (path) => Number(run('python3', ['-c', 'import sys,json,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nn=[x for x in z.namelist() if x.endswith("draft_content.json")][0]\nd=json.loads(z.read(n))\nprint(max(len(t["segments"]) for t in d["tracks"] if t["type"]=="video"))', path])),
};

test('each timeline format is written and parses, with one clip per kept range', async () => {
  const timeline = panel('Export a timeline');
  const folder = outFolder();
  await timeline.getByRole('radio', { name: 'The edit (without the deleted parts)' }).check();
  await timeline.getByRole('textbox', { name: 'Timeline name' }).fill('Cut');
  for (const [format, count] of Object.entries(CLIPS)) {
    const output = join(folder, `cut-${format}.${format === 'jianying' ? 'zip' : format}`);
    await timeline.getByRole('combobox', { name: 'Timeline format' }).selectOption(format);
    await timeline.getByRole('textbox', { name: 'Output file' }).fill(output);
    await timeline.getByRole('button', { name: 'Export timeline' }).click();
    await written(timeline).getByText(output, { exact: true }).waitFor();
    assert.equal(count(output), 3, `${format}: 0–1 s, 2–3 s and 3.5 s to the end`);
  }
  // DRT needs DaVinci Resolve's script host, which is not here: the back end's text is shown.
  const refused = await ui.invoke(page, 'export_timeline', { request: { mediaFilePath: talk.mediaFilePath, outputFilePath: join(folder, 'x.drt'),
    timelineName: 'Cut', mode: 'delete', segments: [], format: 'drt' } });
  assert.equal(refused.ok, false);
  await timeline.getByRole('combobox', { name: 'Timeline format' }).selectOption('drt');
  await timeline.getByRole('textbox', { name: 'Output file' }).fill(join(folder, 'cut.drt'));
  await timeline.getByRole('button', { name: 'Export timeline' }).click();
  const alert = page.getByRole('alert').filter({ hasText: refused.value });
  await alert.waitFor();
  await ui.screenshot(page, 'drt-refused');
  await alert.getByRole('button', { name: 'Dismiss' }).click();
  assert.equal(existsSync(join(folder, 'cut.drt')), false);
});

test('a frame and the shots', async () => {
  const folder = outFolder();
  const frame = panel('Export a frame');
  await frame.getByRole('spinbutton', { name: 'Time (seconds)' }).fill('2.5');
  await frame.getByRole('textbox', { name: 'Output folder' }).fill(folder);
  await frame.getByRole('button', { name: 'Export frame' }).click();
  const png = join(folder, 'talk_00-00-02-500.png');
  await written(frame).getByText(png, { exact: true }).waitFor();
  assert.match(run('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', png]).trim(), /png/);

  const shots = panel('Export shots');
  await shots.getByRole('textbox', { name: 'Output folder' }).fill(folder);
  await shots.getByRole('textbox', { name: 'File name' }).fill('shot');
  await shots.getByRole('button', { name: 'Export shots' }).click();
  await written(shots).first().waitFor({ timeout: 120000 });
  const found = await ui.invoke(page, 'list_workspace_video_shots', { workspaceId: talk.workspace.id, relativePath: talk.relativePath });
  assert.ok(found.value.length > 0);
  await written(shots).nth(found.value.length - 1).waitFor();
  const files = readdirSync(folder).filter((f) => f.startsWith('shot'));
  assert.equal(files.length, found.value.length, `a file per shot found by indexing: ${files}`);
});

const tasksOf = (type) => ui.tasksOf(page, type);

test('shots exported in the background into a folder that cannot be made end in the panel with the stored reason', async () => {
  const shots = panel('Export shots');
  // A file stands where the folder should be made.
  const blocked = join(outFolder(), 'taken');
  writeFileSync(blocked, 'a file, not a folder');
  const known = new Set((await tasksOf('clip_multiple_export')).map((r) => r.id));
  await shots.getByRole('textbox', { name: 'Output folder' }).fill(join(blocked, 'shots'));
  const start = shots.getByRole('button', { name: 'Export in the background' });
  await start.click();
  const row = await ui.until(page, async () => (await tasksOf('clip_multiple_export')).find((r) => !known.has(r.id) && r.status === 'failed'), Boolean,
    'the export failed', 120000);
  assert.ok(row.errorMessage, 'a stored reason');
  await ui.until(page, () => shots.getByRole('alert').allTextContents(), (texts) => texts.length === 1 && texts[0] === row.errorMessage, 'the stored reason in the panel');
  await ui.until(page, () => start.isEnabled(), (enabled) => enabled, 'Export in the background enabled again');
  await ui.screenshot(page, 'shots-background-failed');
});

test('a background export that fails while the user is in the editor is announced in the task bar and in Export when shown again', async () => {
  const bar = page.getByRole('contentinfo', { name: 'Tasks' });
  const failedCount = bar.getByRole('status').filter({ hasText: /failed$/ });
  // Failures of earlier tests are seen once the panel has shown their end.
  await page.getByRole('button', { name: 'Show tasks' }).click();
  await bar.getByText('No tasks running', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Hide tasks' }).click();
  assert.equal(await failedCount.count(), 0);
  const shots = panel('Export shots');
  const blocked = join(outFolder(), 'taken');
  writeFileSync(blocked, 'a file, not a folder');
  const known = new Set((await tasksOf('clip_multiple_export')).map((r) => r.id));
  await shots.getByRole('textbox', { name: 'Output folder' }).fill(join(blocked, 'shots'));
  await shots.getByRole('button', { name: 'Export in the background' }).click();
  await nav('Editor');
  try {
    const row = await ui.until(page, async () => (await tasksOf('clip_multiple_export')).find((r) => !known.has(r.id) && r.status === 'failed'), Boolean,
      'the export failed', 120000);
    await ui.until(page, () => failedCount.allTextContents(), (texts) => texts.length === 1 && texts[0] === '1 failed', 'the failure in the task bar');
    await ui.screenshot(page, 'background-failure-announced');
    await nav('Export');
    await ui.until(page, () => shots.getByRole('alert').allTextContents(), (texts) => texts.length === 1 && texts[0] === row.errorMessage, 'the stored reason in Export again');
    // Still announced until the panel shows it; then no longer.
    assert.deepEqual(await failedCount.allTextContents(), ['1 failed']);
    await page.getByRole('button', { name: 'Show tasks' }).click();
    await page.locator(`[role="row"][data-task-id="${row.id}"]`).getByRole('cell', { name: 'Failed', exact: true }).waitFor();
    await page.getByRole('button', { name: 'Hide tasks' }).click();
    assert.equal(await failedCount.count(), 0);
  } finally {
    await nav('Export');
  }
});

// The media panel's lines are those of the run started last in it, on every visit, until its row is
// deleted from the task panel: an export made at once after a failed background one shows its own
// progress and files alone, and a failure deleted from the panel no longer shows. The background run
// fails only when it runs: its Output file is a folder, which the queue's check of the folder lets
// through and the final move refuses.
test('the media panel shows the run started last, and a row deleted from the task panel takes its line', async () => {
  const media = panel('Export media');
  const alerts = () => media.getByRole('alert').allTextContents();
  const blocked = join(outFolder(), 'a-folder.mp4');
  mkdirSync(blocked, { recursive: true });
  const failInBackground = async () => {
    const known = new Set((await tasksOf('transcript_selection_export')).map((r) => r.id));
    await media.getByRole('radio', { name: 'The whole file' }).check();
    // The file keeps the choices of the cases before (a WAV of its highlights).
    await media.getByRole('combobox', { name: 'Format' }).selectOption('mp4');
    await media.getByRole('textbox', { name: 'Output file' }).fill(blocked);
    await media.getByRole('button', { name: 'Export in the background' }).click();
    const row = await ui.until(page, async () => (await tasksOf('transcript_selection_export')).find((r) => !known.has(r.id) && r.status === 'failed'),
      Boolean, 'the export onto a folder failed', 120000);
    assert.ok(row.errorMessage.startsWith(`Failed to finalize exported file ${blocked}: `), row.errorMessage);
    await ui.until(page, alerts, (texts) => texts.length === 1 && texts[0] === row.errorMessage, 'the stored reason in the panel');
    return row;
  };
  await nav('Export');
  await page.getByRole('combobox', { name: 'Media file' }).selectOption('talk.mp4');
  await failInBackground();
  const output = join(outFolder(), 'after-failure.mp4');
  await media.getByRole('textbox', { name: 'Output file' }).fill(output);
  await media.getByRole('button', { name: 'Export', exact: true }).click();
  await ui.until(page, alerts, (texts) => texts.length === 0, 'the failed background run gone as the export started');
  await written(media).getByText(output, { exact: true }).waitFor({ timeout: 120000 });
  assert.deepEqual(await alerts(), []);
  // The files of that run give way in turn to a background run started after it.
  const row = await failInBackground();
  assert.equal(await written(media).count(), 0, 'the files of the run before gone');
  // In Chinese the stored failure reads in Chinese, in the view and in the task panel.
  await nav('Settings');
  await page.getByRole('region', { name: 'Language' }).getByRole('radio', { name: '中文' }).click();
  try {
    await nav('导出');
    const chinese = { test: (text) => text.startsWith(`完成导出文件 ${blocked} 失败：`) };
    const inView = () => page.getByRole('region', { name: '导出媒体' }).getByRole('alert').allTextContents();
    await ui.until(page, inView, (texts) => texts.length === 1 && chinese.test(texts[0]), 'the stored reason in Chinese in the view');
    await page.getByRole('button', { name: '显示任务' }).click();
    const cells = () => page.locator(`[role="row"][data-task-id="${row.id}"]`).getByRole('cell').allTextContents();
    await ui.until(page, cells, (texts) => texts.some((text) => chinese.test(text)), 'the stored reason in Chinese in the task panel');
    await ui.screenshot(page, 'stored-failure-in-chinese');
    await page.getByRole('button', { name: '隐藏任务' }).click();
  } finally {
    await nav('设置');
    await page.getByRole('region', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
    await nav('Export');
  }
  await nav('Editor');
  await nav('Export');
  await ui.until(page, alerts, (texts) => texts.length === 1 && texts[0] === row.errorMessage, 'the last run again on the next visit');
  await page.getByRole('button', { name: 'Show tasks' }).click();
  try {
    await page.locator(`[role="row"][data-task-id="${row.id}"]`).getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog', { name: 'Delete this task from the list? A running task is stopped.' }).getByRole('button', { name: 'Delete' }).click();
    await ui.until(page, alerts, (texts) => texts.length === 0, 'the deleted row\'s line gone');
  } finally {
    await page.getByRole('button', { name: 'Hide tasks' }).click();
  }
  await nav('Editor');
  await nav('Export');
  await media.getByRole('button', { name: 'Export in the background' }).waitFor();
  assert.deepEqual(await alerts(), [], 'nor on the next visit');
  await media.getByRole('textbox', { name: 'Output file' }).fill('');
});

test('a running background export offers Abort and no Pause in the task panel, which aborts it', async () => {
  // Twenty minutes of video made 24 times larger: the export runs far longer than the test looks at it.
  const long = join(outFolder(), 'long.mp4');
  run('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=gray:s=160x120:r=5', '-t', '1200', '-c:v', 'libx264', '-preset', 'ultrafast',
    '-pix_fmt', 'yuv420p', long]);
  const taskId = await ui.call(page, 'enqueue_transcript_selection_export_task', { workspaceId: talk.workspace.id, request: {
    mediaFilePath: long, outputFilePath: join(outFolder(), 'big.mp4'), mode: 'highlight', segments: [{ start: '0', end: '1200' }],
    resolution: '3840x2160', bitrate: null, format: 'mp4' } });
  await page.getByRole('button', { name: 'Show tasks' }).click();
  try {
    const listed = page.locator(`[role="row"][data-task-id="${taskId}"]`);
    await listed.getByRole('cell', { name: 'Running', exact: true }).waitFor({ timeout: 120000 });
    await listed.getByRole('cell', { name: 'Selection export', exact: true }).waitFor();
    assert.deepEqual(await listed.getByRole('button').allTextContents(), ['Abort', 'Delete']);
    await ui.screenshot(page, 'export-running-in-panel');
    await listed.getByRole('button', { name: 'Abort' }).click();
    await page.getByRole('dialog', { name: 'Abort this task?' }).getByRole('button', { name: 'Abort' }).click();
    await listed.getByRole('cell', { name: 'Aborted', exact: true }).waitFor({ timeout: 120000 });
    assert.deepEqual(await page.getByRole('region', { name: 'Problems' }).getByRole('alert').allTextContents(), [], 'no refusal');
  } finally {
    await ui.call(page, 'abort_task_execution', { taskId }).catch(() => {});
    await page.getByRole('button', { name: 'Hide tasks' }).click();
  }
});

test('the DaVinci Resolve plug-in is installed into the stand-in folder and removed again', async () => {
  const davinci = panel('DaVinci Resolve');
  const pluginFolder = release.pluginRoot;
  // The count takes its plural form: the file has one highlight.
  await davinci.getByText('1 highlighted part in this file.', { exact: true }).waitFor();
  await davinci.getByText('Not installed').waitFor();
  await davinci.getByText('No plug-in connected').waitFor();
  await davinci.getByRole('button', { name: 'Install plug-in' }).click();
  await davinci.getByText('Installed (1.2.3)').waitFor();
  assert.ok(readdirSync(pluginFolder).length > 0, 'the plug-in is in the stand-in folder');
  await ui.screenshot(page, 'davinci-installed');
  await davinci.getByRole('button', { name: 'Remove plug-in' }).click();
  await davinci.getByText('Not installed').waitFor();
  assert.deepEqual(existsSync(pluginFolder) ? readdirSync(pluginFolder) : [], []);
  assert.deepEqual(ui.consoleErrors, []);
});

// The whole file and an output left empty, queued: the same stretch and the same name beside the
// source as an export now gives.
test('the whole file and an unnamed output, as background tasks', async () => {
  const media = panel('Export media');
  const footage = join(ui.home, 'Footage');
  const cases = [
    ['The whole file', join(outFolder(), 'whole.wav'), { mode: 'delete', segments: [] }],
    ['The edit (without the deleted parts)', '', { mode: 'delete', segments: DELETED.map(([s, e]) => ({ start: String(s / 1000), end: String(e / 1000) })) }],
  ];
  for (const [scope, output, kept] of cases) {
    const before = new Set(readdirSync(footage));
    await media.getByRole('radio', { name: scope }).check();
    await media.getByRole('combobox', { name: 'Format' }).selectOption('wav');
    await media.getByRole('textbox', { name: 'Output file' }).fill(output);
    await media.getByRole('button', { name: 'Export in the background' }).click();
    // An output left empty is named beside the source, as an export now names it.
    const made = () => readdirSync(footage).find((f) => !before.has(f) && /^talk-export-\d+(-\d+)?\.wav$/.test(f));
    const path = output || join(footage, await ui.until(page, async () => made(), Boolean, 'the export beside the source', 120000));
    await written(media).getByText(path, { exact: true }).waitFor({ timeout: 120000 });
    // The same stretch as an export now of the same scope gives.
    const reference = join(outFolder(), 'reference.wav');
    await ui.call(page, 'export_media', { request: { mediaFilePath: talk.mediaFilePath, outputFilePath: reference, ...kept, resolution: null, bitrate: null, format: 'wav' } });
    assert.ok(Math.abs(probeSeconds(path) - probeSeconds(reference)) < 0.05, `${scope}: ${probeSeconds(path)} s, now ${probeSeconds(reference)} s`);
  }
  assert.deepEqual(ui.consoleErrors, []);
});

test('a timeline left without an output is written beside the source, and an earlier one replaced only when the user says so', async () => {
  const timeline = panel('Export a timeline');
  const output = join(ui.home, 'Footage', 'talk.fcpxml');
  await timeline.getByRole('combobox', { name: 'Timeline format' }).selectOption('fcpxml');
  await timeline.getByRole('textbox', { name: 'Output file' }).fill('');
  await timeline.getByText('Leave empty to write talk.fcpxml beside the source.', { exact: true }).waitFor();
  await timeline.getByRole('button', { name: 'Export timeline' }).click();
  await written(timeline).getByText(output, { exact: true }).waitFor();
  const first = statSync(output).mtimeMs;

  const ask = page.getByRole('alertdialog', { name: 'Replace talk.fcpxml?' });
  await timeline.getByRole('button', { name: 'Export timeline' }).click();
  await ask.getByText(output, { exact: false }).waitFor();
  await ui.screenshot(page, 'timeline-replace');
  await ask.getByRole('button', { name: 'Keep it' }).click();
  await ask.waitFor({ state: 'detached' });
  assert.equal(statSync(output).mtimeMs, first, 'kept as it was');

  await timeline.getByRole('button', { name: 'Export timeline' }).click();
  await ask.getByRole('button', { name: 'Replace' }).click();
  await ui.until(page, async () => statSync(output).mtimeMs, (m) => m > first, 'the timeline written again');
});

// The window's file dialogs open where the field points, and with the field empty where an empty
// field writes: beside the source. Here no dialog can open; what the page asks the shell for is read
// from its connection.
test('Choose… opens the dialogs beside the source while the output is left empty', async () => {
  const asked = [];
  const watch = (socket) => socket.on('framesent', ({ payload }) => {
    const message = JSON.parse(String(payload));
    if (message.kind === 'invoke' && message.cmd.startsWith('plugin:dialog|')) asked.push([message.cmd, message.args.options]);
  });
  page.on('websocket', watch);
  try {
    await page.reload();
    await nav('Export');
    await page.getByRole('combobox', { name: 'Media file' }).waitFor();
    const folder = dirname(talk.mediaFilePath);
    const choose = async (region) => {
      const before = asked.length;
      await panel(region).getByRole('button', { name: 'Choose…' }).click();
      await ui.until(page, () => asked.length, (n) => n === before + 1, `the dialog ${region} asks for`);
      return asked.at(-1);
    };
    const timeline = panel('Export a timeline');
    await timeline.getByRole('combobox', { name: 'Timeline format' }).selectOption('otio');
    assert.deepEqual(await choose('Export media'), ['plugin:dialog|save', { title: 'Output file', defaultPath: folder }]);
    assert.deepEqual(await choose('Export a timeline'), ['plugin:dialog|save', { title: 'Output file', defaultPath: join(folder, 'talk.otio') }]);
    const elsewhere = join(ui.home, 'Elsewhere', 'cut.mp4');
    await panel('Export media').getByRole('textbox', { name: 'Output file' }).fill(elsewhere);
    assert.deepEqual(await choose('Export media'), ['plugin:dialog|save', { title: 'Output file', defaultPath: elsewhere }]);
    assert.deepEqual(await choose('Export a frame'), ['plugin:dialog|open', { title: 'Output folder', directory: true, defaultPath: folder }]);
  } finally {
    page.off('websocket', watch);
  }
});

test('the export view follows the file the editor opens', async () => {
  ui.makeMediaFolder('Footage', 1);
  await ui.call(page, 'create_workspace_file_index', { workspaceId: talk.workspace.id, relativePath: 'clip-0001.mp4' });
  await page.reload();
  const tree = page.getByRole('tree', { name: 'Media files' });
  const fileInExport = () => page.getByRole('combobox', { name: 'Media file' });
  // talk.mp4 goes to the export view from the editor's own Export…; then the library opens the clip.
  await tree.getByRole('treeitem', { name: 'talk.mp4', exact: true }).dblclick();
  await page.getByRole('button', { name: 'Export…' }).click();
  await ui.until(page, () => fileInExport().inputValue(), (v) => v === 'talk.mp4', 'the export view on talk.mp4');
  await tree.getByRole('treeitem', { name: 'clip-0001.mp4', exact: true }).dblclick();
  await nav('Export');
  await ui.until(page, () => fileInExport().inputValue(), (v) => v === 'clip-0001.mp4', 'the export view on the clip the editor opened');
  await ui.screenshot(page, 'follows-editor');
  assert.deepEqual(ui.consoleErrors, []);
});

test('the export view gives each file back its choices after other views were shown', async () => {
  const media = panel('Export media');
  const fileInExport = page.getByRole('combobox', { name: 'Media file' });
  const whole = media.getByRole('radio', { name: 'The whole file' });
  const output = media.getByRole('textbox', { name: 'Output file' });
  const typed = join(outFolder(), 'kept.mp4');
  // The editor has the clip open; the user picks the talk here and makes the choices.
  await fileInExport.selectOption('talk.mp4');
  await whole.check();
  await output.fill(typed);
  try {
    await nav('Library');
    await nav('Editor');
    await nav('Export');
    await ui.until(page, () => fileInExport.inputValue(), (v) => v !== '', 'the files listed');
    assert.equal(await fileInExport.inputValue(), 'talk.mp4');
    assert.equal(await whole.isChecked(), true);
    assert.equal(await output.inputValue(), typed);
    // Each file has its own: the clip's are as a file starts.
    await fileInExport.selectOption('clip-0001.mp4');
    await media.getByRole('radio', { name: 'The edit (without the deleted parts)' }).waitFor();
    assert.equal(await media.getByRole('radio', { name: 'The edit (without the deleted parts)' }).isChecked(), true);
    assert.equal(await output.inputValue(), '');
    await fileInExport.selectOption('talk.mp4');
    await ui.until(page, () => output.inputValue(), (v) => v === typed, 'the talk\'s output again');
    assert.equal(await whole.isChecked(), true);
  } finally {
    await fileInExport.selectOption('talk.mp4');
    await media.getByRole('radio', { name: 'The edit (without the deleted parts)' }).check();
    await output.fill('');
    await fileInExport.selectOption('clip-0001.mp4');
  }
});

// The clip has no transcript: nothing deleted, nothing highlighted. With the Output file left empty,
// each choice ends the same way by either button: the whole file written beside the source under a
// new name, or the same refusal in the same words.
test('on an untranscribed file, Export and Export in the background take each choice with the same outcome', async () => {
  const media = panel('Export media');
  const problems = page.getByRole('region', { name: 'Problems' });
  const footage = join(ui.home, 'Footage');
  const clip = join(footage, 'clip-0001.mp4');
  await ui.until(page, () => page.getByRole('combobox', { name: 'Media file' }).inputValue(), (v) => v === 'clip-0001.mp4', 'the export view on the clip');
  assert.deepEqual(await problems.getByRole('alert').allTextContents(), []);
  const outcome = async (scope, button) => {
    const before = new Set(readdirSync(footage));
    await media.getByRole('radio', { name: scope }).check();
    await media.getByRole('combobox', { name: 'Format' }).selectOption('mp4');
    await media.getByRole('textbox', { name: 'Output file' }).fill('');
    await media.getByRole('button', { name: button, exact: true }).click();
    const made = () => readdirSync(footage).find((f) => !before.has(f) && /^clip-0001-export-\d+(-\d+)?\.mp4$/.test(f));
    const [file, refusals] = await ui.until(page, async () => [made(), await problems.getByRole('alert').allTextContents()],
      ([f, texts]) => f || texts.length > 0, `${scope}: ${button}`, 120000);
    if (!file) {
      await problems.getByRole('alert').getByRole('button', { name: 'Dismiss' }).click();
      return { refusals };
    }
    const path = join(footage, file);
    // The page lists it: an export now's files come first, the background task's last.
    const lists = media.getByRole('list', { name: 'Written files' });
    await (button === 'Export' ? lists.first() : lists.last()).getByText(path, { exact: true }).waitFor({ timeout: 120000 });
    // Moved out of the workspace, which then holds only what the test put there.
    const moved = join(outFolder(), file);
    renameSync(path, moved);
    return { seconds: probeSeconds(moved) };
  };
  const whole = probeSeconds(clip);
  const cases = [
    ['The edit (without the deleted parts)', null],
    ['Only the highlights', 'Nothing is highlighted in this file: highlight a part of the transcript, or choose another part to export'],
    ['The whole file', null],
  ];
  for (const [scope, refusal] of cases) {
    const now = await outcome(scope, 'Export');
    const queued = await outcome(scope, 'Export in the background');
    if (refusal) {
      assert.deepEqual(now, { refusals: [`${refusal}Dismiss`] }, `${scope}: Export`);
      assert.deepEqual(queued, now, `${scope}: the same refusal in the background`);
    } else {
      assert.ok(Math.abs(now.seconds - whole) < 0.15, `${scope}: Export wrote ${now.seconds} s of ${whole} s`);
      assert.ok(Math.abs(queued.seconds - now.seconds) < 0.05, `${scope}: in the background ${JSON.stringify(queued)}, now ${now.seconds} s`);
    }
  }
  assert.deepEqual(ui.consoleErrors, []);
});

test('into a folder that takes no file, Export and Export in the background give the same refusal and queue nothing', async () => {
  const media = panel('Export media');
  const problems = page.getByRole('region', { name: 'Problems' });
  const exportTasks = async () => [...await tasksOf('transcript_selection_export'), ...await tasksOf('clip_composition')];
  const known = (await exportTasks()).map((r) => r.id);
  await media.getByRole('radio', { name: 'The whole file' }).check();
  await media.getByRole('combobox', { name: 'Format' }).selectOption('mp4');
  await media.getByRole('textbox', { name: 'Output file' }).fill('/proc/out.mp4');
  const refusals = [];
  for (const button of ['Export', 'Export in the background']) {
    await media.getByRole('button', { name: button, exact: true }).click();
    refusals.push(await ui.until(page, () => problems.getByRole('alert').allTextContents(), (texts) => texts.length > 0, `the refusal of ${button}`, 120000));
    await problems.getByRole('alert').getByRole('button', { name: 'Dismiss' }).click();
    await ui.until(page, () => problems.getByRole('alert').count(), (n) => n === 0, 'the refusal dismissed');
  }
  // /proc takes no file even from root, which the system tells in other words than anyone else.
  assert.match(refusals[0][0], /^Cannot export to \/proc\/out\.mp4: cannot write into \/proc: (the folder does not accept new files|Permission denied)Dismiss$/);
  assert.deepEqual(refusals[1], refusals[0], 'the same refusal in the background');
  assert.deepEqual((await exportTasks()).map((r) => r.id), known, 'no task is stored');
  await media.getByRole('textbox', { name: 'Output file' }).fill('');
});

// The buttons drawn on the page that something else covers: each is brought into sight within its
// scrolled parts, and the element at its centre must be the button (or inside it).
const coveredButtons = () =>
  page.evaluate(() => {
    const box = (e) => {
      const b = e.getBoundingClientRect();
      return `${Math.round(b.left)},${Math.round(b.top)} ${Math.round(b.width)}x${Math.round(b.height)}`;
    };
    const covered = [];
    for (const button of document.querySelectorAll('button')) {
      // Not drawn: hidden, or inside a closed disclosure.
      if (!button.checkVisibility({ visibilityProperty: true })) continue;
      button.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = button.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!button.contains(hit)) covered.push(`"${button.textContent || button.getAttribute('aria-label')}" at ${box(button)} under ${hit?.outerHTML.slice(0, 100)}`);
    }
    return covered;
  });

test('with a problem shown, every button of Export, the editor and the task panel stays uncovered, in both languages', async () => {
  const blocked = join(outFolder(), 'taken');
  writeFileSync(blocked, 'a file, not a folder');
  await nav('Export');
  const media = panel('Export media');
  await media.getByRole('textbox', { name: 'Output file' }).fill(join(blocked, 'cut.mp4'));
  await media.getByRole('button', { name: 'Export', exact: true }).click();
  await page.getByRole('region', { name: 'Problems' }).getByRole('alert').first().waitFor({ timeout: 120000 });
  // The Chinese pass in a window narrower and shorter than the screen.
  const size = page.viewportSize();
  for (const [language, views, showTasks, hideTasks, region] of [
    ['en', ['Export', 'Editor'], 'Show tasks', 'Hide tasks', 'Problems'],
    ['zh', ['导出', '编辑'], '显示任务', '隐藏任务', '问题'],
  ]) {
    if (language === 'zh') {
      await nav('Settings');
      await page.getByRole('region', { name: 'Language' }).getByRole('radio', { name: '中文' }).click();
      await page.setViewportSize({ width: 1000, height: 700 });
    }
    for (const view of views) {
      await nav(view);
      await page.getByRole('main', { name: view }).getByRole('button').first().waitFor();
      assert.deepEqual(await coveredButtons(), [], `${view}, the buttons covered`);
    }
    await page.getByRole('button', { name: showTasks }).click();
    await ui.screenshot(page, `problem-shown-${language}`);
    assert.deepEqual(await coveredButtons(), [], `${showTasks}, the buttons covered`);
    await page.getByRole('button', { name: hideTasks }).click();
    assert.equal(await page.getByRole('region', { name: region }).getByRole('alert').count(), 1, 'the problem still shown');
  }
  await page.setViewportSize(size);
  await nav('设置');
  await page.getByRole('region', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
  await nav('Settings');
});

// The export view is kept while others are shown: a return after views that only read asks for
// nothing again, and one after an edit in the editor shows the edit as stored.
test('a return reads nothing after views that only read, and shows the highlights the editor stored meanwhile', async () => {
  const readsOfExport = ['list_indexed_workspace_media_paths', 'get_transcript_timeline_region_times', 'get_media_transcript',
    'list_workspace_video_shots', 'get_workspace_media_index_asset', 'is_davinci_plugin_installed', 'get_davinci_plugin_status',
    'get_davinci_plugin_installation'];
  const count = page.getByRole('region', { name: 'DaVinci Resolve' }).getByText(/highlighted parts? in this file/);
  const regionsArgs = { workspaceId: talk.workspace.id, mediaFilePath: talk.mediaFilePath };
  const storedRegions = await ui.call(page, 'get_transcript_timeline_region_times', regionsArgs);
  const highlighted = (regions) => regions.filter((r) => r.regionType === 'highlighted' && r.endMs > r.startMs).length;
  const shows = (n) => `${n} highlighted ${n === 1 ? 'part' : 'parts'} in this file.`;
  await nav('Export');
  await page.getByRole('combobox', { name: 'Media file' }).selectOption('talk.mp4');
  await ui.until(page, () => count.textContent(), (text) => text === shows(highlighted(storedRegions)), 'the stored highlights counted');
  try {
    for (const view of ['Search', 'Library', 'Search']) {
      const { away: sent, returned: asked } = await ui.visitAndReturn(page,
        async () => {
          await nav(view);
          await page.getByRole('main', { name: view }).waitFor();
        },
        async () => {
          await nav('Export');
          await count.waitFor();
        });
      assert.deepEqual(asked.filter((c) => readsOfExport.includes(c)), [], `back from ${view} (which sent ${sent.join(' ')}), asked: ${asked.join(' ')}`);
    }

    // A word highlighted in the editor: the count on the return is the stored one.
    await page.getByRole('tree', { name: 'Media files' }).getByRole('treeitem', { name: 'talk.mp4', exact: true }).dblclick();
    const transcript = page.getByRole('textbox', { name: 'Transcript' });
    await transcript.getByText('fox', { exact: true }).first().click();
    await page.keyboard.press('h');
    const edited = await ui.until(page, () => ui.call(page, 'get_transcript_timeline_region_times', regionsArgs),
      (regions) => JSON.stringify(regions) !== JSON.stringify(storedRegions), 'the highlight stored');
    assert.notEqual(highlighted(edited), highlighted(storedRegions));
    await nav('Export');
    await ui.until(page, () => count.textContent(), (text) => text === shows(highlighted(edited)), 'the new highlights counted');
  } finally {
    const { segments } = await ui.call(page, 'get_media_transcript', regionsArgs);
    for (const s of segments) {
      const ranges = (s.highlightedRanges ?? []).map((r) => ({ segmentId: s.id, startOffset: r.startOffset, endOffset: r.endOffset, text: r.text }));
      if (ranges.length) await ui.call(page, 'unmark_transcript_text_ranges_highlighted', { ...regionsArgs, ranges });
    }
    await ui.call(page, 'update_transcript_timeline_region_times', { ...regionsArgs, regions: storedRegions });
    await page.reload();
  }
});

// An export left without an output writes into the workspace folder, beside its source: the tree
// (its change events) never shows the file still being written, the finished video is indexed once
// by the folder's watcher, and no index fails on the way. Last: the new videos join the workspace's
// files, which the views of the tests before it would offer too.
test('videos exported beside the source, now and in the background, are listed and indexed once each', async () => {
  const media = panel('Export media');
  const footage = join(ui.home, 'Footage');
  const client = new Client(loadWs(NPM_DIR), `ws://127.0.0.1:${ui.app.port}/__ipc?window=main&token=${ui.app.token}`);
  await client.open();
  try {
    assert.ok((await client.invoke('plugin:event|listen', { event: 'workspace-tree-changed' }))?.ok);
    await ui.call(page, 'list_workspace_tree', { workspaceId: talk.workspace.id });
    const indexes = () => ui.tasksOf(page, 'workspace_index');
    await nav('Export');
    await page.getByRole('combobox', { name: 'Media file' }).selectOption('talk.mp4');
    const made = [];
    for (const [button, scope, format] of [['Export', 'The edit (without the deleted parts)', 'mp4'], ['Export in the background', 'The whole file', 'mov']]) {
      const before = new Set(readdirSync(footage));
      await media.getByRole('radio', { name: scope }).check();
      await media.getByRole('combobox', { name: 'Format' }).selectOption(format);
      await media.getByRole('textbox', { name: 'Output file' }).fill('');
      await media.getByRole('button', { name: button, exact: true }).click();
      const pattern = new RegExp(`^talk-export-\\d+(-\\d+)?\\.${format}$`);
      const name = await ui.until(page, async () => readdirSync(footage).find((f) => !before.has(f) && pattern.test(f)),
        Boolean, `${button}: the ${format} beside the source`, 120000);
      await written(media).getByText(join(footage, name), { exact: true }).waitFor({ timeout: 120000 });
      const ofFile = (rows) => rows.filter((t) => JSON.parse(t.parametersJson ?? '{}').relativePath === name);
      await ui.until(page, indexes, (rows) => ofFile(rows).some((t) => t.status === 'completed'), `${name} indexed`, 120000);
      made.push([name, ofFile]);
    }
    const rows = await indexes();
    for (const [name, ofFile] of made) assert.equal(ofFile(rows).length, 1, `${name} is indexed once`);
    assert.deepEqual(rows.filter((t) => t.status === 'failed').map((t) => t.errorMessage), []);
    const changes = client.events.filter((e) => e.event === 'workspace-tree-changed').map((e) => e.payload);
    assert.deepEqual(changes.filter((c) => c.relativePath.split('/').pop().startsWith('.')), [], 'a hidden name in the tree');
    for (const [name] of made) assert.ok(changes.some((c) => c.changeType === 'upsert' && c.relativePath === name), `${name} listed`);
  } finally {
    client.close();
  }
});

test('once the window has been quiet, the first showings of Export and Settings come with the click, their stored facts read', async () => {
  // The page starts on the view its address names: the library here.
  await nav('Library');
  await page.reload();
  await page.getByRole('tree', { name: 'Media files' }).getByRole('treeitem', { name: 'talk.mp4', exact: true }).dblclick();
  await page.getByRole('textbox', { name: 'Transcript' }).getByText('fox', { exact: true }).first().waitFor();
  await new Promise((r) => setTimeout(r, 2500));
  // Each click and the look at what it drew in one task of the page (the page draws a click's change
  // in a microtask): nothing shown waited for an answer, which comes in a task of its own.
  const drawn = await page.evaluate(async () => {
    const show = async (name) => {
      [...document.querySelectorAll('nav button')].find((b) => b.textContent === name).click();
      await Promise.resolve();
      await Promise.resolve();
      return document.querySelector('main').innerText;
    };
    return { exportView: await show('Export'), settings: await show('Settings') };
  });
  assert.match(drawn.exportView, /\d+ highlighted parts? in this file\./);
  assert.match(drawn.exportView, /Not installed|Installed \(/);
  assert.match(drawn.exportView, /talk\.mp4/);
  assert.match(drawn.settings, /Theme/);
  assert.deepEqual(await page.getByRole('alert').allTextContents(), []);
  assert.deepEqual(ui.consoleErrors, []);
});
