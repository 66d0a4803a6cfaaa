// The DaVinci Resolve plug-in bridge in the real program (headless front end, fresh HOME): a port
// already taken at start-up does not stop the program, the bridge binds once the port is free, a
// browser page is turned away, and a fake plug-in of ours that proves the installation's secret
// receives the clips and timelines the interface sends and is reported as connected and gone.
//
//   node davinci_bridge_e2e_test.mjs <tamrix executable> <npm node_modules>
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { Client, loadWs, startApp, waitFor } from '../testing/app_harness.mjs';

const [exe, npmDir] = process.argv.slice(2);
const WebSocket = loadWs(npmDir);
const LIMIT_MS = 30000;

// A loopback port held by someone else until released.
const blocker = createServer();
await new Promise((resolve) => blocker.listen(0, '127.0.0.1', resolve));
const port = blocker.address().port;

// An installed plug-in folder with its secret, under a ProgramData folder of our own.
const programData = mkdtempSync(join(tmpdir(), 'tamrix-e2e-programdata-'));
const pluginDir = join(programData, 'Blackmagic Design', 'DaVinci Resolve', 'Support', 'Workflow Integration Plugins',
  'com.norva.tamrix');
mkdirSync(pluginDir, { recursive: true });
const secret = randomBytes(32).toString('hex');
writeFileSync(join(pluginDir, 'bridge-secret'), secret, { mode: 0o600 });

// A plug-in connection: frames in arrival order; `null` when the handshake was refused.
const connectPlugin = (options = {}) => new Promise((resolve) => {
  const socket = new WebSocket(`ws://127.0.0.1:${port}/`, options);
  const plugin = { socket, frames: [], closed: false };
  socket.on('message', (data) => plugin.frames.push(JSON.parse(String(data))));
  socket.on('close', () => { plugin.closed = true; });
  socket.once('open', () => resolve(plugin));
  socket.once('unexpected-response', () => resolve(null));
  socket.once('error', () => resolve(null));
});

let app;
after(async () => {
  if (app) await app.stop();
  blocker.close();
  rmSync(programData, { recursive: true, force: true });
});

test('the plug-in bridge waits for a taken port, turns away pages and impostors, and carries clips and timelines to a plug-in with the secret', async () => {
  app = await startApp(exe, [], { SOCKET_PORT: String(port), PROGRAMDATA: programData });
  assert.ok(app.exited === null, 'the program starts although the bridge port is taken');
  await waitFor(() => new RegExp(`Failed to listen for the DaVinci plugin on port ${port}: .*retrying`).test(app.output),
    LIMIT_MS, 'the taken port to be reported');
  const client = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await client.open();
  // The page listens to the plug-in's comings and goings as the interface does.
  const listening = await client.invoke('plugin:event|listen', { event: 'davinci-plugin-connection' });
  assert.ok(listening && listening.ok, 'the page listens to davinci-plugin-connection');
  const clipsRequest = { request: { sourceFilePath: '/e2e/a.mp4', clips: [{ startSeconds: 1, endSeconds: 2, text: 'one' }] } };
  const early = await client.invoke('send_clips_to_davinci', clipsRequest);
  assert.ok(early && !early.ok && /^The DaVinci plugin is not connected/.test(early.value), 'clips wait for a plug-in');

  await new Promise((resolve) => blocker.close(resolve));
  await waitFor(() => app.output.includes(`DaVinci WebSocket server listening on 127.0.0.1:${port}`), LIMIT_MS,
    'the bridge to bind its port');

  assert.ok(await connectPlugin({ origin: 'http://evil.example' }) === null, 'a browser page is turned away');
  const impostor = await connectPlugin();
  impostor.socket.send(JSON.stringify({ event: 'hello', secret: '0'.repeat(64) }));
  await waitFor(() => impostor.closed, LIMIT_MS, 'the impostor to be closed');
  assert.ok(impostor.frames.length === 0, 'a greeting without the secret is not answered');

  const plugin = await connectPlugin();
  plugin.socket.send(JSON.stringify({ event: 'hello', secret }));
  await waitFor(() => plugin.frames.length === 1, LIMIT_MS, 'the ready answer');
  assert.ok(plugin.frames[0].event === 'ready', 'the plug-in is greeted');
  await waitFor(() => client.events.some((e) => e.event === 'davinci-plugin-connection' && e.payload.status === 'connected'),
    LIMIT_MS, 'the connected event');

  const sent = await client.invoke('send_clips_to_davinci', clipsRequest);
  assert.ok(sent && sent.ok && sent.value.clientCount === 1 && sent.value.clipCount === 1,
    `clips are sent (${JSON.stringify(sent)})`);
  await waitFor(() => plugin.frames.length === 2, LIMIT_MS, 'the clips');
  const append = plugin.frames[1];
  assert.ok(append.method === 'append_highlights' && append.params.sourceFilePath === '/e2e/a.mp4'
    && append.params.clips.length === 1 && append.params.compactTimeline === true, 'the plug-in receives the clips');

  const timeline = await client.invoke('create_davinci_timeline',
    { request: { name: 'Cut', highlights: [{ clipPath: '/e2e/a.mp4', inSeconds: 0, outSeconds: 3 }] } });
  assert.ok(timeline && timeline.ok && timeline.value.clipCount === 1, `a timeline is created (${JSON.stringify(timeline)})`);
  await waitFor(() => plugin.frames.length === 3, LIMIT_MS, 'the timeline');
  assert.ok(plugin.frames[2].method === 'create_timeline' && plugin.frames[2].params.name === 'Cut',
    'the plug-in receives the timeline');

  plugin.socket.send(JSON.stringify({ event: 'goodbye' }));
  await waitFor(() => client.events.some((e) => e.event === 'davinci-plugin-connection' && e.payload.status === 'disconnected'),
    LIMIT_MS, 'the disconnected event');
  client.close();
});
