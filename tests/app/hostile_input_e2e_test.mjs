// What a hostile or broken page, local process or scope folder can send the real program (headless
// front end, fresh HOME): malformed frames, answers routed per connection, window labels from the
// URL, the pages' and assets' security headers, Range requests, the application's own data folder,
// and NUL characters in paths.
//
//   node hostile_input_e2e_test.mjs <tamrix executable> <npm node_modules>
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readdirSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { Client, loadWs, startApp, waitFor } from '../testing/app_harness.mjs';

const [exe, npmDir] = process.argv.slice(2);
const WebSocket = loadWs(npmDir);

// Every message a socket receives, in order.
function rawSocket(url) {
  const socket = new WebSocket(url);
  const received = [];
  socket.on('message', (d) => received.push(JSON.parse(String(d))));
  const opened = new Promise((resolve, reject) => { socket.once('open', resolve); socket.once('error', reject); });
  return { socket, received, opened };
}

let app;
after(async () => {
  if (app) await app.stop();
});

test('malformed frames, crossed answers, forged labels, hostile ranges and paths leave the program answering as it should', async () => {
  app = await startApp(exe);
  const base = `http://127.0.0.1:${app.port}`;
  const ipc = (label) => `ws://127.0.0.1:${app.port}/__ipc?window=${encodeURIComponent(label)}&token=${app.token}`;
  const get = (path, headers = {}) => fetch(`${base}${path}${path.includes('?') ? '&' : '?'}token=${app.token}`, { headers });

  // ---- malformed frames: an error answer when the frame has an id, a log line otherwise -------
  const deep = '['.repeat(1000000) + ']'.repeat(1000000);
  const frames = [
    ['a kind that is a number', '{"kind":1}', null],
    ['not JSON at all', 'x', null],
    ['an id that is an object', '{"kind":"invoke","id":{},"cmd":"greet","args":{"name":"a"}}', null],
    ['an emit_to target that is a number', '{"kind":"invoke","id":1,"cmd":"plugin:event|emit_to","args":{"target":5,"event":"x"}}', /target/],
    ['a window title that is a number', '{"kind":"invoke","id":2,"cmd":"plugin:window|set_title","args":{"value":5}}', /value/],
    ['a log level that is not a level', '{"kind":"invoke","id":3,"cmd":"plugin:log|log","args":{"level":"loud","message":"m"}}', /level/],
    ['a lone surrogate', '{"kind":"invoke","id":4,"cmd":"greet","args":{"name":"\\ud800"}}', /surrogate|escape/],
    ['a number too large for a double', '{"kind":"invoke","id":5,"cmd":"greet","args":{"name":1e400}}', /number/],
    ['arguments nested a million deep', `{"kind":"invoke","id":6,"cmd":"greet","args":{"name":${deep}}}`, /nest|depth|recursion/i],
    ['arguments that are not an object', '{"kind":"invoke","id":7,"cmd":"greet","args":5}', /args/],
    ['a command name that is a number', '{"kind":"invoke","id":8,"cmd":9}', /cmd/],
  ];
  const page = rawSocket(ipc('main'));
  await page.opened;
  for (const [, frame] of frames) page.socket.send(frame);
  page.socket.send('{"kind":"invoke","id":99,"cmd":"greet","args":{"name":"after"}}');
  await waitFor(() => page.received.some((m) => m.id === 99), 60000, 'the answer after the malformed frames')
    .catch(() => {});
  for (const [what, , pattern] of frames) {
    if (pattern === null) continue;
    const id = JSON.parse(frames.find(([w]) => w === what)[1].replace(deep, '0').replace('\\ud800', 'x').replace('1e400', '0')).id;
    const replies = page.received.filter((m) => m.id === id);
    assert.ok(replies.length === 1 && replies[0].ok === false && pattern.test(String(replies[0].value)),
      `${what}: one error answer (${JSON.stringify(replies.map((r) => r.value))})`);
  }
  const after = page.received.find((m) => m.id === 99);
  assert.ok(after && after.ok && String(after.value).includes('after'), 'the program answers normally afterwards');
  assert.ok(page.received.length === frames.filter(([, , p]) => p !== null).length + 1, 'frames without an id get no answer');
  assert.ok(app.exited === null, 'no frame ends the program');
  page.socket.close();

  // ---- two pages of one window label each get their own answers only -----------------------
  const first = rawSocket(ipc('main'));
  const second = rawSocket(ipc('main'));
  await Promise.all([first.opened, second.opened]);
  first.socket.send('{"kind":"invoke","id":1,"cmd":"greet","args":{"name":"first"}}');
  second.socket.send('{"kind":"invoke","id":1,"cmd":"greet","args":{"name":"second"}}');
  first.socket.send('{"kind":"invoke","id":2,"cmd":"get_app_version","args":{}}');
  second.socket.send('{"kind":"invoke","id":2,"cmd":"get_app_version","args":{}}');
  await waitFor(() => first.received.some((m) => m.id === 2) && second.received.some((m) => m.id === 2), 60000,
    'both pages\' answers').catch(() => {});
  for (const [name, side] of [['first', first], ['second', second]]) {
    const ones = side.received.filter((m) => m.kind === 'reply' && m.id === 1);
    assert.ok(ones.length === 1 && String(ones[0].value).includes(name), `the ${name} page gets its answer only (${JSON.stringify(ones)})`);
  }
  first.socket.close();
  second.socket.close();

  // ---- window labels from the URL, and the pages' headers ----------------------------------
  const injected = await get(`/index.html?window=${encodeURIComponent('</script><script>alert(1)</script>')}`);
  assert.ok(injected.status === 404, `a page for a label that names no window is refused (${injected.status})`);
  const stranger = rawSocket(ipc('no-such-window'));
  assert.ok(await stranger.opened.then(() => false, () => true), 'a socket for a label that names no window is refused');
  const main = await get('/index.html?window=main');
  const policy = main.headers.get('content-security-policy') || '';
  const html = await main.text();
  const nonce = /'nonce-([0-9a-f]+)'/.exec(policy);
  assert.ok(main.status === 200 && nonce !== null && /object-src 'none'/.test(policy), `pages carry a policy (${policy})`);
  assert.ok(nonce !== null && html.includes(`<script nonce="${nonce[1]}">`), 'the bridge script carries the policy\'s nonce');
  assert.ok(main.headers.get('x-content-type-options') === 'nosniff', 'pages are served with nosniff');

  // ---- assets: streamed whole or by strict single ranges; active content sandboxed ----------
  const client = new Client(WebSocket, ipc('main'));
  await client.open();
  const folder = join(app.root, 'home', 'Footage');
  mkdirSync(folder, { recursive: true });
  const created = await client.invoke('create_workspace', { name: 'Assets', parentPath: folder });
  assert.ok(created && created.ok, `a workspace opens its folder to the asset route (${JSON.stringify(created)})`);
  const big = Buffer.alloc(3 * 1024 * 1024 + 17);
  for (let i = 0; i < big.length; i++) big[i] = (i * 7 + (i >> 11)) & 0xff;
  writeFileSync(join(folder, 'clip.bin'), big);
  const asset = (file, headers) => get(`/__asset?path=${encodeURIComponent(file)}`, headers);
  const whole = await asset(join(folder, 'clip.bin'));
  const wholeBytes = Buffer.from(await whole.arrayBuffer());
  assert.ok(whole.status === 200 && wholeBytes.equals(big), `a whole-file request streams every byte (${whole.status}, ${wholeBytes.length})`);
  assert.ok(whole.headers.get('x-content-type-options') === 'nosniff', 'assets are served with nosniff');
  const n = big.length;
  const ranges = [
    ['bytes=0-9', 206, [0, 9]],
    ['bytes=10-', 206, [10, n - 1]],
    ['bytes=-5', 206, [n - 5, n - 1]],
    [`bytes=${n - 2}-${n + 100}`, 206, [n - 2, n - 1]],
    ['bytes=--5', 416, null],
    ['bytes=0-1,5-6', 416, null],
    ['bytes=9-2', 416, null],
    [`bytes=${n}-`, 416, null],
    ['bytes=-0', 416, null],
    ['bytes=a-b', 416, null],
    ['items=0-1', 416, null],
  ];
  for (const [range, status, span] of ranges) {
    const res = await asset(join(folder, 'clip.bin'), { Range: range });
    const body = Buffer.from(await res.arrayBuffer());
    let good = res.status === status;
    if (good && span) {
      good = body.equals(big.subarray(span[0], span[1] + 1)) &&
        res.headers.get('content-range') === `bytes ${span[0]}-${span[1]}/${n}`;
    }
    if (good && !span) good = res.headers.get('content-range') === `bytes */${n}`;
    assert.ok(good, `Range ${range} answers ${status} (${res.status} ${res.headers.get('content-range')})`);
  }
  for (const [name, text] of [['page.html', '<script>1</script>'], ['image.svg', '<svg xmlns="http://www.w3.org/2000/svg"/>'],
    ['page.xhtml', '<a/>']]) {
    writeFileSync(join(folder, name), text);
    const res = await asset(join(folder, name));
    await res.arrayBuffer();
    // Either sandboxed, or of a type no browser runs (nosniff keeps it so).
    const type = res.headers.get('content-type') || '';
    assert.ok(res.status === 200 && (res.headers.get('content-security-policy') === 'sandbox' || type === 'application/octet-stream'),
      `${name} never runs as a page of the program (${type}, ${res.headers.get('content-security-policy')})`);
  }

  // ---- the application's own data folder and NUL characters --------------------------------
  const own = join(app.env.XDG_DATA_HOME, 'com.norva.tamrix');
  const ownFiles = readdirSync(own).filter((f) => !f.endsWith('-wal') && !f.endsWith('-shm'));
  assert.ok(ownFiles.length > 0, `the data folder holds files (${ownFiles})`);
  for (const f of ownFiles) {
    const res = await asset(join(own, f));
    await res.arrayBuffer();
    assert.ok(res.status === 403, `${f} of the data folder is outside the asset route (${res.status})`);
    const read = await client.invoke('plugin:fs|read_file', { path: join(own, f) });
    assert.ok(read && !read.ok, `${f} of the data folder is outside the file-system plug-in (${JSON.stringify(read && read.value)})`);
  }
  const cut = await asset(`${join(folder, 'clip.bin')}\u0000.txt`);
  await cut.arrayBuffer();
  assert.ok(cut.status === 403, `an asset path holding a NUL is refused (${cut.status})`);
  const nul = await client.invoke('create_workspace', { name: 'N', parentPath: `${folder}\u0000/x` });
  assert.ok(nul && !nul.ok && /NUL/.test(String(nul.value)), `a command path holding a NUL is refused (${JSON.stringify(nul && nul.value)})`);
  client.close();

  // ---- the single-instance socket: a wrong type is refused, the program goes on -------------
  const sock = readdirSync(join(app.env.XDG_RUNTIME_DIR), { recursive: true }).find((f) => String(f).endsWith('single-instance.sock'));
  assert.ok(sock !== undefined, 'the single-instance socket exists');
  if (sock) {
    const answer = await new Promise((resolve) => {
      const c = net.connect(join(app.env.XDG_RUNTIME_DIR, String(sock)), () => c.write('{"args":[],"cwd":5}\n'));
      let text = '';
      c.on('data', (d) => { text += d; });
      c.on('close', () => resolve(text));
      c.on('error', () => resolve(text));
    });
    assert.ok(answer === '', `a second launch with a numeric cwd is refused (${JSON.stringify(answer)})`);
  }
  const alive = new Client(WebSocket, ipc('main'));
  await alive.open();
  const version = await alive.invoke('get_app_version', {});
  assert.ok(version && version.ok && app.exited === null, 'the program is still running at the end');
  alive.close();
  assert.ok(!/\n[^\n]*forged/.test(app.output), 'logged texts cannot forge lines');
});
