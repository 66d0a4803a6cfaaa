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
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { cases } from './commands_e2e_cases.mjs';

const [exe, npmDir, bindingsPath] = process.argv.slice(2);
const require = createRequire(join(npmDir, 'noop.js'));
const WebSocket = require('ws');

const ANSWER_LIMIT_MS = 60000;
const START_LIMIT_MS = 60000;

const failures = [];
const check = (good, what) => { if (!good) failures.push(what); console.log(`${good ? 'ok' : 'FAIL'} - ${what}`); };

// The command names of the generated bindings module, which is generated from the command table.
function boundCommands() {
  const text = readFileSync(bindingsPath, 'utf8');
  return new Set([...text.matchAll(/(?:wrapped|invoke)\("([a-z0-9_]+)"/g)].map((m) => m[1]));
}

function waitFor(predicate, limitMs, what) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      const value = predicate();
      if (value) return resolve(value);
      if (Date.now() - started > limitMs) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 25);
    };
    poll();
  });
}

// One page's side of the protocol: invoke messages out, replies matched by id.
class Client {
  constructor(url) {
    this.socket = new WebSocket(url);
    this.nextId = 1;
    this.pending = new Map();
    this.socket.on('message', (data) => {
      const message = JSON.parse(String(data));
      if (message.kind !== 'reply') return;
      const waiter = this.pending.get(message.id);
      if (!waiter) return;
      this.pending.delete(message.id);
      waiter(message);
    });
  }
  open() {
    return new Promise((resolve, reject) => {
      this.socket.once('open', resolve);
      this.socket.once('error', reject);
    });
  }
  // { ok, value } or null when no answer came within the limit.
  invoke(cmd, args) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      const timer = setTimeout(() => { this.pending.delete(id); resolve(null); }, ANSWER_LIMIT_MS);
      this.pending.set(id, (m) => { clearTimeout(timer); resolve({ ok: m.ok, value: m.value }); });
      this.socket.send(JSON.stringify({ kind: 'invoke', id, cmd, args }));
    });
  }
  close() { this.socket.close(); }
}

function judge(name, expect, answer, ctx) {
  const shown = JSON.stringify(answer.value);
  if (!answer.ok && /is not registered/.test(String(answer.value))) return `missing state: ${shown}`;
  if (expect.unavailable) {
    const text = `Command ${name} is not available in this build yet`;
    return !answer.ok && answer.value === text ? null : `expected "${text}", got ${answer.ok ? 'ok' : 'error'} ${shown}`;
  }
  if (expect.either) return answer.ok || expect.check(answer.value) ? null : `unexpected failure ${shown}`;
  if (expect.ok !== answer.ok) return `expected ${expect.ok ? 'success' : 'failure'}, got ${answer.ok ? 'ok' : 'error'} ${shown}`;
  return expect.check(answer.value, ctx) ? null : `unexpected answer ${shown}`;
}

const root = mkdtempSync(join(tmpdir(), 'tamrix-e2e-'));
const env = {
  ...process.env, HOME: join(root, 'home'), XDG_RUNTIME_DIR: join(root, 'run'), XDG_DATA_HOME: join(root, 'data'),
  XDG_CONFIG_HOME: join(root, 'config'), XDG_CACHE_HOME: join(root, 'cache'), TMPDIR: join(root, 'tmp'),
  TAMRIX_FRONTEND: 'headless', TAMRIX_HEADLESS_TOKEN_FILE: join(root, 'token.json'),
};
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
delete env.DBUS_SESSION_BUS_ADDRESS;
for (const dir of ['home', 'run', 'data', 'config', 'cache', 'tmp']) mkdirSync(join(root, dir), { recursive: true, mode: 0o700 });

const app = spawn(exe, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
let output = '';
app.stdout.on('data', (d) => { output += d; });
app.stderr.on('data', (d) => { output += d; });
let exited = null;
app.on('exit', (code, signal) => { exited = { code, signal }; });

let client;
try {
  const bound = boundCommands();
  const rows = new Map();
  for (const [name] of cases) {
    check(!rows.has(name), `${name} has one row`);
    rows.set(name, true);
  }
  for (const name of bound) check(rows.has(name), `${name} has a row in commands_e2e_cases.mjs`);
  for (const name of rows.keys()) check(bound.has(name), `${name} is a command of the table`);

  await waitFor(() => existsSync(env.TAMRIX_HEADLESS_TOKEN_FILE) || exited, START_LIMIT_MS, 'the token file');
  if (exited) throw new Error(`the program ended at start-up: ${JSON.stringify(exited)}`);
  const { port, token } = JSON.parse(readFileSync(env.TAMRIX_HEADLESS_TOKEN_FILE, 'utf8'));
  client = new Client(`ws://127.0.0.1:${port}/__ipc?window=main&token=${token}`);
  await client.open();

  const ctx = { root, folder: join(root, 'home', 'Footage'), answers: {} };
  mkdirSync(ctx.folder, { recursive: true });
  for (const [name, args, expect] of cases) {
    let sent;
    try {
      sent = typeof args === 'function' ? args(ctx) : args;
    } catch (e) {
      check(false, `${name}: its arguments need an earlier answer that is missing (${e.message})`);
      continue;
    }
    const answer = await client.invoke(name, sent);
    if (answer === null) {
      check(false, `${name} answers within ${ANSWER_LIMIT_MS / 1000} s`);
      continue;
    }
    if (answer.ok) ctx.answers[name] = answer.value;
    const wrong = judge(name, expect, answer, ctx);
    check(wrong === null, `${name}${wrong ? `: ${wrong}` : ''}`);
    if (exited) throw new Error(`the program ended during ${name}: ${JSON.stringify(exited)}`);
  }
  check(exited === null, 'the program is still running after every command');
} catch (e) {
  failures.push(String(e && e.stack || e));
  console.log(String(e && e.stack || e));
} finally {
  if (client) client.close();
  if (exited === null) app.kill('SIGTERM');
  rmSync(root, { recursive: true, force: true });
}
if (failures.length) {
  console.log(`${failures.length} failure(s)\n--- program output ---\n${output}`);
  process.exitCode = 1;
}
