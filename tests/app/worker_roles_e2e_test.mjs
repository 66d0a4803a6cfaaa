// The worker roles of the assembled program: started with "crispasr-worker" or "ctc-alignment-worker"
// it runs the real worker bodies (a role left unregistered would say so and end with 1).
//
//   node worker_roles_e2e_test.mjs <tamrix executable>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

const [exe] = process.argv.slice(2);
const run = (role, input) => spawnSync(exe, [role], { input, encoding: 'utf8', timeout: 60000 });
const lines = (text) => text.split('\n').filter((l) => l.trim() !== '');

test('the transcription worker answers an unreadable request and a missing audio file with its result and exit code', () => {
  // An unreadable request: exit 2 and one result line naming the reader's error.
  let out = run('crispasr-worker', '');
  assert.ok(out.status === 2, `empty request ends with 2 (got ${out.status}: ${out.stderr})`);
  let events = lines(out.stdout).map((l) => JSON.parse(l));
  assert.ok(events.length === 1 && events[0].type === 'result' && events[0].ok === false &&
    events[0].error.startsWith('解析 VEK-ASR worker 请求失败：'), 'one result line for an unreadable request');

  // A readable request whose audio is missing: the pipeline starts (progress 5 and 10) and fails with 1.
  out = run('crispasr-worker', JSON.stringify({
    audio_path: '/nonexistent/tamrix.wav', model_path: '', alignment_model_path: null, backend: 'qwen3',
    language: 'en', use_gpu: false, hotwords: [], vad_segments: null,
  }));
  assert.ok(out.status === 1, `a failed transcription ends with 1 (got ${out.status})`);
  events = lines(out.stdout).map((l) => JSON.parse(l));
  assert.ok(events[0] && events[0].type === 'progress' && events[0].value === 5, 'the first event is progress 5');
  assert.ok(events.some((e) => e.type === 'progress' && e.value === 10), 'progress 10 follows the start log');
  const last = events[events.length - 1];
  assert.ok(last && last.type === 'result' && last.error === '音频文件不存在：/nonexistent/tamrix.wav', 'the result names the missing audio');
});

test('the alignment worker role answers every line until the finish command', () => {
  const out = run('ctc-alignment-worker', 'not json\n{"type":"finish"}\n');
  assert.ok(out.status === 0, `the alignment worker ends with 0 after finish (got ${out.status})`);
  const events = lines(out.stdout).map((l) => JSON.parse(l));
  assert.ok(events.length === 1 && events[0].type === 'error', 'one error event for the unreadable line');
});
