// Commands never wait behind long ones, on the real program (headless front end, fresh HOME): with
// more command bodies held than the machine has hardware threads (each one waiting on a loopback LLM
// supplier that answers nothing until the test lets it), a quick command is answered and a running
// task's progress still reaches the interface; once the supplier answers, every held command does.
//
//   node long_commands_e2e_test.mjs <tamrix executable> <npm node_modules>
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { availableParallelism, cpus } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { Client, loadWs, readUntil, run, startApp } from '../testing/app_harness.mjs';
import { startFakeLlm } from '../testing/fake_llm.mjs';
import { remoteEnv, startFakeRemote } from '../testing/fake_remote.mjs';

const [exe, npmDir] = process.argv.slice(2);
const WebSocket = loadWs(npmDir);
const TRANSCRIBE = '/api/transcribe/v12';

let app;
let client;
let llm;
let remote;
after(async () => {
  if (client) client.close();
  if (app) await app.stop();
  for (const server of [llm, remote]) {
    if (!server) continue;
    server.release();
    server.closeAllConnections();
    server.close();
  }
});

test('a quick command and a task\'s progress arrive while more long commands run than there are threads', async () => {
  llm = await startFakeLlm({ hold: true });
  remote = await startFakeRemote({ hold: [TRANSCRIBE] });
  app = await startApp(exe, [], remoteEnv(remote));
  client = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await client.open();
  const call = async (cmd, args) => {
    const answer = await client.invoke(cmd, args);
    assert.ok(answer && answer.ok, `${cmd}: ${JSON.stringify(answer)}`);
    return answer.value;
  };
  for (const event of ['task-execution-updated', 'task-execution-completed']) {
    await call('plugin:event|listen', { event });
  }

  // A remote transcription kept running: the service holds its transcription request.
  const folder = join(app.env.HOME, 'Footage');
  mkdirSync(folder, { recursive: true });
  const tone = join(folder, 'tone.wav');
  run('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', tone]);
  const { workspace } = await call('create_workspace', { name: 'Interview', parentPath: folder });
  const taskId = await call('enqueue_remote_transcription_task', { workspaceId: workspace.id, mediaFilePath: tone,
    options: { language: 'zh', maxLineLength: 20, hotwordsEnabled: false, recognizeSpeakers: false, startTime: null, endTime: null },
    authToken: 'e2e-token' });
  await readUntil(() => remote.seen.some((r) => r.path === TRANSCRIBE), Boolean, 'the transcription request reaches the service');

  // More long command bodies than hardware threads, each waiting on the supplier.
  const threads = Math.max(2, cpus().length, availableParallelism());
  const held = [];
  const answered = [];
  for (let i = 0; i < threads + 4; i++) {
    const sent = client.invoke('identify_duplicate_segments', { request: { customRules: null, manuscript: null,
      refineRetainedText: null, segments: [{ text: `第${i}句我觉得我觉得这个很好。`, startMs: 0, endMs: 1000 }],
      endpoint: `http://127.0.0.1:${llm.address().port}/v1/chat/completions`, apiKey: 'e2e-key', model: 'e2e-model',
      authToken: null, taskType: null, useCustomLlmEndpoint: true, thinking: null, maxChunkChars: null,
      chunkOverlap: null, locale: 'en' } });
    held.push(sent.then((answer) => { answered.push(i); return answer; }));
  }
  await readUntil(() => llm.arrived, (n) => n === held.length,
    `every one of the ${held.length} long commands is running at once`);
  const heldFrom = client.events.length;

  const version = await client.invoke('get_app_version', {});
  assert.ok(version && version.ok, `get_app_version is answered while the long commands run: ${JSON.stringify(version)}`);
  const listed = await client.invoke('list_task_executions', {});
  assert.ok(listed && listed.ok && listed.value.some((t) => t.id === taskId && t.status === 'running'),
    `list_task_executions shows the transcription running: ${JSON.stringify(listed)}`);
  assert.deepEqual(answered, [], 'no long command has answered before the quick ones');

  // The transcription goes on: its next progress reaches the interface while the commands are held.
  remote.release();
  const progressed = (e) => e.event === 'task-execution-updated' && e.payload.taskId === taskId && e.payload.status === 'running';
  await readUntil(() => client.events.slice(heldFrom).some(progressed), Boolean,
    'the transcription\'s progress arrives while the long commands run');
  assert.deepEqual(answered, [], 'no long command has answered before the progress');

  // Once the supplier answers, every held command does.
  llm.release();
  const answers = await Promise.all(held);
  for (const [i, answer] of answers.entries()) {
    assert.ok(answer && answer.ok && answer.value.chunkCount === 1, `long command ${i}: ${JSON.stringify(answer)}`);
  }
  await readUntil(() => client.events.some((e) => e.event === 'task-execution-completed' && e.payload.taskId === taskId),
    Boolean, 'the transcription completes');
  assert.ok(app.exited === null, 'the program is still running');
});
