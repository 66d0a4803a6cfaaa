// The JavaScript half of the test library: what the node tests and the interface's benchmarks share.
// Every .mjs test is a node:test file (`test`, `describe`, `assert`) run by ctest as
//   node <file> <program> <npm node_modules> [more arguments]
// (tamrix_add_node_test in cmake/tamrix.cmake). From here it takes:
//   - `startApp`: the real program on the headless front end (or in real windows) in fresh HOME and XDG
//     folders under a private temp folder, in a process group of its own that `stop()` ends whole;
//   - `Client`, `loadWs`: a page's side of the IPC protocol over the /__ipc WebSocket;
//   - `launchChromium` (`launchChromiumOrSkip` for a test skipped without it), `startInterface`: Debian's
//     chromium through playwright-core, and the interface's pages in it at their windows' sizes, driven
//     by roles and labels as a user does (see ui/README.md);
//   - `waitFor`, `readUntil`, `run`, `sqlite`: waits, programs run to their end, and SQL beside a running
//     program;
//   - `makeTalk`, `makeIndexedInterview`: a spoken video of two voices made with espeak-ng and ffmpeg, and
//     a workspace holding it indexed.
// A program still running when the test process ends (a failed test, an uncaught error, a signal) is
// killed with its whole process group, and the end of its output is printed when the run failed.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, existsSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

export const ANSWER_LIMIT_MS = 60000;
// How long a program (ours, chromium) may take to start or to end: waits for that end with the event
// or with the program's end, and this limit only stops a hung one. Loading a program and its
// libraries from a busy disk has taken minutes.
const START_LIMIT_MS = 15 * 60 * 1000;

export function loadWs(npmDir) {
  return createRequire(join(npmDir, 'noop.js'))('ws');
}

// Debian's chromium through playwright-core, headless and without the services a test machine has
// no use for; null (after saying why) when it cannot start at all, which the caller reports as a skip.
export async function launchChromium(npmDir) {
  const { chromium } = createRequire(join(npmDir, 'noop.js'))('playwright-core');
  try {
    return await chromium.launch({ executablePath: '/usr/bin/chromium', timeout: START_LIMIT_MS, args: ['--headless', '--no-sandbox',
      '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'] });
  } catch (e) {
    console.log(`SKIP: chromium cannot start: ${e.message}`);
    return null;
  }
}

// Chromium for a test that counts as skipped where it cannot start (its ctest SKIP_RETURN_CODE 77):
// there the answer is null, test `t` is marked skipped and the run ends with 77.
export async function launchChromiumOrSkip(npmDir, t) {
  const browser = await launchChromium(npmDir);
  if (!browser) {
    process.exitCode = 77;
    t.skip('chromium cannot start');
  }
  return browser;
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

// What the kernel says of a process that a signal did not end: its state, the signals it blocks,
// ignores and catches, and where each of its threads waits, so that a failure names the cause.
function processState(pid) {
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8').trim();
    } catch {
      return '?';
    }
  };
  const status = read(`/proc/${pid}/status`).split('\n').filter((l) => /^(State|SigBlk|SigIgn|SigCgt):/.test(l));
  let threads = [];
  try {
    threads = readdirSync(`/proc/${pid}/task`).map((t) => `${read(`/proc/${pid}/task/${t}/comm`)} ${read(`/proc/${pid}/task/${t}/wchan`)}`);
  } catch {
    threads = ['(no threads readable)'];
  }
  return `${status.join(', ')}; threads: ${threads.join(', ')}`;
}

// Reads `read()` (which may be asynchronous) until `good` holds for its value, which is returned;
// after `limitMs` fails with the value last read, so a failed check shows what there was, and with
// what `explain()` then tells, when given.
export async function readUntil(read, good, what, limitMs = ANSWER_LIMIT_MS, explain = null) {
  const started = Date.now();
  for (;;) {
    const value = await read();
    if (good(value)) return value;
    if (Date.now() - started > limitMs) {
      const told = explain ? `; ${await explain().catch((e) => `(not told: ${e.message})`)}` : '';
      throw new Error(`${what}: last value ${JSON.stringify(value)}${told}`);
    }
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

// The process groups of every program started and not yet stopped, and every program's record, for
// the end of the test process: a group outliving it would hold on to ports, folders and the display.
const liveGroups = new Set();
const startedApps = [];
const OUTPUT_SHOWN_ON_FAILURE = 20000;

function killGroup(pgid) {
  try {
    process.kill(-pgid, 'SIGKILL');
  } catch {
    // No process of the group is left.
  }
  liveGroups.delete(pgid);
}

// Folders a test made for itself outside a program's own (models, media, export targets), removed when
// the test process ends: a suite's run would otherwise leave them behind in the temp folder.
const scratchFolders = [];

/** A new private folder under the temp folder, named `${prefix}XXXXXX`, removed when the test process ends. */
export function scratchFolder(prefix) {
  const folder = mkdtempSync(join(realpathSync(tmpdir()), prefix));
  scratchFolders.push(folder);
  return folder;
}

process.on('exit', (code) => {
  for (const pgid of [...liveGroups]) killGroup(pgid);
  for (const folder of scratchFolders) rmSync(folder, { recursive: true, force: true });
  if (code === 0 || code === 77) return;
  for (const app of startedApps) {
    console.log(`--- program output (${app.root}) ---\n${app.output.slice(-OUTPUT_SHOWN_ON_FAILURE)}`);
  }
});
// An interrupted run (ctrl-C, a timeout's SIGTERM) still takes its programs' groups with it.
for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143]]) {
  process.once(signal, () => process.exit(code));
}

// Starts the program; `stop()` ends it and removes the folders. `exited` is set when it ends.
// `app.launch(frontend)` starts it again in the same folders: "headless" (the default; it resolves
// once the token file is written and its fields are on `app`) or "gtk" (real windows on the display
// of $DISPLAY; it resolves at once, and the caller waits for the windows it wants). A headless launch
// starts with a new token unless `{ keepToken: true }`: then the token file of the last run stays,
// as it does for a user, and the launch resolves once the program has printed its address. With
// `{ ignoreHangup: true }` it is started as `nohup` starts it, with SIGHUP ignored.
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
  const app = { root, env, output: '', exited: null, groups: [] };
  startedApps.push(app);
  const ADDRESS_LINE = 'tamrix headless front end: ';
  app.launch = async (frontend = 'headless', { keepToken = false, ignoreHangup = false } = {}) => {
    app.exited = null;
    env.TAMRIX_FRONTEND = frontend;
    if (frontend === 'gtk') env.DISPLAY = display;
    else delete env.DISPLAY;
    if (!keepToken) rmSync(env.TAMRIX_HEADLESS_TOKEN_FILE, { force: true });
    const printed = app.output.split(ADDRESS_LINE).length;
    // A group of its own, led by the program: its workers and the crash reporter are in it.
    // nohup ends in an exec of the program: the process is the same.
    const [file, argv] = ignoreHangup ? ['nohup', [exe, ...args]] : [exe, args];
    const child = spawn(file, argv, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    app.child = child;
    app.groups.push(child.pid);
    liveGroups.add(child.pid);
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
  // `signal` goes to the program alone, as a crash or the user's kill would end it; what it started
  // itself (a crash report under way) goes on.
  app.kill = async (signal = 'SIGTERM') => {
    if (!app.child || app.exited) return;
    const { pid } = app.child;
    app.child.kill(signal);
    await waitFor(() => app.exited, START_LIMIT_MS, 'the program to end').catch((e) => {
      throw new Error(`${e.message} after ${signal}: ${processState(pid)}`);
    });
  };
  // The program is asked to end; then every process group it led in this test, whatever is left of
  // them, is killed.
  app.stop = async () => {
    try {
      await app.kill();
    } finally {
      for (const pgid of app.groups) killGroup(pgid);
      rmSync(root, { recursive: true, force: true });
    }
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


// The interface's browser tests take `<program> <npm node_modules> <screenshot folder>`.
export const [EXE, NPM_DIR, SCREENSHOT_DIR] = process.argv.slice(2);

const OPEN_LIMIT_MS = 30000;

// The windows' logical sizes: the main window's smallest, the selector's, the quick pane's.
const WINDOW_SIZES = {
  main: { width: 1280, height: 800 },
  'workspace-selector': { width: 960, height: 640 },
  'quick-pane': { width: 500, height: 72 },
};

// The program in its sandbox (startApp) and chromium beside it: the returned object opens a window's
// page with the token, makes folders of generated media, saves screenshots under
// <screenshot folder>/<name> and tears everything down.
export async function startInterface({ name, env = {} } = {}) {
  const app = await startApp(EXE, [], env);
  const browser = await launchChromium(NPM_DIR);
  if (!browser) {
    await app.stop();
    throw new Error('chromium cannot start');
  }
  const context = await browser.newContext();
  const consoleErrors = [];
  const shots = join(SCREENSHOT_DIR, name ?? 'ui');
  mkdirSync(shots, { recursive: true });

  const ui = {
    app,
    browser,
    context,
    home: app.env.HOME,
    /** Script errors and console errors of every page opened so far. */
    consoleErrors,

    /** Opens the page of window `label` ("main", "workspace-selector", "quick-pane") at the window's size. */
    async open(label = 'main') {
      const page = await context.newPage();
      await page.setViewportSize(WINDOW_SIZES[label]);
      page.on('console', (m) => {
        if (m.type() === 'error') consoleErrors.push(`${label}: ${m.text()} (${m.location().url})`);
      });
      page.on('pageerror', (e) => consoleErrors.push(`${label}: ${e.message}`));
      const file = { main: 'index.html', 'workspace-selector': 'workspace-selector.html', 'quick-pane': 'quick-pane.html' }[label];
      // A window that a command is still creating is not there yet ("window not found"): wait for it
      // outside the browser, so that the page's console holds only what its one load says.
      const url = `${app.url}${file}?window=${label}&token=${app.token}`;
      const started = Date.now();
      while ((await fetch(url)).status === 404) {
        if (Date.now() - started > OPEN_LIMIT_MS) throw new Error(`the window ${label} did not appear`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      await page.goto(url);
      return page;
    },

    /** readUntil on `page`'s behalf: a failure also says what the page shows then (its alerts, where
     *  a refusal of the back end appears; its open dialogs; what has the keyboard). */
    until(page, read, good, what, limitMs) {
      const shown = async () => {
        const alerts = await page.getByRole('alert').allTextContents();
        const rest = await page.evaluate(() => {
          const named = (el) => el.getAttribute('aria-label') ?? document.getElementById(el.getAttribute('aria-labelledby') ?? '')?.textContent
            ?? el.textContent.trim().slice(0, 40);
          const focused = document.activeElement;
          return {
            dialogs: [...document.querySelectorAll('[role="dialog"]')].map(named),
            keyboard: focused ? `${focused.getAttribute('role') ?? focused.tagName.toLowerCase()} ${JSON.stringify(named(focused))}` : 'nothing',
          };
        });
        return `the page shows alerts ${JSON.stringify(alerts)} and dialogs ${JSON.stringify(rest.dialogs)}; the keyboard is at ${rest.keyboard}`;
      };
      return readUntil(read, good, what, limitMs, shown);
    },

    /** A folder under the sandbox's home with `count` short generated videos (ffmpeg, lavfi). */
    makeMediaFolder(relative, count = 1) {
      const folder = join(app.env.HOME, relative);
      mkdirSync(folder, { recursive: true });
      for (let i = 0; i < count; i++) {
        execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10:duration=1',
          '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', '-shortest', '-c:v', 'libx264', '-preset', 'ultrafast',
          '-c:a', 'aac', join(folder, `clip-${String(i + 1).padStart(4, '0')}.mp4`)]);
      }
      return folder;
    },

    /** A plain file under the sandbox's home. */
    makeFile(relative, text = '') {
      const path = join(app.env.HOME, relative);
      mkdirSync(join(path, '..'), { recursive: true });
      writeFileSync(path, text);
      return path;
    },

    /** A command called from a page exactly as the interface calls it: { ok, value }. */
    invoke(page, command, commandArgs = {}) {
      return page.evaluate(([c, a]) => window.__TAMRIX__.invoke(c, a).then((value) => ({ ok: true, value }),
        (value) => ({ ok: false, value: String(value) })), [command, commandArgs]);
    },

    /** A command the test needs to succeed: its value, or the test fails with the back end's text. */
    async call(page, command, commandArgs = {}) {
      const answer = await this.invoke(page, command, commandArgs);
      assert.ok(answer.ok, `${command}: ${answer.value}`);
      return answer.value;
    },

    /** The names of the commands `page` sent to the back end while `work` ran, in order. */
    async commandsSent(page, work) {
      await page.evaluate(() => {
        const ipc = globalThis.__TAMRIX_IPC__;
        window.__unwatchedInvoke = ipc.invoke;
        window.__sent = [];
        ipc.invoke = (command, args) => {
          window.__sent.push(command);
          return window.__unwatchedInvoke.call(ipc, command, args);
        };
      });
      try {
        await work();
        return await page.evaluate(() => window.__sent);
      } finally {
        await page.evaluate(() => {
          globalThis.__TAMRIX_IPC__.invoke = window.__unwatchedInvoke;
        });
      }
    },

    /**
     * A visit to another view and the return from it, each given time to settle (the visit 500 ms, the
     * return 1 s): the names of the commands `page` sent during each. `leave` shows the other view and
     * waits for it; `back` shows the view again and waits until it is drawn.
     */
    async visitAndReturn(page, leave, back) {
      const settle = (ms) => new Promise((r) => setTimeout(r, ms));
      const away = await this.commandsSent(page, async () => {
        await leave();
        await settle(500);
      });
      const returned = await this.commandsSent(page, async () => {
        await back();
        await settle(1000);
      });
      return { away, returned };
    },

    /** The task executions of `type` (a task type's name), as the back end lists them. */
    async tasksOf(page, type) {
      return (await this.call(page, 'list_task_executions', {})).filter((t) => t.taskType === type);
    },

    /** Saves what the page shows as <screenshot folder>/<test name>/<shot>.png. */
    async screenshot(page, shot) {
      await page.screenshot({ path: join(shots, `${shot}.png`), fullPage: true });
    },

    async close() {
      await browser.close().catch(() => {});
      await app.stop();
    },
  };
  return ui;
}
