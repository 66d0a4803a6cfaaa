// The three pages in the real WebKitGTK windows (run on a private Xvfb display by with_display.sh):
// the workspace selector of a first start, driven with the keyboard to create a workspace, then the
// main window that opens on it, centred on the screen as its set-up says, and the quick pane that the
// global shortcut brings up. Each window is captured from the display and must not be blank, and no
// page may write an error to its console (read from the program's output, where
// TAMRIX_WEBVIEW_CONSOLE=1 sends it).
//
//   node window_pages_test.mjs <tamrix executable> <npm node_modules> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startApp } from '../testing/app_harness.mjs';
import { grabWindow, windowTitled, xdotool } from './x_windows.mjs';

const [EXE, , SCREENSHOT_DIR] = process.argv.slice(2);
const shots = join(SCREENSHOT_DIR, 'window_pages');
const LIMIT_MS = 60000;

let app;
before(async () => {
  mkdirSync(shots, { recursive: true });
  app = await startApp(EXE, [], { TAMRIX_WEBVIEW_CONSOLE: '1' });
  await app.kill();
  await app.launch('gtk');
});
after(async () => { await app?.stop(); });

// What the display shows inside the window: distinct colours, and the share of the commonest one.
function capture(id, name) {
  const g = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
  // The part of the window on the screen (a window may be moved while it is being shown).
  const [screenWidth, screenHeight] = xdotool('getdisplaygeometry').split(' ').map(Number);
  const x = Math.max(0, g.X), y = Math.max(0, g.Y);
  const width = Math.min(g.X + g.WIDTH, screenWidth) - x, height = Math.min(g.Y + g.HEIGHT, screenHeight) - y;
  const grab = ['-v', 'error', '-f', 'x11grab', '-video_size', `${width}x${height}`, '-i', `${process.env.DISPLAY}+${x},${y}`,
    '-frames:v', '1'];
  execFileSync('ffmpeg', [...grab, '-y', join(shots, `${name}.png`)]);
  const pixels = execFileSync('ffmpeg', [...grab, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20 });
  const counts = new Map();
  for (let i = 0; i < pixels.length; i += 3) {
    const c = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
    counts.set(c, (counts.get(c) ?? 0) + 1);
  }
  return { colours: counts.size, commonest: Math.max(...counts.values()) / (pixels.length / 3) };
}

// A page draws after its scripts ran: wait until the window shows more than a background.
async function drawn(id, name) {
  const started = Date.now();
  for (;;) {
    const seen = capture(id, name);
    if (seen.colours >= 16 && seen.commonest < 0.99) return seen;
    if (Date.now() - started > LIMIT_MS) return seen;
    await new Promise((r) => setTimeout(r, 200));
  }
}

const notBlank = (seen, what) => assert.ok(seen.colours >= 16 && seen.commonest < 0.99, `${what}: ${JSON.stringify(seen)}`);

test('the workspace selector of a first start is drawn and works from the keyboard', async () => {
  const selector = await windowTitled('Choose Workspace');
  notBlank(await drawn(selector, 'workspace-selector'), 'the selector');
  const folder = join(app.env.HOME, 'Footage');
  mkdirSync(folder, { recursive: true });
  xdotool('windowfocus', '--sync', selector);
  // The folder field is the first control; Enter submits the form.
  xdotool('key', '--window', selector, 'Tab');
  xdotool('type', '--window', selector, '--delay', '5', folder);
  xdotool('key', '--window', selector, 'Return');
  notBlank(await drawn(await windowTitled('TamRix'), 'main'), 'the main window');
});

// The set-up sizes the main window to nine tenths of its monitor's work area and centres it there,
// with no window manager to place it either (the test's display has none): on this 1440×900 display
// 1296×810 at 72,45. It was first made and hidden while the selector was open.
test('the main window opens centred on the screen at nine tenths of it', async () => {
  const [width, height] = xdotool('getdisplaygeometry').split(' ').map(Number);
  const size = { WIDTH: Math.round(width * 0.9), HEIGHT: Math.round(height * 0.9) };
  const wanted = { X: Math.trunc((width - size.WIDTH) / 2), Y: Math.trunc((height - size.HEIGHT) / 2), ...size };
  const main = await windowTitled('TamRix');
  const geometry = () => Object.fromEntries(xdotool('getwindowgeometry', '--shell', main).split('\n').map((l) => l.split('='))
    .filter(([k]) => k in wanted).map(([k, v]) => [k, Number(v)]));
  const started = Date.now();
  let seen = geometry();
  while (JSON.stringify(seen) !== JSON.stringify(wanted) && Date.now() - started < LIMIT_MS) {
    await new Promise((r) => setTimeout(r, 200));
    seen = geometry();
  }
  assert.deepEqual(seen, wanted);
});

test('the quick pane comes with the shortcut and is drawn', async () => {
  xdotool('key', 'ctrl+shift+period');
  notBlank(await drawn(await windowTitled('Quick Entry'), 'quick-pane'), 'the quick pane');
});

// GTK's X input method, named in the environment here (a Chinese, Japanese, Korean or Thai locale gets it
// by default), stopped a window's drawing for good once one of its text fields took the keys: the page
// went on, the window kept its picture. The window takes GTK's own input method instead and draws what
// is typed. The editor's file field takes the keys when the editor is shown.
test('with the X input method in the environment the main window draws what is typed into a field', async () => {
  const changed = (a, b) => {
    let n = 0;
    for (let i = 0; i < a.pixels.length; i += 3) if (a.pixels[i] !== b.pixels[i] || a.pixels[i + 1] !== b.pixels[i + 1] || a.pixels[i + 2] !== b.pixels[i + 2]) n++;
    return n;
  };
  const until = async (read, good, what) => {
    for (const started = Date.now(); ; await new Promise((r) => setTimeout(r, 200))) {
      const seen = read();
      if (good(seen)) return seen;
      assert.ok(Date.now() - started < LIMIT_MS, `${what}: ${seen}`);
    }
  };
  await app.kill();
  app.env.GTK_IM_MODULE = 'xim';
  try {
    await app.launch('gtk');
    const main = await windowTitled('TamRix');
    notBlank(await drawn(main, 'xim-main'), 'the main window');
    xdotool('windowfocus', '--sync', main);
    const library = grabWindow(main);
    // Keys sent while the page still loads are lost: Alt+2 is pressed until the editor is drawn.
    await until(() => {
      xdotool('key', '--window', main, 'alt+2');
      return changed(library, grabWindow(main));
    }, (n) => n > 10000, 'the editor drawn');
    await new Promise((r) => setTimeout(r, 1000));
    const before = grabWindow(main);
    xdotool('type', '--window', main, '--delay', '40', 'typed in the window');
    const typed = await until(() => changed(before, grabWindow(main, join(shots, 'xim-typed.png'))), (n) => n > 200, 'the typed text drawn');
    assert.ok(typed > 200);
    assert.match(app.output, /X input method \(XIM\) would stop the windows' pages from drawing/);
  } finally {
    delete app.env.GTK_IM_MODULE;
  }
});

test('no page wrote an error to its console', () => {
  const plain = app.output.replace(/\x1b\[[0-9;]*m/g, '');
  // WebKit writes "<source>:<line>:<column>: CONSOLE <level> <text>"; the pages' own reports are
  // log lines of target webview.
  const errors = plain.split('\n').filter((l) => /: CONSOLE (\w+ )?ERROR |ERROR webview/.test(l));
  assert.deepEqual(errors, []);
});
