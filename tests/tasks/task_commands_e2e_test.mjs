// The task commands through the assembled program: the real `tamrix` executable on the headless
// front end, in fresh HOME and XDG folders, called over the page's /__ipc WebSocket. It checks that
// start-up registered the queue (no "state ... is not registered"), that every task command
// answers through it, that a stored job survives a restart of the program, and that no token
// ever shows in a listing.
//
//   node task_commands_e2e_test.mjs <tamrix executable> <npm node_modules>
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [exe, npmDir] = process.argv.slice(2);
const WebSocket = createRequire(join(npmDir, 'noop.js'))('ws');
const LIMIT_MS = 60000;

const failures = [];
const check = (good, what) => { if (!good) failures.push(what); console.log(`${good ? 'ok' : 'FAIL'} - ${what}`); };

function waitFor(predicate, what) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      const value = predicate();
      if (value) return resolve(value);
      if (Date.now() - started > LIMIT_MS) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 25);
    };
    poll();
  });
}

const root = mkdtempSync(join(tmpdir(), 'tamrix-tasks-e2e-'));
const env = {
  ...process.env, HOME: join(root, 'home'), XDG_RUNTIME_DIR: join(root, 'run'), XDG_DATA_HOME: join(root, 'data'),
  XDG_CONFIG_HOME: join(root, 'config'), XDG_CACHE_HOME: join(root, 'cache'), TMPDIR: join(root, 'tmp'),
  TAMRIX_FRONTEND: 'headless', TAMRIX_HEADLESS_TOKEN_FILE: join(root, 'token.json'),
};
for (const key of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) delete env[key];
for (const dir of ['home', 'run', 'data', 'config', 'cache', 'tmp']) mkdirSync(join(root, dir), { recursive: true, mode: 0o700 });

let app = null;
let output = '';
async function launch() {
  rmSync(env.TAMRIX_HEADLESS_TOKEN_FILE, { force: true });
  const child = spawn(exe, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const state = { child, exited: null };
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  child.on('exit', (code, signal) => { state.exited = { code, signal }; });
  await waitFor(() => existsSync(env.TAMRIX_HEADLESS_TOKEN_FILE) || state.exited, 'the token file');
  if (state.exited) throw new Error(`the program ended at start-up: ${JSON.stringify(state.exited)}`);
  const { port, token } = JSON.parse(readFileSync(env.TAMRIX_HEADLESS_TOKEN_FILE, 'utf8'));
  const socket = new WebSocket(`ws://127.0.0.1:${port}/__ipc?window=main&token=${token}`);
  await new Promise((resolve, reject) => { socket.once('open', resolve); socket.once('error', reject); });
  const pending = new Map();
  socket.on('message', (data) => {
    const message = JSON.parse(String(data));
    if (message.kind === 'reply' && pending.has(message.id)) pending.get(message.id)(message);
  });
  let nextId = 1;
  state.invoke = (cmd, args) => new Promise((resolve) => {
    const id = nextId++;
    const timer = setTimeout(() => { pending.delete(id); resolve(null); }, LIMIT_MS);
    pending.set(id, (m) => { clearTimeout(timer); pending.delete(id); resolve({ ok: m.ok, value: m.value }); });
    socket.send(JSON.stringify({ kind: 'invoke', id, cmd, args }));
  });
  state.stop = async (signal) => {
    socket.close();
    if (!state.exited) child.kill(signal);
    await waitFor(() => state.exited, 'the program to end');
  };
  return state;
}

// Calls a command and judges its answer; a missing answer or missing state always fails.
async function call(cmd, args, expectOk, judge = () => true) {
  const answer = await app.invoke(cmd, args);
  if (!answer) { check(false, `${cmd}: no answer`); return undefined; }
  if (!answer.ok && /is not registered/.test(String(answer.value))) {
    check(false, `${cmd}: missing state ${JSON.stringify(answer.value)}`);
    return undefined;
  }
  check(answer.ok === expectOk && judge(answer.value), `${cmd} ${JSON.stringify(args)} -> ${JSON.stringify(answer.value).slice(0, 300)}`);
  return answer.value;
}

const isId = (v) => typeof v === 'string' && /^[1-9][0-9]*$/.test(v);

try {
  app = await launch();
  const folder = join(root, 'home', 'Footage');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'clip.mp4'), 'not a video');
  const clip = join(folder, 'clip.mp4');
  const created = await call('create_workspace', { name: 'Tasks', parentPath: folder }, true);
  const ws = created.workspace.id;

  await call('list_task_executions', {}, true, (v) => Array.isArray(v) && v.length === 0);
  const local = await call('enqueue_local_transcription_task',
    { workspaceId: ws, mediaFilePath: clip, replaceExisting: true, runPostTranscriptionAudioAnalysis: true }, true, isId);
  const speakers = await call('enqueue_speaker_recognition_task', { workspaceId: ws, mediaFilePath: clip }, true, isId);
  const duplicates = await call('enqueue_ai_duplicate_detection_task',
    { workspaceId: ws, mediaFilePath: clip, authToken: 'e2e-secret-token', customRules: ' keep the last take ' }, true, isId);
  await call('enqueue_ai_highlight_detection_task',
    { workspaceId: ws, mediaFilePath: clip, authToken: 'e2e-secret-token', customHighlightRules: 'funny' }, true, isId);
  const index = await call('enqueue_workspace_index_task', { workspaceId: ws, lightweight: true }, true, isId);
  await call('enqueue_speaker_emotion_recognition_task', { workspaceId: ws, mediaFilePath: clip, relativePath: 'clip.mp4' }, true, isId);
  await call('enqueue_shot_visual_understanding_task', { workspaceId: ws, relativePath: 'clip.mp4' }, true, isId);
  await call('enqueue_face_recognition_task', { workspaceId: 0, relativePath: 'clip.mp4' }, false,
    (e) => /^The task parameters are invalid/.test(e));
  const exportRequest = { mediaFilePath: clip, outputFilePath: join(root, 'out.mp4'), mode: 'highlight',
    segments: [{ start: '0', end: '1' }], resolution: null, bitrate: null, format: 'mp4' };
  await call('enqueue_transcript_selection_export_task', { workspaceId: ws, request: exportRequest }, true, isId);
  await call('enqueue_clip_composition_task', { workspaceId: ws, request: { ...exportRequest, segments: [] } }, false,
    (e) => /^The task parameters are invalid/.test(e));
  await call('enqueue_clip_multiple_export_task', { workspaceId: 424242, request: { mediaFilePath: clip,
    outputDirectory: root, fileName: '', mergeShots: false, shots: [{ shotIndex: 0, startMs: 0, endMs: 900 }] } }, false,
    (e) => e === 'Workspace 424242 does not exist or has been archived');
  await call('enqueue_remote_transcription_task', { workspaceId: ws, mediaFilePath: clip, options: { language: 'zh',
    maxLineLength: 20, hotwordsEnabled: false, recognizeSpeakers: false, startTime: null, endTime: null },
    authToken: 't' }, false, (e) => e.startsWith('Media file is unsupported, corrupt, or incomplete'));

  // Every stored job ends; on this dummy clip each fails, either in its executor or, for a task type without
  // one yet, with the catalogue's text.
  const settled = async () => {
    for (const started = Date.now(); Date.now() - started < LIMIT_MS;) {
      const list = await app.invoke('list_task_executions', {});
      if (list?.ok && list.value.every((t) => t.status !== 'pending' && t.status !== 'running')) return list.value;
      await new Promise((r) => setTimeout(r, 50));
    }
    return null;
  };
  const list = await settled();
  check(Array.isArray(list) && list.length === 8, `eight jobs stored (${list?.length})`);
  check(list?.every((t) => t.status === 'failed' && String(t.errorMessage ?? '').trim() !== ''
    && (!/^No task handler registered/.test(t.errorMessage) || t.errorMessage.endsWith(t.taskType))),
    'every job ends failed with a reason');
  check(list?.every((t) => !String(t.parametersJson).includes('e2e-secret-token')), 'no token in any listing');
  check(list?.find((t) => t.id === duplicates)?.parametersJson.startsWith('{"manuscript":"keep the last take"'),
    'the duplicate detection record holds the trimmed rules first');

  await call('pause_task_execution', { taskId: ` ${local} ` }, false, (e) => e === `Task execution ${local} cannot be paused from failed`);
  await call('resume_task_execution', { taskId: `+${local}` }, false, (e) => e === `Task execution ${local} cannot be resumed from failed`);
  await call('abort_task_execution', { taskId: speakers }, false, (e) => e === `Task execution ${speakers} cannot be aborted from failed`);
  await call('delete_task_execution', { taskId: '4x' }, false, (e) => e === "Invalid task id '4x': invalid digit found in string");
  await call('delete_task_execution', { taskId: index }, true, (v) => v === null);
  await call('delete_task_execution', { taskId: index }, false, (e) => e === `Task execution ${index} was not found`);

  // The rows outlive the program.
  await app.stop('SIGKILL');
  app = await launch();
  await call('list_task_executions', {}, true, (v) => v.length === 7 && !v.some((t) => t.id === index));
} catch (error) {
  check(false, `the run ended early: ${error.stack}`);
} finally {
  if (app) await app.stop('SIGTERM').catch(() => {});
  rmSync(root, { recursive: true, force: true });
}
if (failures.length > 0) {
  console.log(output.split('\n').slice(-40).join('\n'));
  console.log(`${failures.length} failed`);
  process.exit(1);
}
