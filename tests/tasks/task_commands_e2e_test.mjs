// The task commands through the assembled program: the real `tamrix` executable on the headless
// front end, in fresh HOME and XDG folders, called over the page's /__ipc WebSocket. It checks that
// start-up registered the queue (no "state ... is not registered"), that every task command
// answers through it, that a stored job survives a restart of the program, and that no token
// ever shows in a listing.
//
//   node task_commands_e2e_test.mjs <tamrix executable> <npm node_modules>
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { Client, loadWs, startApp } from '../testing/app_harness.mjs';

const [exe, npmDir] = process.argv.slice(2);
const WebSocket = loadWs(npmDir);
const LIMIT_MS = 60000;

let app;
let client;
const connect = async () => {
  client = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await client.open();
};

// Calls a command and judges its answer; a missing answer or missing state always fails.
async function call(cmd, args, expectOk, judge = () => true) {
  const answer = await client.invoke(cmd, args);
  assert.ok(answer, `${cmd}: no answer`);
  assert.ok(answer.ok || !/is not registered/.test(String(answer.value)), `${cmd}: missing state ${JSON.stringify(answer.value)}`);
  assert.ok(answer.ok === expectOk && judge(answer.value), `${cmd} ${JSON.stringify(args)} -> ${JSON.stringify(answer.value).slice(0, 300)}`);
  return answer.value;
}

const isId = (v) => typeof v === 'string' && /^[1-9][0-9]*$/.test(v);

after(async () => {
  if (client) client.close();
  if (app) await app.stop();
});

test('the task commands answer through the queue start-up registered, and the stored jobs outlive the program', async () => {
  app = await startApp(exe);
  await connect();
  const root = app.root;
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
    (e) => /^Nothing is highlighted in this file/.test(e));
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
      const list = await client.invoke('list_task_executions', {});
      if (list?.ok && list.value.every((t) => t.status !== 'pending' && t.status !== 'running')) return list.value;
      await new Promise((r) => setTimeout(r, 50));
    }
    return null;
  };
  const list = await settled();
  assert.ok(Array.isArray(list) && list.length === 8, `eight jobs stored (${list?.length})`);
  assert.ok(list?.every((t) => t.status === 'failed' && String(t.errorMessage ?? '').trim() !== ''
    && (!/^No task handler registered/.test(t.errorMessage) || t.errorMessage.endsWith(t.taskType))),
    'every job ends failed with a reason');
  assert.ok(list?.every((t) => !String(t.parametersJson).includes('e2e-secret-token')), 'no token in any listing');
  assert.ok(list?.find((t) => t.id === duplicates)?.parametersJson.startsWith('{"manuscript":"keep the last take"'),
    'the duplicate detection record holds the trimmed rules first');

  await call('pause_task_execution', { taskId: ` ${local} ` }, false, (e) => e === `Task execution ${local} cannot be paused from failed`);
  await call('resume_task_execution', { taskId: `+${local}` }, false, (e) => e === `Task execution ${local} cannot be resumed from failed`);
  await call('abort_task_execution', { taskId: speakers }, false, (e) => e === `Task execution ${speakers} cannot be aborted from failed`);
  await call('delete_task_execution', { taskId: '4x' }, false, (e) => e === "Invalid task id '4x': invalid digit found in string");
  await call('delete_task_execution', { taskId: index }, true, (v) => v === null);
  await call('delete_task_execution', { taskId: index }, false, (e) => e === `Task execution ${index} was not found`);

  // The rows outlive the program.
  client.close();
  await app.kill('SIGKILL');
  await app.launch();
  await connect();
  await call('list_task_executions', {}, true, (v) => v.length === 7 && !v.some((t) => t.id === index));
});
