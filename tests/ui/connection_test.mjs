// A dropped WebSocket in the headless front end: the page shows a banner, keeps what the user typed,
// sends what they did meanwhile once it has reconnected by itself, and takes the banner away.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startInterface } from '../testing/app_harness.mjs';

let ui;
before(async () => { ui = await startInterface({ name: 'connection' }); });
after(async () => { await ui?.close(); });

test('a dropped connection shows a banner, reconnects and loses nothing', async () => {
  // Every page's socket passes through here, so the test can drop it and keep it down for a while.
  let down = false;
  let socket = null;
  await ui.context.routeWebSocket(/\/__ipc/, (ws) => {
    if (down) return ws.close({ code: 4000, reason: 'the network is down' });
    ws.connectToServer();
    socket = ws;
  });
  const folder = ui.makeMediaFolder('Footage/Offline');
  const page = await ui.open('workspace-selector');
  await page.getByText('No workspace yet').waitFor();

  down = true;
  await socket.close({ code: 4000, reason: 'dropped' });
  const banner = page.getByRole('status').filter({ hasText: 'The connection to TamRix was lost. Reconnecting…' });
  await banner.waitFor();
  await page.getByRole('textbox', { name: 'Folder' }).fill(folder);
  await page.getByRole('textbox', { name: 'Name' }).fill('Made while offline');
  await ui.screenshot(page, 'banner');
  await page.getByRole('button', { name: 'Create workspace' }).click();

  down = false;
  await banner.waitFor({ state: 'detached' });
  const main = await ui.open('main');
  await main.getByRole('heading', { name: 'Workspace', exact: true }).getByText('Made while offline').waitFor();
  const listed = (await ui.invoke(main, 'list_workspaces')).value;
  assert.deepEqual(listed.map((w) => [w.name, w.localPath]), [['Made while offline', folder]]);
  await ui.screenshot(main, 'after-reconnect');
});
