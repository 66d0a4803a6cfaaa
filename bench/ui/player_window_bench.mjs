// The editor's player in the real desktop window (WebKitGTK on a private Xvfb display, run by
// with_display.sh): the page's main-thread time per second of playback, with the page's check of what
// lies over the picture as it ships and without it, each in a run of its own. The main thread is the
// web process's first thread, its time the kernel's count (schedstat); the checks are counted in the
// page, by a script the flow program runs before the page's own (TAMRIX_WEBVIEW_SCRIPT) that reports through the
// page's console (TAMRIX_WEBVIEW_CONSOLE). Goal: the check adds under 1 ms per second of playback.
//
// The file is transcribed first (the flow program's tiny recognition model forced to known words), so
// that the transcript follows the play head as it does for a user.
//
//   node player_window_bench.mjs <flow_app executable> <npm node_modules>
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeIndexedInterview, readUntil, run, scratchFolder, startApp } from '../../tests/testing/app_harness.mjs';
import { grabWindow, windowTitled, withCommands, xdotool } from '../../tests/ui/x_windows.mjs';

const [exe, npmDir] = process.argv.slice(2);
const PLAY_MS = 6000;
// Runs with and without the check, taken in turn; the figures are the medians.
const ROUNDS = 3;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const LIMIT_MS = 60000;

// Counts the page's questions of the whole document about what it lays over others (the check's
// query names the tooltip role), and reports them once a second. Without the check, the player's
// watch of the document is never started, so nothing but its first placing asks.
const watch = (withCheck) => `(() => {
  let asked = 0;
  let askedMs = 0;
  const query = Document.prototype.querySelectorAll;
  Document.prototype.querySelectorAll = function (selector) {
    if (!String(selector).includes('[role="tooltip"]')) return query.call(this, selector);
    const start = performance.now();
    const found = query.call(this, selector);
    asked += 1;
    askedMs += performance.now() - start;
    return found;
  };
  if (!${withCheck}) {
    const observe = MutationObserver.prototype.observe;
    MutationObserver.prototype.observe = function (target, options) {
      if (target === document.documentElement && options?.subtree) return;
      return observe.call(this, target, options);
    };
  }
  setInterval(() => console.log('player-bench asked ' + asked + ' in ' + askedMs.toFixed(3)), 250);
})();`;

// The talk video is a flat mid-grey picture, a colour the dark theme never paints in bulk.
function greyPixels(shot) {
  let n = 0;
  const p = shot.pixels;
  for (let i = 0; i < p.length; i += 3) if (p[i] >= 110 && p[i] <= 145 && Math.abs(p[i] - p[i + 1]) < 6 && Math.abs(p[i] - p[i + 2]) < 6) n++;
  return n;
}

// The web process of the program's window: a descendant of the program named by WebKit.
function webProcess(root) {
  const parent = new Map();
  const names = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      names.set(pid, stat.slice(stat.indexOf('(') + 1, close));
      parent.set(pid, stat.slice(close + 2).split(' ')[1]);
    } catch {
      // gone meanwhile
    }
  }
  const under = (pid) => {
    for (let p = pid; p && p !== '1'; p = parent.get(p)) if (p === String(root)) return true;
    return false;
  };
  return [...names].find(([pid, name]) => name.startsWith('WebKitWebProces') && under(pid))?.[0] ?? null;
}
const mainThreadNs = (pid) => Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]);

const scratch = scratchFolder('tamrix-bench-player-');
const models = join(scratch, 'models');
run(exe, ['write-models', models]);
const app = await startApp(exe, [], {
  TAMRIX_MODEL_DIR: models, TAMRIX_TEST_CTC_ORACLE: '1', TAMRIX_TEST_FORCED_TEXT: 'the quick brown fox', TAMRIX_WEBVIEW_CONSOLE: '1',
});
const results = {};
try {
  const folder = join(app.env.HOME, 'Movies', 'Interview');
  mkdirSync(folder, { recursive: true });
  const { media } = await withCommands(app, npmDir, async (call) => {
    const made = await makeIndexedInterview(call, scratch, folder);
    await call('transcribe_media_file', made.media);
    return made;
  });
  for (const withCheck of Array.from({ length: ROUNDS * 2 }, (_, i) => i % 2 === 0)) {
    const script = join(scratch, `watch-${withCheck}.js`);
    writeFileSync(script, watch(withCheck));
    app.env.TAMRIX_WEBVIEW_SCRIPT = script;
    await app.kill();
    const from = app.output.length;
    await app.launch('gtk');
    const main = await windowTitled('TamRix');
    xdotool('windowfocus', '--sync', main);
    const library = await readUntil(() => greyPixels(grabWindow(main)), (n) => n > 5000, 'the library drawn', LIMIT_MS);
    xdotool('key', '--window', main, 'alt+2');
    await new Promise((r) => setTimeout(r, 500));
    xdotool('type', '--window', main, '--delay', '5', media.mediaFilePath);
    xdotool('key', '--window', main, 'Return');
    await readUntil(() => greyPixels(grabWindow(main)), (n) => n > 1000 && n !== library, 'the video drawn', LIMIT_MS);
    await new Promise((r) => setTimeout(r, 1500));
    const asked = () => {
      const last = [...app.output.slice(from).matchAll(/player-bench asked (\d+) in ([\d.]+)/g)].at(-1);
      return last ? [Number(last[1]), Number(last[2])] : [0, 0];
    };
    const web = webProcess(app.child.pid);
    if (!web) throw new Error('no web process found');
    // Space plays from the transcript's keys (a key sent before the transcript has them is lost, so
    // it is pressed again until the saved session has the play head moving); the pointer stays out
    // of the window.
    xdotool('mousemove', '0', '0');
    const session = join(app.env.XDG_CONFIG_HOME, 'com.norva.tamrix', 'recovery', 'session-main.json');
    const playHead = () => {
      try {
        return JSON.parse(readFileSync(session, 'utf8')).slots?.editor?.atMs ?? 0;
      } catch {
        return 0;
      }
    };
    for (let tries = 0; ; tries++) {
      const before = playHead();
      xdotool('key', '--window', main, 'space');
      if (await readUntil(playHead, (ms) => ms > before + 300, 'playing', 5000).catch(() => null)) break;
      if (tries === 10) throw new Error('the player did not play');
    }
    const [ns0, asked0, t0] = [mainThreadNs(web), asked(), performance.now()];
    await new Promise((r) => setTimeout(r, PLAY_MS));
    const [ns1, asked1, t1] = [mainThreadNs(web), asked(), performance.now()];
    xdotool('key', '--window', main, 'space');
    const seconds = (t1 - t0) / 1000;
    (results[withCheck ? 'with' : 'without'] ??= []).push({
      msPerSecond: (ns1 - ns0) / 1e6 / seconds,
      checksPerSecond: (asked1[0] - asked0[0]) / seconds,
      queryMsPerSecond: (asked1[1] - asked0[1]) / seconds,
    });
  }
  const of = (mode, key) => median(results[mode].map((r) => r[key]));
  const [on, off] = [of('with', 'msPerSecond'), of('without', 'msPerSecond')];
  console.log(`player in the window, ${PLAY_MS / 1000} s of playback (median of ${ROUNDS} runs each): the page's main thread ` +
    `${on.toFixed(1)} ms a second with the overlap check, ${off.toFixed(1)} ms without it, a difference of ${(on - off).toFixed(1)} ms ` +
    `(runs with: ${results.with.map((r) => r.msPerSecond.toFixed(1)).join(', ')}; without: ${results.without.map((r) => r.msPerSecond.toFixed(1)).join(', ')}); ` +
    `the check ran ${of('with', 'checksPerSecond').toFixed(1)} times a second, its document queries ${of('with', 'queryMsPerSecond').toFixed(3)} ms a second ` +
    '(goal: the check adds under 1 ms a second)');
} finally {
  await app.stop();
}
