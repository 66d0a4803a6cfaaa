// Pages of one window on the real program's headless front end (two tabs of Debian's chromium and a
// bare socket): the events a page listens to keep reaching it while another page of its window loads,
// listens and closes, and after a reload a page hears each event once. Exits 77 (skipped) only when chromium
// cannot start at all.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { Client, launchChromiumOrSkip, loadWs, startApp } from '../testing/app_harness.mjs';

const [exe, npmDir] = process.argv.slice(2);

let app;
let browser;

after(async () => {
  if (browser) await browser.close();
  if (app) await app.stop();
});

// A page of the workspace selector (the window shown while no workspace exists), its bridge ready.
async function openSelector(context) {
  const page = await context.newPage();
  await page.goto(`${app.url}workspace-selector.html?window=workspace-selector&token=${app.token}`);
  await page.waitForFunction(() => window.__TAMRIX__ !== undefined);
  await settle(page);
  return page;
}

// A round trip of the page's own: the program answers its calls in the order they came, and writes
// an event to a page before any answer it sends that page later, so once this returns every event
// emitted before it has reached the page, or never will.
function settle(page) {
  return page.evaluate(() => window.__TAMRIX__.invoke('plugin:app|version'));
}

function listen(page, event) {
  return page.evaluate((name) => {
    window.__heard = window.__heard || [];
    return window.__TAMRIX__.listen(name, (e) => window.__heard.push(`${e.event} ${e.payload}`)).then(() => undefined);
  }, event);
}

function emit(page, event, payload, target) {
  return page.evaluate(([name, value, to]) => (to === null
    ? window.__TAMRIX__.invoke('plugin:event|emit', { event: name, payload: value })
    : window.__TAMRIX__.invoke('plugin:event|emit_to', { target: to, event: name, payload: value })), [event, payload, target ?? null]);
}

async function heard(...pages) {
  for (const page of pages) await settle(page);
  return Promise.all(pages.map((page) => page.evaluate(() => window.__heard || [])));
}

test('a page keeps hearing its events while other pages of its window load, close and reload', async (t) => {
  app = await startApp(exe);
  browser = await launchChromiumOrSkip(npmDir, t);
  if (!browser) return;
  const context = await browser.newContext();

  const first = await openSelector(context);
  await listen(first, 'probe');
  const second = await openSelector(context);
  await emit(second, 'probe', 1);
  assert.deepEqual(await heard(first, second), [['probe 1'], []],
    'a second page of the window loading leaves the first page listening');

  await listen(second, 'probe');
  await emit(first, 'probe', 2);
  await emit(first, 'probe', 3, 'workspace-selector');
  await emit(first, 'probe', 4, 'main');
  assert.deepEqual(await heard(first, second), [['probe 1', 'probe 2', 'probe 3'], ['probe 2', 'probe 3']],
    'both pages hear an event of every window and of their own window, once each, and not one of another window');

  // A third page of the window, whose going the test sees: its socket closes only once the program
  // has let it go.
  const third = new Client(loadWs(npmDir), `ws://127.0.0.1:${app.port}/__ipc?window=workspace-selector&token=${app.token}`);
  await third.open();
  third.socket.send(JSON.stringify({ kind: 'hello' }));
  assert.ok((await third.invoke('plugin:event|listen', { event: 'probe' })).ok, 'the third page listens');
  assert.ok((await third.invoke('plugin:event|emit', { event: 'probe', payload: 5 })).ok, 'and emits');
  assert.deepEqual(third.events, [{ event: 'probe', payload: 5 }], 'the third page hears its window\'s event');
  const closed = new Promise((resolve) => third.socket.once('close', resolve));
  third.close();
  await closed;
  await second.close();
  await emit(first, 'probe', 6);
  assert.deepEqual(await heard(first), [['probe 1', 'probe 2', 'probe 3', 'probe 5', 'probe 6']],
    'the first page goes on hearing after the other pages of its window have closed');

  await first.reload();
  await first.waitForFunction(() => window.__TAMRIX__ !== undefined);
  await listen(first, 'probe');
  await emit(first, 'probe', 7);
  assert.deepEqual(await heard(first), [['probe 7']], 'a reloaded page hears an event once, not also through its old listener');
});
