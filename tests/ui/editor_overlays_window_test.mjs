// The editor's player in the real desktop window (WebKitGTK on a private 1440×900 Xvfb display, run by
// with_display.sh, no window manager), where its picture is a native area above the whole page: at the
// window's default size and at its minimum size the picture has room, and what the page lays over it
// — here the check before a workspace's first transcription, opened over the playing file — is whole
// and takes its clicks, and the picture comes back once it is gone. The file has no transcript, so the
// editor offers to transcribe it, and no models are installed, so the check has something to say.
//
//   node editor_overlays_window_test.mjs <tamrix executable> <npm node_modules> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { makeIndexedInterview, readUntil, scratchFolder, startApp } from '../testing/app_harness.mjs';
import { grabWindow, primaryButtons, windowTitled, withCommands, xdotool } from './x_windows.mjs';

const [EXE, NPM_DIR, SCREENSHOT_DIR] = process.argv.slice(2);
const LIMIT_MS = 60000;
const shots = join(SCREENSHOT_DIR, 'editor_overlays_window');
const until = (read, good, what) => readUntil(read, good, what, LIMIT_MS);

let app;
let media;
let main;

before(async () => {
  mkdirSync(shots, { recursive: true });
  app = await startApp(EXE, [], { TAMRIX_WEBVIEW_CONSOLE: '1' });
  const folder = join(app.env.HOME, 'Movies', 'Interview');
  mkdirSync(folder, { recursive: true });
  ({ media } = await withCommands(app, NPM_DIR, (call) => makeIndexedInterview(call, scratchFolder('tamrix-ui-overlays-'), folder)));
  await app.kill();
  await app.launch('gtk');
  main = await windowTitled('TamRix');
});
after(async () => { await app?.stop(); });

// The window's pixels on the screen (saved as <name>.png too), read as rgb24.
const capture = (name) => grabWindow(main, name ? join(shots, `${name}.png`) : null);

// How many pixels of `rect` (window coordinates) pass `test`.
function count(shot, rect, test) {
  let n = 0;
  for (let y = Math.max(0, rect.y); y < Math.min(shot.height, rect.y + rect.height); y++)
    for (let x = Math.max(0, rect.x); x < Math.min(shot.width, rect.x + rect.width); x++) if (test(...shot.at(x, y))) n++;
  return n;
}

// The talk video is a flat mid-grey picture between black bars: colours the dark theme never paints
// in bulk, and nothing of the page is pure black.
const videoGrey = (r, g, b) => r >= 110 && r <= 145 && Math.abs(r - g) < 6 && Math.abs(r - b) < 6;
const videoBlack = (r, g, b) => r < 8 && g < 8 && b < 8;
// The theme's focus colour (#ffd166): the check's border and the keyboard's ring.
const focusColour = (r, g, b) => r >= 230 && g >= 185 && g <= 230 && b >= 70 && b <= 135;

// The player's native video area: the largest child of the window's own X window, where it stands
// in the window and whether it is shown.
function videoArea() {
  const children = execFileSync('xwininfo', ['-children', '-id', main], { encoding: 'utf8' }).split('\n')
    .map((l) => l.match(/^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s/))
    .filter(Boolean)
    .map(([, id, w, h, x, y]) => ({ id, x: Number(x), y: Number(y), width: Number(w), height: Number(h) }))
    .sort((a, b) => b.width * b.height - a.width * a.height);
  const [area] = children;
  if (!area) return null;
  area.shown = /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', area.id], { encoding: 'utf8' }));
  return area;
}

// The rows of `shot` where at least `least` pixels in a row between `from` and `to` pass `test`,
// with where that run starts and ends.
function longRuns(shot, test, least, from = 0, to = shot.width) {
  const rows = [];
  for (let y = 0; y < shot.height; y++) {
    let start = -1;
    for (let x = from; x <= to; x++) {
      if (x < to && test(...shot.at(x, y))) {
        if (start < 0) start = x;
      } else if (start >= 0) {
        if (x - start >= least) rows.push({ y, left: start, right: x });
        start = -1;
      }
    }
  }
  return rows;
}

// The check and the list that has the keyboard in it, both drawn in the focus colour: the dialog's
// border is the widest box of it, the list's ring the first long line inside below its top.
function dialogAndList(shot) {
  const edges = longRuns(shot, focusColour, 300);
  if (edges.length < 2) return null;
  const dialog = { x: edges[0].left, y: edges[0].y, width: edges[0].right - edges[0].left, height: edges.at(-1).y - edges[0].y };
  const inside = longRuns(shot, focusColour, 120, dialog.x + 4, dialog.x + dialog.width - 4).filter((r) => r.y > dialog.y + 4 && r.y < dialog.y + dialog.height - 4);
  if (inside.length === 0) return null;
  const top = inside[0];
  const bottom = inside.find((r) => r.y > top.y + 12);
  if (!bottom) return null;
  return { dialog, list: { x: top.left, y: top.y, width: top.right - top.left, height: bottom.y - top.y } };
}

const visibleWindows = () => xdotool('search', '--onlyvisible', '--name', '.*').split('\n').filter(Boolean);
const size = (id) => Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));

test('at the window default size the editor picture is at least 320×180', async () => {
  xdotool('windowfocus', '--sync', main);
  // Keys sent while the page still loads are lost: the library is drawn (its picture of the talk) first.
  await until(() => count(capture(), { x: 0, y: 0, width: 4000, height: 4000 }, videoGrey), (n) => n > 5000, 'the library drawn');
  xdotool('key', '--window', main, 'alt+2');
  await new Promise((r) => setTimeout(r, 500));
  xdotool('type', '--window', main, '--delay', '5', media.mediaFilePath);
  xdotool('key', '--window', main, 'Return');
  const area = await until(videoArea, (a) => a?.shown && count(capture(), a, videoGrey) > 1000, 'the video drawn in its area');
  capture('editor');
  assert.ok(area.width >= 320 && area.height >= 180, `a picture of ${area.width}×${area.height}`);
});

test('the transcription check opened over the playing file is whole: its list shows and opens there, and the picture comes back after', async () => {
  const area = videoArea();
  // Play stands under the picture at its left; the empty transcript's Transcribe is the primary
  // button nearest the picture on its left.
  xdotool('mousemove', '--window', main, String(area.x + 20), String(area.y + area.height + 20));
  xdotool('click', '1');
  const transcribe = primaryButtons(capture()).filter((b) => b.x + b.width < area.x).sort((a, b) => b.x + b.width - (a.x + a.width))[0];
  assert.ok(transcribe, 'Transcribe beside the player');
  xdotool('mousemove', '--window', main, String(transcribe.x + transcribe.width / 2), String(transcribe.y + transcribe.height / 2));
  xdotool('click', '1');
  const found = await until(() => dialogAndList(capture()), Boolean, 'the check with its list drawn');
  // The right half of the list, but for its arrow: the picture stood there.
  const { list } = found;
  const right = { x: list.x + Math.round(list.width * 0.45), y: list.y + 5, width: Math.round(list.width * 0.55) - 40, height: list.height - 10 };
  const video = (shot) => count(shot, right, videoGrey) + count(shot, right, videoBlack);
  let shot = capture('check');
  shot = await until(() => capture(), (s) => video(s) === 0, 'the check drawn over where the picture was').catch(() => shot);
  capture('check');
  assert.equal(video(shot), 0, `the pixels of the list's right half are the list's: ${JSON.stringify(found)}`);

  const before = new Set(visibleWindows());
  xdotool('mousemove', '--window', main, String(right.x + right.width * 0.6), String(list.y + list.height / 2));
  xdotool('click', '1');
  const popup = await until(() => visibleWindows().filter((id) => !before.has(id) && size(id).WIDTH >= 100 && size(id).HEIGHT >= 100), (ids) => ids.length > 0,
    'the language list open');
  capture('list-open');
  xdotool('key', 'Escape');
  await until(visibleWindows, (ids) => !ids.includes(popup[0]), 'the list closed');

  // Escape is the check's Cancel.
  xdotool('key', '--window', main, 'Escape');
  await until(() => dialogAndList(capture()), (d) => d === null, 'the check closed');
  const back = await until(videoArea, (a) => a?.shown && count(capture(), a, videoGrey) > 1000, 'the picture back');
  capture('after-check');
  assert.deepEqual([back.x, back.y, back.width, back.height], [area.x, area.y, area.width, area.height]);
});

test('at the window minimum size, 1000×700, the picture is still at least 320×180', async () => {
  // No window manager: the window takes the size it is given, as a user's drag would give it.
  xdotool('windowsize', '--sync', main, '1000', '700');
  const area = await until(() => {
    const a = videoArea();
    return a?.shown && size(main).WIDTH === 1000 && count(capture(), a, videoGrey) > 1000 ? a : null;
  }, (a) => a !== null && a.x + a.width <= 1000, 'the video drawn in its area, inside the smaller window');
  capture('editor-at-1000');
  assert.ok(area.width >= 320 && area.height >= 180, `a picture of ${area.width}×${area.height}`);
});

test('no page wrote an error to its console', () => {
  const plain = app.output.replace(/\x1b\[[0-9;]*m/g, '');
  const errors = plain.split('\n').filter((l) => /: CONSOLE (\w+ )?ERROR |ERROR webview/.test(l));
  assert.deepEqual(errors, []);
});
