// What a user waits for in the real desktop window (WebKitGTK) and in Debian's chromium beside it on
// the same private Xvfb display (1440×900, run by with_display.sh), both at 1296×810, with a two-hour
// interview's transcript (20,000 words) open in the editor. Every figure is read from the screen: the
// input goes to the display through XTest and the screen's pixels are read until they change
// (screen_change), so what either program adds after its page's own work (its compositing, its
// frame clock) is in the figure, as it is in what the user sees. The page's boxes, to know where to
// click and which pixels to watch, come from the page: for the window through a script the flow
// program runs in its pages (TAMRIX_WEBVIEW_SCRIPT), reported through the console, for chromium
// from the same function evaluated in the page.
//
// Figures (medians of their runs, each visit's for the views; "drawn": the last change before the
// picture stood still for 300 ms):
//   - the first click of a session on "Index workspace" to the first drawn answer, and the second;
//   - every view change, the editor's return included, from the click on the view's button to the
//     view drawn;
//   - a deletion and an undo (Delete and Ctrl+Z on a selected word) to the word drawn changed;
//   - a click on a word to the player's time drawn at it;
//   - a wheel scroll of the transcript to its last drawn frame.
// Goals: the first click ≤ 100 ms; every view change ≤ 100 ms; in the window a deletion, an undo and
// a word click within 1.5× chromium's.
//
//   with_display.sh node window_bench.mjs <flow_app executable> <npm node_modules> <screen_change helper>
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { readUntil, scratchFolder, startApp } from '../../tests/testing/app_harness.mjs';
import { windowTitled, withCommands, xdotool } from '../../tests/ui/x_windows.mjs';
import { makeLongAudio, storeLongTranscript } from './long_transcript.mjs';

const [exe, npmDir, screenChange] = process.argv.slice(2);
const RUNS = 7;
const WIDTH = 1296;
const HEIGHT = 810;
const LIMIT_MS = 60000;
const VIEWS = ['Library', 'Editor', 'Search', 'Editor', 'People', 'Shots', 'Editor', 'Export', 'Settings', 'Editor', 'Library'];
const median = (xs) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] : NaN);
const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(0)} ms` : 'n/a');
const pause = (t) => new Promise((r) => setTimeout(r, t));

// What the benchmark needs of the page: the boxes of the controls it uses and of what it watches, in
// the page's pixels. Classes are this benchmark's way in (it reads, it never asserts).
function pageState() {
  const box = (e) => {
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 ? { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) } : null;
  };
  const buttons = [...document.querySelectorAll('button')];
  const nav = Object.fromEntries([...document.querySelectorAll('nav button')].map((b) => [b.textContent, box(b)]));
  const centre = document.querySelector('main');
  const transcript = document.querySelector('[aria-label="Transcript"]');
  const area = box(transcript);
  const words = area
    ? [...transcript.querySelectorAll('.tok.word')]
        .map(box)
        .filter((b) => b && b.y > area.y + 10 && b.y + b.h < area.y + area.h - 10)
        .slice(0, 40)
    : [];
  return {
    view: centre?.getAttribute('aria-label') ?? null,
    centre: box(centre),
    index: box(buttons.find((b) => b.textContent === 'Index workspace')),
    offer: [...document.querySelectorAll('[role="dialog"], dialog[open]')].some((d) => d.textContent.includes('Before the first index')),
    nav,
    transcript: area,
    words,
    time: box(document.querySelector('[data-testid="player-time"]')),
    saving: [...document.querySelectorAll('[role="status"]')].some((e) => e.textContent.includes('Saving…')),
  };
}

const reporter = `(() => {
  const state = ${pageState.toString()};
  let last = '';
  setInterval(() => {
    if (!document.body) return;
    const now = JSON.stringify(state());
    if (now !== last) console.log('window-bench-page ' + now);
    last = now;
  }, 50);
})();`;

// One input and the screen's answer in `rect` (page pixels, the page at `place()` on the screen). A
// scrolling area's right edge is left out: the window's scroll indicator shows when its content
// changes and fades out over a second and a half, which is no part of the answer.
const SCROLL_INDICATOR = 16;
function watch(place, rect, action, limitMs = 5000) {
  const origin = place();
  const w = rect.w > 200 ? rect.w - SCROLL_INDICATOR : rect.w;
  const r = { x: origin.x + rect.x, y: origin.y + rect.y, w, h: rect.h };
  const input = action.map((v) => (typeof v === 'object' ? [origin.x + v.x, origin.y + v.y] : [v])).flat();
  return JSON.parse(execFileSync(screenChange, [r.x, r.y, r.w, r.h, limitMs, ...input].map(String), { encoding: 'utf8', timeout: limitMs + 10000 }));
}
const centreOf = (b) => ({ x: b.x + Math.round(b.w / 2), y: b.y + Math.round(b.h / 2) });

// The same measures for a program whose page state `read()` answers, its page at `origin()`.
async function measure(label, origin, read, openFile) {
  const until = (good, what) => readUntil(read, (s) => s && good(s), `${label}: ${what}`, LIMIT_MS);
  const out = { label };
  await until((s) => s.index && s.nav.Editor, 'the library drawn');
  await pause(1500);
  // "Index workspace", first of the session then again; the answer is watched beside the button, in
  // the middle of the window, where the offer opens.
  const middle = { x: Math.round(WIDTH / 2) - 150, y: Math.round(HEIGHT / 2) - 100, w: 300, h: 200 };
  const offers = [];
  for (let i = 0; i < 2; i++) {
    const state = await until((s) => s.index && !s.offer, 'the offer closed');
    offers.push(watch(origin, middle, ['click', centreOf(state.index)]).changedMs);
    await until((s) => s.offer, 'the offer shown');
    xdotool('key', 'Escape');
    await until((s) => !s.offer, 'the offer dismissed');
    await pause(500);
  }
  out.offer = offers;
  await openFile();
  await until((s) => s.view === 'Library', 'the library again');
  await pause(1000);

  // View changes: the whole centre area is watched.
  const visits = {};
  for (let i = 0; i < 2; i++) {
    for (const name of VIEWS) {
      const state = await until((s) => s.nav[name] && s.centre, `the ${name} button`);
      if (state.view === name) continue;
      const seen = watch(origin, state.centre, ['click', centreOf(state.nav[name])]);
      await until((s) => s.view === name, `the ${name} view`);
      (visits[name] ??= []).push(seen.settledMs);
      await pause(300);
    }
  }
  out.views = visits;

  // The editor's edits, on words of the transcript on the screen.
  await until((s) => s.view !== 'Editor' && s.nav.Editor, 'a view beside the editor');
  const going = await read();
  if (going.view !== 'Editor') watch(origin, going.centre, ['click', centreOf(going.nav.Editor)]);
  const editing = await until((s) => s.view === 'Editor' && s.words.length > 20 && s.time, 'the transcript drawn');
  out.click = [];
  out.deletion = [];
  out.undo = [];
  for (let i = 0; i < RUNS; i++) {
    const word = editing.words[2 * i + 3];
    out.click.push(watch(origin, editing.time, ['click', centreOf(word)]).changedMs);
    await pause(300);
    const cover = { x: word.x - 2, y: word.y - 2, w: word.w + 4, h: word.h + 4 };
    out.deletion.push(watch(origin, cover, ['key', 'Delete']).changedMs);
    await until((s) => !s.saving, 'the deletion stored');
    await pause(300);
    out.undo.push(watch(origin, cover, ['key', 'Control_L+z']).changedMs);
    await until((s) => !s.saving, 'the undo stored');
    await pause(300);
  }
  out.scroll = [];
  for (let i = 0; i < RUNS; i++) {
    const at = centreOf(editing.transcript);
    out.scroll.push(watch(origin, editing.transcript, ['wheel', at, i % 2 ? -5 : 5]).settledMs);
  }
  return out;
}

function print(results) {
  const line = (what, key, goal) => {
    const row = results.map((r) => `${r.label} ${ms(median(r[key]))}`).join(', ');
    console.log(`${what}: ${row} (median of ${results[0][key].length}; ${goal})`);
  };
  for (const r of results)
    console.log(`${r.label}: "Index workspace", the session's first click to the offer drawn ${ms(r.offer[0])}, the second ${ms(r.offer[1])} (goal: the first <= 100 ms)`);
  const names = [...new Set(VIEWS)];
  for (const r of results) {
    const each = names.map((n) => `${n === 'Editor' ? 'Editor (return)' : n} ${(r.views[n] ?? []).map(ms).join(' then ')}`).join(', ');
    const all = Object.values(r.views).flat();
    console.log(`${r.label}: view change to the view drawn, two-hour transcript open, each visit: ${each}; slowest ${ms(Math.max(...all))} (goal: each <= 100 ms)`);
  }
  line('deletion, Delete to the word drawn struck', 'deletion', 'goal: the window within 1.5x chromium');
  line('undo, Ctrl+Z to the word drawn again', 'undo', 'goal: the window within 1.5x chromium');
  line("word click to the player's time drawn", 'click', 'goal: the window within 1.5x chromium');
  line('wheel scroll of 5 notches to its last frame drawn', 'scroll', 'for comparison');
  const [window, browser] = results;
  if (window && browser) {
    const ratio = (key) => (median(window[key]) / median(browser[key])).toFixed(2);
    console.log(`window over chromium: deletion ${ratio('deletion')}x, undo ${ratio('undo')}x, word click ${ratio('click')}x, scroll ${ratio('scroll')}x (goal <= 1.5x)`);
  }
}

const scratch = scratchFolder('tamrix-bench-window-');
const script = join(scratch, 'report.js');
writeFileSync(script, reporter);
const app = await startApp(exe, [], { TAMRIX_WEBVIEW_CONSOLE: '1', TAMRIX_WEBVIEW_SCRIPT: script });
const results = [];
try {
  const folder = join(app.env.HOME, 'Movies', 'Long');
  mkdirSync(folder, { recursive: true });
  const audio = makeLongAudio(folder);
  const media = await withCommands(app, npmDir, async (call) => {
    const created = await call('create_workspace', { name: 'Long', parentPath: folder });
    const m = { workspaceId: created.workspace.id, mediaFilePath: audio };
    await call('get_media_transcript', m);
    return m;
  });
  storeLongTranscript(folder, media.workspaceId, audio);

  // The window: its page's state from the console; the file opened from the keyboard (Alt+2 and the
  // file's path), as a user opens one.
  await app.kill();
  const from = app.output.length;
  await app.launch('gtk');
  // The program sizes and places its window itself (90% of the display's 1440×900 is 1296×810), and
  // may do so after it first shows: the window's place is read at each input.
  const main = await windowTitled('TamRix');
  xdotool('windowfocus', '--sync', main);
  const origin = () => {
    const geometry = Object.fromEntries(xdotool('getwindowgeometry', '--shell', main).split('\n').map((l) => l.split('=')));
    return { x: Number(geometry.X), y: Number(geometry.Y) };
  };
  const readWindow = () => {
    const lines = app.output.slice(from).match(/window-bench-page (.*)/g);
    return lines ? JSON.parse(lines.at(-1).slice('window-bench-page '.length)) : null;
  };
  await readUntil(readWindow, (s) => s && s.index, 'the window drawn', LIMIT_MS);
  const openFile = async () => {
    xdotool('key', '--window', main, 'alt+2');
    await pause(500);
    xdotool('type', '--window', main, '--delay', '5', audio);
    xdotool('key', '--window', main, 'Return');
    await readUntil(readWindow, (s) => s && s.words.length > 20, 'the transcript in the window', LIMIT_MS);
    xdotool('key', '--window', main, 'alt+1');
    await readUntil(readWindow, (s) => s && s.view === 'Library', 'the library again', LIMIT_MS);
  };
  results.push(await measure('window', origin, readWindow, openFile));

  // Chromium beside it: a window of its own on the same display (no tabs, no toolbar), its page the
  // headless front end's, the file named in its address as the editor's.
  await app.kill();
  await app.launch();
  const { chromium } = createRequire(join(npmDir, 'noop.js'))('playwright-core');
  const url = `${app.url}index.html?window=main&token=${app.token}&media=${encodeURIComponent(audio)}`;
  const context = await chromium.launchPersistentContext(join(scratch, 'chromium'), {
    executablePath: '/usr/bin/chromium', headless: false, viewport: null, timeout: LIMIT_MS,
    args: ['--no-sandbox', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--test-type', `--app=${url}`, `--window-size=${WIDTH},${HEIGHT}`, '--window-position=0,0'],
  });
  try {
    const page = await readUntil(() => context.pages().find((p) => p.url().startsWith(app.url)), Boolean, 'the chromium page', LIMIT_MS);
    const readPage = () => page.evaluate(`(${pageState.toString()})()`).catch(() => null);
    await readUntil(readPage, (s) => s && s.index, 'the page drawn', LIMIT_MS);
    const browser = xdotool('search', '--onlyvisible', '--class', 'chromium').split('\n').at(-1);
    xdotool('windowfocus', '--sync', browser);
    // The page's place on the screen: the window's, below whatever the browser draws above its page.
    const place = await page.evaluate(() => ({ x: window.screenX + (window.outerWidth - window.innerWidth) / 2, y: window.screenY + window.outerHeight - window.innerHeight }));
    results.push(await measure('chromium', () => ({ x: Math.round(place.x), y: Math.round(place.y) }), readPage, async () => {
      await readUntil(readPage, (s) => s && s.nav.Editor, 'the editor button', LIMIT_MS);
      await page.getByRole('button', { name: 'Editor', exact: true }).click();
      await readUntil(readPage, (s) => s && s.words.length > 20, 'the transcript in chromium', LIMIT_MS);
      await page.getByRole('button', { name: 'Library', exact: true }).click();
    }));
  } finally {
    await context.close().catch(() => {});
  }
} finally {
  await app.stop();
}
print(results);
