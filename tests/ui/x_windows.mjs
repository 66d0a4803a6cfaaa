// The real windows on the test's Xvfb display, found through xdotool: what the WebKitGTK window tests share.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { Client, loadWs } from '../testing/app_harness.mjs';

export const WINDOW_LIMIT_MS = 60000;

export const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: WINDOW_LIMIT_MS }).trim();

// The visible window of that exact title. The search fails when a window it walks goes away under
// it (the program makes and drops windows while it starts), so it is tried again.
export async function windowTitled(title) {
  const started = Date.now();
  for (;;) {
    try {
      return xdotool('search', '--sync', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
    } catch (e) {
      if (Date.now() - started > WINDOW_LIMIT_MS) throw e;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
}

// Closes the window as a window manager does for the user's close button (the display has none): the
// program gets WM_DELETE_WINDOW from tests/ui/close_window.cpp, the helper at `closer`.
export const closeWindow = (closer, id) => execFileSync(closer, [id], { encoding: 'utf8', timeout: WINDOW_LIMIT_MS });

// Runs `work(call)` with the program's commands through a connection of the main window's page, the way
// a window test prepares its files before the window starts; `call` fails the test on a refusal.
export async function withCommands(app, npmDir, work) {
  const client = new Client(loadWs(npmDir), `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await client.open();
  const call = async (command, args) => {
    const answer = await client.invoke(command, args);
    assert.ok(answer?.ok, `${command}: ${JSON.stringify(answer)}`);
    return answer.value;
  };
  try {
    return await work(call);
  } finally {
    client.close();
  }
}

// The window's pixels on the screen as rgb24 (saved as the PNG `file` too, when given): its size, the
// bytes and the colour at a point of the window.
export function grabWindow(id, file = null) {
  const g = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
  const grab = ['-v', 'error', '-f', 'x11grab', '-video_size', `${g.WIDTH}x${g.HEIGHT}`, '-i', `${process.env.DISPLAY}+${g.X},${g.Y}`, '-frames:v', '1'];
  if (file) execFileSync('ffmpeg', [...grab, '-y', file]);
  const pixels = execFileSync('ffmpeg', [...grab, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20 });
  const at = (x, y) => {
    const i = (Math.round(y) * g.WIDTH + Math.round(x)) * 3;
    return [pixels[i], pixels[i + 1], pixels[i + 2]];
  };
  return { width: g.WIDTH, height: g.HEIGHT, pixels, at };
}

// The theme's primary buttons (#4c9aff) in a grabbed window: the boxes of the patches of that colour
// at least a button's size.
const accentColour = (r, g, b) => Math.abs(r - 76) < 24 && Math.abs(g - 154) < 24 && b >= 225;
export function primaryButtons(shot) {
  const STEP = 2;
  const w = Math.ceil(shot.width / STEP), h = Math.ceil(shot.height / STEP);
  const seen = new Uint8Array(w * h);
  const on = (i, j) => accentColour(...shot.at(Math.min(i * STEP, shot.width - 1), Math.min(j * STEP, shot.height - 1)));
  const boxes = [];
  for (let j = 0; j < h; j++) {
    for (let i = 0; i < w; i++) {
      if (seen[j * w + i] || !on(i, j)) continue;
      const box = { left: i, right: i, top: j, bottom: j };
      const stack = [[i, j]];
      seen[j * w + i] = 1;
      while (stack.length) {
        const [x, y] = stack.pop();
        box.left = Math.min(box.left, x), box.right = Math.max(box.right, x), box.top = Math.min(box.top, y), box.bottom = Math.max(box.bottom, y);
        for (const [nx, ny] of [[x + 1, y], [x - 1, y], [x, y + 1], [x, y - 1]]) {
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[ny * w + nx] || !on(nx, ny)) continue;
          seen[ny * w + nx] = 1;
          stack.push([nx, ny]);
        }
      }
      const b = { x: box.left * STEP, y: box.top * STEP, width: (box.right - box.left + 1) * STEP, height: (box.bottom - box.top + 1) * STEP };
      if (b.width >= 40 && b.height >= 20) boxes.push(b);
    }
  }
  return boxes;
}
