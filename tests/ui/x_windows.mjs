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
