// Calls every command of the command table through the assembled program: the real `tamrix`
// executable on the headless front end, in a fresh HOME and XDG folders under a private temp
// folder, over the real IPC path (the /__ipc WebSocket a page uses). A command whose body needs
// state that start-up never registered answers "state for parameter ... is not registered"; unit
// tests that call bodies directly cannot see that, this test can.
//
// The commands and their expected answers are the table in commands_e2e_cases.mjs: to add a
// command, add its row there (the header of that file says how). This runner also fails when a
// command of the generated bindings module has no row, when a row names no command, when a call
// gets no answer, or when the program ends during the run.
//
//   node commands_e2e_test.mjs <tamrix executable> <npm node_modules> <bindings.js>
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { cases } from './commands_e2e_cases.mjs';
import { ANSWER_LIMIT_MS, Client, loadWs, startApp } from '../testing/app_harness.mjs';
import { startReleaseServer } from '../testing/davinci_release_server.mjs';
import { startFakeLlm } from '../testing/fake_llm.mjs';
import { remoteEnv, startFakeRemote } from '../testing/fake_remote.mjs';

const [exe, npmDir, bindingsPath] = process.argv.slice(2);
const WebSocket = loadWs(npmDir);

// The command names of the generated bindings module, which is generated from the command table.
function boundCommands() {
  const text = readFileSync(bindingsPath, 'utf8');
  return new Set([...text.matchAll(/(?:wrapped|invoke)\("([a-z0-9_]+)"/g)].map((m) => m[1]));
}

async function judge(name, expect, answer, ctx) {
  const shown = JSON.stringify(answer.value);
  if (!answer.ok && /is not registered/.test(String(answer.value))) return `missing state: ${shown}`;
  if (expect.unavailable) {
    const text = `Command ${name} is not available in this build yet`;
    return !answer.ok && answer.value === text ? null : `expected "${text}", got ${answer.ok ? 'ok' : 'error'} ${shown}`;
  }
  if (expect.either) return answer.ok || expect.check(answer.value) ? null : `unexpected failure ${shown}`;
  if (expect.ok !== answer.ok) return `expected ${expect.ok ? 'success' : 'failure'}, got ${answer.ok ? 'ok' : 'error'} ${shown}`;
  return (await expect.check(answer.value, ctx)) ? null : `unexpected answer ${shown}`;
}

let app;
let client;
let llm;
let remote;
let release;
after(async () => {
  if (client) client.close();
  if (app) await app.stop();
  if (llm) llm.close();
  if (remote) remote.close();
  if (release) release.close();
});

test('every command of the generated bindings has one row, and every row names a command', () => {
  const bound = boundCommands();
  const names = cases.map(([name]) => name);
  assert.deepEqual(names.filter((name, i) => names.indexOf(name) !== i), [], 'commands with more than one row');
  assert.deepEqual([...bound].filter((name) => !names.includes(name)), [], 'commands without a row in commands_e2e_cases.mjs');
  assert.deepEqual(names.filter((name) => !bound.has(name)), [], 'rows that name no command of the table');
});

// One subtest a row, so that one wrong answer leaves the rows after it to be judged.
test('every command answers through the assembled program as its row expects', async (t) => {
  llm = await startFakeLlm();
  remote = await startFakeRemote();
  release = await startReleaseServer('3.0.0');
  app = await startApp(exe, [], { ...remoteEnv(remote), ...release.env });
  client = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await client.open();

  // Events that rows check are listened to as a page would.
  for (const event of ['workspace-proxy-video-progress', 'ai-duplicate-detection-completed', 'ai-correction-applied',
    'task-execution-completed', 'workspace-index-progress', 'agent-highlights-result']) {
    const listening = await client.invoke('plugin:event|listen', { event });
    assert.ok(listening !== null && listening.ok, `listening to ${event}`);
  }
  const ctx = { root: app.root, folder: join(app.root, 'home', 'Footage'), answers: {}, events: client.events,
    llm: `http://127.0.0.1:${llm.address().port}`, remote: remote.seen, release };
  mkdirSync(ctx.folder, { recursive: true });
  for (const [name, args, expect] of cases) {
    await t.test(name, async () => {
      let sent;
      try {
        sent = typeof args === 'function' ? args(ctx) : args;
      } catch (e) {
        assert.fail(`${name}: its arguments need an earlier answer that is missing (${e.message})`);
      }
      const answer = await client.invoke(name, sent);
      assert.ok(answer !== null, `${name} answers within ${ANSWER_LIMIT_MS / 1000} s`);
      if (answer.ok) ctx.answers[name] = answer.value;
      const wrong = await judge(name, expect, answer, ctx);
      assert.ok(wrong === null, `${name}${wrong ? `: ${wrong}` : ''}`);
    });
    if (app.exited) throw new Error(`the program ended during ${name}: ${JSON.stringify(app.exited)}`);
  }
  assert.ok(app.exited === null, 'the program is still running after every command');
});
