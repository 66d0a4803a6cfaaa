// What the end-to-end tests share: starting the real program on the headless front end in a fresh
// HOME and XDG folders under a private temp folder, and a page's side of the IPC protocol.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

export const ANSWER_LIMIT_MS = 60000;
const START_LIMIT_MS = 60000;

export function loadWs(npmDir) {
  return createRequire(join(npmDir, 'noop.js'))('ws');
}

// Debian's chromium through playwright-core, headless and without the services a test machine has
// no use for; null (after saying why) when it cannot start at all, which the caller reports as a skip.
export async function launchChromium(npmDir) {
  const { chromium } = createRequire(join(npmDir, 'noop.js'))('playwright-core');
  try {
    return await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox',
      '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'] });
  } catch (e) {
    console.log(`SKIP: chromium cannot start: ${e.message}`);
    return null;
  }
}

export function waitFor(predicate, limitMs, what) {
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

// Reads `read()` (which may be asynchronous) until `good` holds for its value, which is returned;
// after `limitMs` fails with the value last read, so a failed check shows what there was.
export async function readUntil(read, good, what, limitMs = ANSWER_LIMIT_MS) {
  const started = Date.now();
  for (;;) {
    const value = await read();
    if (good(value)) return value;
    if (Date.now() - started > limitMs) throw new Error(`${what}: last value ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// One page's side of the protocol: invoke messages out, replies matched by id.
export class Client {
  constructor(WebSocket, url) {
    this.socket = new WebSocket(url);
    this.nextId = 1;
    this.pending = new Map();
    this.events = [];  // { event, payload } of every event the page listens to, in arrival order
    this.socket.on('message', (data) => {
      const message = JSON.parse(String(data));
      if (message.kind === 'event') this.events.push({ event: message.event, payload: message.payload });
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


// Starts the program; `stop()` ends it and removes the folders. `exited` is set when it ends.
// `app.launch(frontend)` starts it again in the same folders: "headless" (the default; it resolves
// once the token file is written and its fields are on `app`) or "gtk" (real windows on the display
// of $DISPLAY; it resolves at once, and the caller waits for the windows it wants). A headless launch
// starts with a new token unless `{ keepToken: true }`: then the token file of the last run stays,
// as it does for a user, and the launch resolves once the program has printed its address.
export async function startApp(exe, args = [], extraEnv = {}) {
  const root = mkdtempSync(join(tmpdir(), 'tamrix-e2e-'));
  const env = {
    ...process.env, ...extraEnv, HOME: join(root, 'home'), XDG_RUNTIME_DIR: join(root, 'run'), XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'), XDG_CACHE_HOME: join(root, 'cache'), TMPDIR: join(root, 'tmp'),
    TAMRIX_HEADLESS_TOKEN_FILE: join(root, 'token.json'),
  };
  const display = env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  for (const dir of ['home', 'run', 'data', 'config', 'cache', 'tmp']) mkdirSync(join(root, dir), { recursive: true, mode: 0o700 });
  const app = { root, env, output: '', exited: null };
  const ADDRESS_LINE = 'tamrix headless front end: ';
  app.launch = async (frontend = 'headless', { keepToken = false } = {}) => {
    app.exited = null;
    env.TAMRIX_FRONTEND = frontend;
    if (frontend === 'gtk') env.DISPLAY = display;
    else delete env.DISPLAY;
    if (!keepToken) rmSync(env.TAMRIX_HEADLESS_TOKEN_FILE, { force: true });
    const printed = app.output.split(ADDRESS_LINE).length;
    const child = spawn(exe, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    app.child = child;
    child.stdout.on('data', (d) => { app.output += d; });
    child.stderr.on('data', (d) => { app.output += d; });
    child.on('exit', (code, signal) => { app.exited = { code, signal }; });
    if (frontend !== 'headless') return;
    const started = keepToken ? () => app.output.split(ADDRESS_LINE).length > printed
      : () => existsSync(env.TAMRIX_HEADLESS_TOKEN_FILE);
    await waitFor(() => started() || app.exited, START_LIMIT_MS, 'the program\'s address');
    if (app.exited) throw new Error(`the program ended at start-up: ${JSON.stringify(app.exited)}`);
    Object.assign(app, JSON.parse(readFileSync(env.TAMRIX_HEADLESS_TOKEN_FILE, 'utf8')));
  };
  app.kill = async (signal = 'SIGTERM') => {
    if (!app.child || app.exited) return;
    app.child.kill(signal);
    await waitFor(() => app.exited, START_LIMIT_MS, 'the program to end');
  };
  app.stop = async () => {
    await app.kill();
    rmSync(root, { recursive: true, force: true });
  };
  await app.launch();
  return app;
}

// Runs one SQL statement on a database file (its parameters follow it) through Python's sqlite3, beside a
// running program, and commits; the rows it selects come back as arrays of their values.
export function sqlite(file, sql, ...params) {
  const code = 'import sqlite3,sys,json\nc=sqlite3.connect(sys.argv[1])\n' +
    'r=c.execute(sys.argv[2],json.loads(sys.argv[3])).fetchall()\nc.commit()\nprint(json.dumps(r))';
  const ran = spawnSync('python3', ['-c', code, file, sql, JSON.stringify(params)], { encoding: 'utf8' });
  if (ran.status !== 0) throw new Error(`sqlite failed: ${ran.stderr}`);
  return JSON.parse(ran.stdout);
}

// A program run to its end (`input` on its standard input); its standard output, or a thrown error
// with its standard error.
export function run(program, args, input = undefined) {
  const done = spawnSync(program, args, { encoding: 'utf8', input, maxBuffer: 64 << 20 });
  if (done.status !== 0) throw new Error(`${program} ${args.join(' ')} failed: ${done.stderr}`);
  return done.stdout;
}

// talk.mp4: 0.5 s of silence, one voice, 2.5 s of silence, the other voice, 0.5 s of silence; and
// the voices' spans, which indexing would store as voice activity.
export function makeTalk(dir, folder) {
  const lines = [['en-us+Annie', 'Editors cut the interview into short clips for the news.'],
    ['en-us+Andy', 'The quick brown fox jumps over the lazy dog by the river.']];
  const pads = [[0.5, 2.5], [0, 0.5]];
  const parts = lines.map(([voice, text], i) => {
    const raw = join(dir, `voice${i}.wav`);
    const padded = join(dir, `padded${i}.wav`);
    run('espeak-ng', ['-v', voice, '-w', raw, text]);
    run('sox', [raw, '-r', '16000', '-c', '1', '-b', '16', padded, 'pad', String(pads[i][0]), String(pads[i][1])]);
    return { padded, seconds: Number(run('soxi', ['-D', raw])) };
  });
  const wav = join(dir, 'talk.wav');
  run('sox', [...parts.map((p) => p.padded), wav]);
  const video = join(folder, 'talk.mp4');
  run('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=gray:s=160x120:r=10', '-i', wav,
    '-shortest', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', video]);
  const first = [0.5, 0.5 + parts[0].seconds];
  const second = [first[1] + 2.5, first[1] + 2.5 + parts[1].seconds];
  return { path: realpathSync(video), spans: [first, second] };
}


// The workspace "Interview" on `folder` with talk.mp4 indexed, the analyses this machine cannot run
// switched off and transcription set to English; `call` runs a command and answers its value. Answers
// the workspace record and the talk video's media key.
export async function makeIndexedInterview(call, scratch, folder) {
  const talk = makeTalk(scratch, folder);
  const created = await call('create_workspace', { name: 'Interview', parentPath: folder });
  const media = { workspaceId: created.workspace.id, mediaFilePath: talk.path };
  await call('set_config_value', { key: 'settings.indexing', value: { autoVideoUnderstanding: false, autoRecognizeSpeakerEmotions: false, faceAnalysis: false } });
  await call('set_config_value', { key: 'settings.local_transcription', value: { language: 'en', recognizeEmotions: false, recognizeAudioEvents: false } });
  await call('create_workspace_file_index', { workspaceId: media.workspaceId, relativePath: 'talk.mp4' });
  return { workspace: created.workspace, media };
}
