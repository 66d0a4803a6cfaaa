// Drives the real program's headless front end with Debian's chromium through playwright-core:
// a command round trip from the page, an event from a second launch, the permission check, the
// refusal of a wrong token, and the session's secret kept to the program's own origin (another
// loopback server the same browser visits gets neither the token nor a workspace file). Exits 77
// (skipped) only when chromium cannot start at all.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync, existsSync, symlinkSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import net from 'node:net';
import { after, test } from 'node:test';
import { launchChromiumOrSkip, startApp } from '../testing/app_harness.mjs';

const [exe, npmDir] = process.argv.slice(2);

const link = 'tamrix://auth/callback?code=a b';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let app;
let browser;

// The status of a bare WebSocket upgrade request, read off the first response line; `token` goes in
// the query when given, `headers` are added as they are.
function rawUpgrade(port, token, headers = '') {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.write(`GET /__ipc?window=main${token === null ? '' : `&token=${token}`} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
        'Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n' +
        `Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n${headers}\r\n`);
    });
    let data = '';
    socket.on('data', (d) => {
      data += d;
      const line = data.split('\r\n')[0];
      if (data.includes('\r\n')) { socket.destroy(); resolve(Number(line.split(' ')[1])); }
    });
    socket.on('error', () => resolve(-1));
  });
}

after(async () => {
  if (browser) await browser.close();
  if (app) await app.stop();
});

test('the headless front end keeps its token, its commands and the workspace\'s files to its own pages', async (t) => {
  app = await startApp(exe, [link]);
  const { env, root, port, token, url } = app;
  await sleep(300);

  assert.ok((await fetch(`${url}index.html?token=wrong`)).status === 403, 'a page with a wrong token is refused');
  const bare = await fetch(`${url}index.html?window=main`);
  const bareText = await bare.text();
  assert.ok(bare.status === 200 && !bareText.includes(token) && !bareText.includes('__TAMRIX__'),
    'a page without a token is only the page that asks the tab for it, with no token and no bridge');
  assert.ok(await rawUpgrade(port, 'wrong') === 403, 'a WebSocket with a wrong token is refused');
  const accepted = await rawUpgrade(port, token);
  assert.ok(accepted === 101, `a WebSocket with the token is accepted (${accepted})`);
  const bearer = await rawUpgrade(port, null, `Authorization: Bearer ${token}\r\n`);
  assert.ok(bearer === 101, `a WebSocket with the token as a bearer header is accepted (${bearer})`);
  // What a browser would send to the program from another local page: its cookies, another site.
  const cookieOnly = await rawUpgrade(port, null, `Cookie: tamrix_token=${token}\r\n`);
  assert.ok(cookieOnly === 403, `a WebSocket with only a cookie is refused (${cookieOnly})`);
  const otherSite = await rawUpgrade(port, token, 'Sec-Fetch-Site: same-site\r\n');
  assert.ok(otherSite === 403, `a WebSocket from another site is refused, token or not (${otherSite})`);
  const cookiePage = await fetch(`${url}index.html?window=main`, { headers: { Cookie: `tamrix_token=${token}` } });
  const cookieText = await cookiePage.text();
  assert.ok(!cookieText.includes(token) && !cookieText.includes('__TAMRIX__'), 'a page with only a cookie holds no token and no bridge');

  browser = await launchChromiumOrSkip(npmDir, t);
  if (!browser) return;
  const page = await browser.newPage();
  const answers = [];
  page.on('response', (r) => answers.push(r));
  await page.goto(`${url}?token=${token}`);
  assert.ok(page.url().includes('workspace-selector.html'), 'with no workspace the selector is the visible window');
  await page.waitForFunction(() => window.__TAMRIX__ !== undefined);
  const label = await page.evaluate(() => window.__TAMRIX__.label);
  assert.ok(label === 'workspace-selector', 'the page knows its window label');
  assert.ok(!page.url().includes(token), `the page takes the token out of its address (${page.url()})`);
  assert.ok((await page.context().cookies()).length === 0, 'no cookie is set');
  assert.ok(answers.length > 2 && answers.every((r) => r.headers()['cross-origin-resource-policy'] === 'same-origin' &&
    r.headers()['referrer-policy'] === 'no-referrer'), 'every answer is for the program\'s origin only and sends no referrer');
  // Pages carry the secret and are never kept; the build's content-named scripts and styles are.
  const kept = answers.map((r) => [new URL(r.url()).pathname, r.headers()['cache-control']]);
  assert.ok(kept.some(([path]) => path.startsWith('/assets/')) &&
    kept.every(([path, cache]) => (path.startsWith('/assets/') ? cache === 'public, max-age=31536000, immutable' : cache === 'no-store')),
    `what the browser may keep (${JSON.stringify(kept)})`);
  await page.reload();
  await page.waitForFunction(() => window.__TAMRIX__ !== undefined);
  assert.ok(await page.evaluate(() => window.__TAMRIX__.invoke('plugin:app|version')) === '2.7.2' && !page.url().includes(token),
    'a reload comes back to the page, still without the token in its address');

  const pending = await page.evaluate(() => window.__TAMRIX__.invoke('take_pending_auth_callback_url'));
  assert.ok(pending === 'tamrix://auth/callback?code=a%20b', `the start-up link round-trips through C++ (${pending})`);
  const again = await page.evaluate(() => window.__TAMRIX__.invoke('take_pending_auth_callback_url'));
  assert.ok(again === null, 'a taken link is gone');
  const unknown = await page.evaluate(() => window.__TAMRIX__.invoke('no_such_command').catch((e) => `err:${e}`));
  assert.ok(unknown === 'err:Command no_such_command not found', `an unknown command fails (${unknown})`);
  const refused = await page.evaluate(() => window.__TAMRIX__.invoke('plugin:updater|check').catch((e) => `err:${e}`));
  assert.ok(refused === 'err:Command plugin:updater|check not allowed by ACL', 'the selector may not use the updater');
  const version = await page.evaluate(() => window.__TAMRIX__.invoke('plugin:app|version'));
  assert.ok(version === '2.7.2', 'application information is granted');

  await page.evaluate(() => {
    window.__events = [];
    return window.__TAMRIX__.listen('auth-callback-received', (e) => window.__events.push(e.payload));
  });
  const second = spawnSync(exe, ['tamrix://auth/callback?state=2'], { env, timeout: 20000 });
  assert.ok(second.status === 0, `a second launch exits 0 (${second.status})`);
  await page.waitForFunction(() => window.__events.length > 0, null, { timeout: 10000 }).catch(() => {});
  const events = await page.evaluate(() => window.__events);
  assert.ok(events[0] === 'tamrix://auth/callback?state=2', `the second launch's link reaches the page (${events})`);

  // The selector creates and opens a workspace; the main page then shows its name.
  const folder = join(root, 'home', 'Footage');
  mkdirSync(folder, { recursive: true });
  const created = await page.evaluate((f) => window.__TAMRIX__.invoke('create_workspace', { name: 'Interview', parentPath: f }), folder);
  assert.ok(created.workspace && created.workspace.name === 'Interview', 'a workspace is created from the selector');
  const listed = await page.evaluate(() => window.__TAMRIX__.invoke('list_workspaces'));
  assert.ok(listed.length === 1 && listed[0].name === 'Interview', 'the workspace list holds it');
  await page.evaluate((id) => window.__TAMRIX__.invoke('activate_workspace', { workspaceId: id }), created.workspace.id);
  // The selector closes itself here, so its own call gets no answer.
  await page.evaluate(() => { window.__TAMRIX__.invoke('complete_workspace_selection', { workspaceId: 1, openFirstMedia: false }); });
  await page.waitForFunction(() => window.__TAMRIX_CLOSED__ === true, null, { timeout: 10000 }).catch(() => {});
  const mainPage = await browser.newPage();
  await mainPage.goto(`${url}index.html?window=main&token=${token}`);
  const heading = mainPage.getByRole('heading', { name: 'Workspace', exact: true });
  await heading.getByText('Interview').waitFor({ timeout: 10000 }).catch(() => {});
  const shown = await heading.textContent();
  assert.ok(shown === 'Interview', `the main page shows the open workspace (${shown})`);
  const visible = await mainPage.evaluate(() => window.__TAMRIX__.invoke('plugin:window|is_visible'));
  assert.ok(visible === true, 'the main window is shown after the selection');
  const selectorGone = await mainPage.evaluate(() => window.__TAMRIX__.invoke('plugin:window|get_all_windows'));
  assert.ok(!selectorGone.includes('workspace-selector'), `the selector is closed (${selectorGone})`);
  assert.ok(app.exited === null, 'closing the selector with the main window shown keeps the application running');

  // Local files through the asset scope: the open workspace's folder, never the rest of the disk.
  writeFileSync(join(folder, 'clip.txt'), 'frame data');
  const asset = await mainPage.evaluate(async (f) => {
    const ok = await fetch(window.__TAMRIX__.convertFileSrc(f));
    const no = await fetch(window.__TAMRIX__.convertFileSrc('/etc/passwd'));
    return [ok.status, await ok.text(), no.status];
  }, join(folder, 'clip.txt'));
  assert.ok(asset[0] === 200 && asset[1] === 'frame data', `a workspace file loads through the asset scope (${asset})`);
  assert.ok(asset[2] === 403, 'a file outside the asset scope is refused');
  const assetAddress = await mainPage.evaluate((f) => window.__TAMRIX__.convertFileSrc(f), join(folder, 'clip.txt'));
  assert.ok(!assetAddress.includes(token), 'a local file\'s address does not carry the token');
  const keyOnly = await fetch(new URL(assetAddress.replace('/__asset', '/__ipc'), url));
  assert.ok(keyOnly.status === 403, `the key of local files opens nothing else (${keyOnly.status})`);

  // A workspace script never runs, not even in the program's own page; a workspace video plays there.
  writeFileSync(join(folder, 'tool.js'), 'window.__ran = true;');
  spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10:duration=1', '-c:v', 'libx264',
    '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', join(folder, 'take.mp4')]);
  const types = await mainPage.evaluate(async (fs) => Promise.all(fs.map(async (f) => {
    const r = await fetch(window.__TAMRIX__.convertFileSrc(f));
    return `${r.headers.get('content-type')} ${r.headers.get('x-content-type-options')}`;
  })), [join(folder, 'tool.js'), join(folder, 'take.mp4')]);
  assert.ok(types[0] === 'application/octet-stream nosniff' && types[1] === 'video/mp4 nosniff', `local files' types (${types})`);
  const own = await mainPage.evaluate(async ([js, mp4]) => {
    const script = await new Promise((resolve) => {
      const s = document.createElement('script');
      s.src = window.__TAMRIX__.convertFileSrc(js);
      s.onload = () => resolve(`loaded ${window.__ran === true}`);
      s.onerror = () => resolve(`refused ${window.__ran === true}`);
      document.head.append(s);
    });
    const video = await new Promise((resolve) => {
      const v = document.createElement('video');
      v.muted = true;
      v.src = window.__TAMRIX__.convertFileSrc(mp4);
      v.oncanplay = () => resolve(`plays ${v.duration.toFixed(1)}`);
      v.onerror = () => resolve(`error ${v.error && v.error.message}`);
      document.documentElement.append(v);
    });
    return [script, video];
  }, [join(folder, 'tool.js'), join(folder, 'take.mp4')]);
  assert.ok(own[0] === 'refused false', `a workspace script does not run in the program's page (${own[0]})`);
  assert.ok(own[1] === 'plays 1.0', `a workspace video plays in the program's page (${own[1]})`);

  // Another local server that the same browser visits: it never sees the token, and its page can
  // neither run nor load a workspace file, nor open the command socket.
  const seen = [];
  const reports = [];
  const stranger = http.createServer((req, res) => {
    seen.push(`${req.url} ${JSON.stringify(req.headers)}`);
    if (req.url.startsWith('/report')) {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => { reports.push(JSON.parse(body)); res.end(); });
      return;
    }
    const ours = `http://127.0.0.1:${port}`;
    const files = [join(folder, 'tool.js'), join(folder, 'take.mp4'), join(folder, 'clip.txt')]
      .map((f) => `${ours}/__asset?path=${encodeURIComponent(f)}`);
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!doctype html><script>
      const files = ${JSON.stringify(files)};
      const report = (what) => fetch('/report', { method: 'POST', body: JSON.stringify(what) });
      const s = document.createElement('script');
      s.src = files[0];
      s.onload = () => report({ script: 'ran ' + (window.__ran === true) });
      s.onerror = () => report({ script: 'refused' });
      document.head.append(s);
      const v = document.createElement('video');
      v.muted = true;
      v.src = files[1];
      v.oncanplay = () => report({ video: 'plays' });
      v.onerror = () => report({ video: 'refused' });
      document.documentElement.append(v);
      fetch(files[2]).then((r) => r.text()).then((t) => report({ read: t }), () => report({ read: 'refused' }));
      fetch(files[2], { mode: 'no-cors' }).then(() => report({ opaque: 'answered' }), () => report({ opaque: 'refused' }));
      const w = new WebSocket('ws://127.0.0.1:${port}/__ipc?window=main');
      w.onopen = () => report({ socket: 'open' });
      w.onerror = () => report({ socket: 'refused' });
      report({ cookie: document.cookie });
    </script>`);
  });
  await new Promise((r) => stranger.listen(0, '127.0.0.1', r));
  const strangerPage = await browser.newPage();
  await strangerPage.goto(`http://127.0.0.1:${stranger.address().port}/`);
  for (let i = 0; i < 200 && reports.length < 6; i++) await sleep(50);
  const got = Object.assign({}, ...reports);
  assert.ok(got.script === 'refused' && got.video === 'refused' && got.read === 'refused' && got.socket === 'refused' &&
    got.opaque === 'refused' && got.cookie === '', `another local page gets no workspace file and no socket (${JSON.stringify(got)})`);
  assert.ok(seen.length > 0 && seen.every((line) => !line.includes(token) && !line.includes('tamrix_token')),
    'another local server receives no token');
  await strangerPage.close();
  stranger.close();
  const files = await mainPage.evaluate(async (f) => {
    const t = window.__TAMRIX__;
    const inside = await t.invoke('plugin:fs|read_text_file', { path: f });
    const outside = await t.invoke('plugin:fs|read_text_file', { path: '/etc/passwd' }).catch((e) => `err:${e}`);
    return [inside, outside];
  }, join(folder, 'clip.txt'));
  assert.ok(files[0] === 'frame data', 'the file-system plug-in reads inside the open workspace');
  assert.ok(files[1] === 'err:forbidden path: /etc/passwd', `and refuses paths outside it (${files[1]})`);

  // A dangling link in the workspace cannot carry a copy out of every scope.
  symlinkSync(join(root, 'outside', 'evil.desktop'), join(folder, 'cover.jpg'));
  const copied = await mainPage.evaluate(async ([from, to]) => window.__TAMRIX__
    .invoke('plugin:fs|copy_file', { fromPath: from, toPath: to }).catch((e) => `err:${e}`),
  [join(folder, 'clip.txt'), join(folder, 'cover.jpg')]);
  assert.ok(String(copied).startsWith('err:forbidden path: '), `a copy onto a dangling link is refused (${copied})`);
  assert.ok(!existsSync(join(root, 'outside', 'evil.desktop')), 'and nothing is created where the link leads');

  // HTTP requests of the interface: the wildcard host scope reaches no address inside the machine
  // (a redirect's first hop included), and nothing over other schemes.
  const server = http.createServer((req, res) => {
    if (req.url === '/hop') { res.statusCode = 302; res.setHeader('Location', '/ping'); }
    res.end('hello');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const target = `http://127.0.0.1:${server.address().port}`;
  const reply = await mainPage.evaluate(async (u) => {
    const t = window.__TAMRIX__;
    const fetch = (url) => t.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [] } })
      .catch((e) => `err:${e}`);
    return { direct: await fetch(`${u}/ping`), hop: await fetch(`${u}/hop`),
      byName: await fetch(u.replace('127.0.0.1', 'localhost')), file: await fetch('file:///etc/passwd') };
  }, target);
  server.close();
  for (const [what, got] of Object.entries(reply))
    assert.ok(String(got).startsWith('err:url not allowed on the configured scope: '), `${what} is refused (${got})`);
});
