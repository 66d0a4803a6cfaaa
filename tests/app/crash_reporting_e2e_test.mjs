// Crash reporting through the real program (headless front end, fresh HOME and temporary folder) and
// a fake envelope endpoint on loopback: a run killed by a fatal signal leaves one dump and sends one
// event envelope with its release, environment, stack and breadcrumbs; a dump the service refused
// goes out at the next start; the built-in empty name sends nothing; no secret of the configuration,
// the sensitive store or the command line reaches an envelope or a dump. Crash folders another user
// made in the shared temporary folder are neither read nor written, and the crash goes out all the
// same; a second launch that hands over to the running instance closes its record as exited.
//
//   node crash_reporting_e2e_test.mjs <tamrix executable> <npm node_modules>
import assert from 'node:assert/strict';
import http from 'node:http';
import { spawn } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { Client, loadWs, readUntil, startApp, waitFor } from '../testing/app_harness.mjs';

const [exe, npmDir] = process.argv.slice(2);
const WebSocket = loadWs(npmDir);

const SECRETS = ['argtoken5f1e9c77', 'cfgkey8a71d2e4', 'vaulttoken33c0aa19', 'vaultpw91d0ce'];

// The endpoint: every request kept; `status` decides the answer.
const received = [];
let status = 200;
const server = http.createServer((req, res) => {
  let body = '';
  req.setEncoding('utf8');
  req.on('data', (d) => { body += d; });
  req.on('end', () => {
    received.push({ url: req.url, method: req.method, headers: req.headers, body, answered: status });
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end('{}');
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;

// An envelope's items: [{ header, payload }] after its header line.
function items(body) {
  const lines = [];
  let rest = body;
  const header = JSON.parse(rest.slice(0, rest.indexOf('\n')));
  rest = rest.slice(rest.indexOf('\n') + 1);
  while (rest.length > 0) {
    const itemHeader = JSON.parse(rest.slice(0, rest.indexOf('\n')));
    rest = rest.slice(rest.indexOf('\n') + 1);
    const payload = Buffer.from(rest, 'utf8').subarray(0, itemHeader.length).toString('utf8');
    rest = Buffer.from(rest, 'utf8').subarray(itemHeader.length + 1).toString('utf8');
    lines.push({ header: itemHeader, payload });
  }
  return { header, items: lines };
}
const eventEnvelopes = () => received.filter((r) => items(r.body).items.some((i) => i.header.type === 'event'));
const dumpsIn = (crashes) => (existsSync(crashes) ? readdirSync(crashes).filter((f) => f.endsWith('.crash.json')) : []);
// The health-record updates of the requests from the `from`th on.
const sessions = (from = 0) => received.slice(from)
  .flatMap((r) => items(r.body).items.filter((i) => i.header.type === 'session')).map((i) => JSON.parse(i.payload));
// This user's crash folder in the temporary folder `tmp`, and the folder every user shares.
const ownCrashes = (tmp) => join(tmp, `com.norva.tamrix-${process.getuid()}`, 'Crashes');
const sharedCrashes = (tmp) => join(tmp, 'com.norva.tamrix', 'Crashes');
// True once no process of the group is left: the crash reporter has sent what it had.
const groupGone = (pgid) => {
  try {
    process.kill(-pgid, 0);
    return false;
  } catch {
    return true;
  }
};
const dsn = () => `http://publickey1:dsnsecret77@127.0.0.1:${port}/42`;

let app;
const others = [];
after(async () => {
  if (app) await app.stop();
  for (const other of others) await other.stop();
  server.close();
});

test('a fatal signal sends one envelope with its dump, a refused dump goes at the next start, no name sends nothing, and no secret leaves', async () => {
  app = await startApp(exe, [`tamrix://auth/callback?token=${SECRETS[0]}`], { SENTRY_DSN: dsn() });
  const crashes = ownCrashes(app.env.TMPDIR);

  // ---- the run opens its health record -----------------------------------------------------------
  const opened = await readUntil(() => received.find((r) => r.body.includes('"type":"session"')), Boolean,
    'the session update of the run');
  const start = items(opened.body).items[0];
  const session = JSON.parse(start.payload);
  assert.ok(opened.url === '/api/42/envelope/', `envelopes go to the project's endpoint (${opened.url})`);
  assert.ok(/^Sentry sentry_version=7, sentry_key=publickey1, sentry_client=/.test(opened.headers['x-sentry-auth'] ?? ''),
    `the public key signs the envelope (${opened.headers['x-sentry-auth']})`);
  assert.ok(session.init === true && session.status === 'ok' && session.attrs.release === 'tamrix@2.7.2' &&
    session.attrs.environment === 'production', `the run's record opens with the release (${start.payload})`);

  // ---- secrets stored, a warning logged, then a fatal signal ----------------------------------------
  const client = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await client.open();
  const stored = await client.invoke('set_config_value', { key: 'e2e.supplier', value: { apiKey: SECRETS[1] } });
  assert.ok(stored && stored.ok, 'a key is stored in the configuration');
  const vaulted = await client.invoke('set_sensitive_value', { vaultPassword: SECRETS[3], key: 'token', value: SECRETS[2] });
  assert.ok(vaulted && vaulted.ok, 'a token is stored in the sensitive store');
  const warned = await client.invoke('plugin:log|log', { level: 4, message: 'disk nearly full', location: '/e2e' });
  assert.ok(warned && warned.ok, 'the interface logs a warning');
  const crumb = await client.invoke('plugin:sentry|breadcrumb', { level: 'info', category: 'ui', message: 'export opened' });
  assert.ok(crumb && crumb.ok, `the interface adds a breadcrumb (${JSON.stringify(crumb)})`);
  client.close();
  const pid = app.child.pid;
  await app.kill('SIGSEGV');
  assert.ok(app.exited.signal === 'SIGSEGV', `the program ends by its signal (${JSON.stringify(app.exited)})`);

  const sent = await readUntil(eventEnvelopes, (e) => e.length > 0, 'the crash envelope');
  const envelope = items(sent[0].body);
  const event = JSON.parse(envelope.items.find((i) => i.header.type === 'event').payload);
  const dump = JSON.parse(envelope.items.find((i) => i.header.type === 'attachment').payload);
  const closed = envelope.items.find((i) => i.header.type === 'session');
  assert.ok(envelope.header.event_id === event.event_id && envelope.header.dsn === `http://publickey1@127.0.0.1:${port}/42`,
    `the envelope names its event and the public name only (${JSON.stringify(envelope.header)})`);
  assert.ok(event.release === 'tamrix@2.7.2' && event.environment === 'production' && event.level === 'fatal',
    'the event carries the release and the environment');
  const exception = event.exception.values[0];
  assert.ok(exception.type === 'SIGSEGV' && exception.mechanism.meta.signal.number === 11, `the signal is named (${exception.type})`);
  const frames = exception.stacktrace.frames;
  assert.ok(frames.length > 0 && frames.some((f) => f.function), `the stack is symbolised (${JSON.stringify(frames.slice(-3))})`);
  assert.ok(event.threads.values[0].crashed && event.threads.values[0].id === exception.thread_id, 'the crashed thread is named');
  assert.ok(event.debug_meta.images.some((i) => i.code_file === exe || i.code_file.endsWith('/tamrix')),
    'the program is among the loaded modules');
  assert.ok(event.breadcrumbs.values.some((b) => b.level === 'warning' && b.message.includes('disk nearly full')),
    'the logged warning is a breadcrumb');
  assert.ok(event.breadcrumbs.values.some((b) => b.category === 'ui' && b.message === 'export opened'),
    'the interface\'s breadcrumb is in the event');
  assert.ok(dump.format === 'tamrix-crash-dump' && dump.process.pid === pid && dump.signal.name === 'SIGSEGV' &&
    dump.modules.length > 0, 'the dump of the crashed process travels with the event');
  assert.ok(closed && JSON.parse(closed.payload).sid === session.sid && JSON.parse(closed.payload).status === 'crashed',
    'the run\'s record closes as crashed');
  assert.ok(dumpsIn(crashes).length === 0, 'a sent dump leaves the crash folder');
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.ok(eventEnvelopes().length === 1, `one crash, one event envelope (${eventEnvelopes().length})`);
  const everything = received.map((r) => r.body + JSON.stringify(r.headers)).join('\n');
  for (const secret of [...SECRETS, 'dsnsecret77']) assert.ok(!everything.includes(secret), `no envelope holds ${secret}`);

  // ---- a dump the service refuses stays for the next start ----------------------------------------
  status = 503;
  await app.launch();
  await app.kill('SIGSEGV');
  await readUntil(eventEnvelopes, (e) => e.length === 2, 'the refused crash envelope');
  const kept = await readUntil(() => dumpsIn(crashes), (d) => d.length === 1, 'the dump kept in the crash folder');
  const keptText = readFileSync(join(crashes, kept[0]), 'utf8');
  for (const secret of SECRETS) assert.ok(!keptText.includes(secret), `the dump does not hold ${secret}`);
  status = 200;
  await app.launch();
  await readUntil(eventEnvelopes, (e) => e.length === 3, 'the kept dump sent at the next start');
  const resent = JSON.parse(items(eventEnvelopes()[2].body).items.find((i) => i.header.type === 'event').payload);
  assert.ok(kept[0].startsWith(resent.event_id), 'the next start sends the kept dump');
  await waitFor(() => dumpsIn(crashes).length === 0, 10000, 'the sent dump to leave');
  // A run that ends normally closes its record as exited, with its duration.
  const third = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await third.open();
  void third.invoke('plugin:process|exit', { code: 0 });
  await waitFor(() => app.exited, 30000, 'the program to exit');
  third.close();
  assert.ok(app.exited.code === 0, `the program exits with 0 (${JSON.stringify(app.exited)})`);
  const ended = await readUntil(() => received.filter((r) => r.body.includes('"status":"exited"')), (r) => r.length === 1,
    'the record of the run that exited');
  const endedSession = JSON.parse(items(ended[0].body).items[0].payload);
  const ranFor = (Date.parse(endedSession.timestamp) - Date.parse(endedSession.started)) / 1000;
  assert.ok(endedSession.init === false && endedSession.errors === 0 && Math.abs(endedSession.duration - ranFor) < 1,
    `the run's record closes as exited (${JSON.stringify(endedSession)})`);

  // ---- the built-in empty name sends nothing ----------------------------------------------------
  delete app.env.SENTRY_DSN;
  const before = received.length;
  await app.launch();
  await app.kill('SIGSEGV');
  await waitFor(() => dumpsIn(crashes).length === 1, 10000, 'the dump of the run without a name');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.ok(received.length === before, `without a name nothing is sent (${received.length - before} requests)`);
});

test('crash folders another user made are neither read nor written, and the crash still goes out with its record', async (t) => {
  if (process.getuid() !== 0) return t.skip('only root can make a folder owned by another user');
  const other = await startApp(exe, []);
  others.push(other);
  await other.kill();
  await waitFor(() => other.groups.every(groupGone), 30000, 'the first run and its reporter to end');
  const tmp = other.env.TMPDIR;
  rmSync(join(ownCrashes(tmp), '..'), { recursive: true, force: true });
  // Another user was first: the shared folder holds a dump meant to go out as this user's, and the
  // folder of this user's name is theirs and open to all.
  const planted = { format: 'tamrix-crash-dump', event_id: 'feedfeedfeedfeedfeedfeedfeedfeed', timestamp: '2026-12-01T00:00:00Z',
    release: 'tamrix@2.7.2', environment: 'production', signal: { name: 'SIGSEGV', number: 11, code: 0 },
    thread: { id: 1, name: 'planted' }, frames: [], modules: [], breadcrumbs: [] };
  mkdirSync(sharedCrashes(tmp), { recursive: true });
  writeFileSync(join(sharedCrashes(tmp), `${planted.event_id}.crash.json`), JSON.stringify(planted));
  mkdirSync(join(ownCrashes(tmp), '..'));
  for (const dir of [join(sharedCrashes(tmp), '..'), sharedCrashes(tmp), join(ownCrashes(tmp), '..')]) {
    chownSync(dir, 12345, 12345);
    chmodSync(dir, 0o777);
  }

  other.env.SENTRY_DSN = dsn();
  const before = received.length;
  await other.launch();
  await readUntil(() => sessions(before).filter((s) => s.init), (s) => s.length > 0, 'the session update of the run');
  const pid = other.child.pid;
  await other.kill('SIGSEGV');
  await waitFor(() => other.groups.every(groupGone), 60000, 'the crash reporter to end');

  const events = eventEnvelopes().filter((r) => received.indexOf(r) >= before).map((r) => items(r.body));
  const eventIds = events.map((e) => JSON.parse(e.items.find((i) => i.header.type === 'event').payload).event_id);
  assert.ok(!eventIds.includes(planted.event_id), 'the planted dump is not sent');
  assert.ok(events.length === 1, `the crash is sent once (${eventIds})`);
  const dump = JSON.parse(events[0].items.find((i) => i.header.type === 'attachment').payload);
  const closed = events[0].items.find((i) => i.header.type === 'session');
  assert.ok(dump.process.pid === pid && closed && JSON.parse(closed.payload).status === 'crashed',
    'the crash goes out with its dump and closes its record as crashed');
  assert.deepEqual(readdirSync(sharedCrashes(tmp)), [`${planted.event_id}.crash.json`], 'nothing is written into the shared folder');
  assert.deepEqual(readdirSync(join(ownCrashes(tmp), '..')), [], 'nothing is written into the other user\'s folder');
  assert.ok(/WARN[^\n]*Failed to keep the crash dump: [^\n]*is not a folder of this user/.test(other.output),
    'the dump that could not be kept is logged');
});

test('a second launch hands its link to the running instance and closes its own record as exited', async () => {
  const before = received.length;
  const first = await startApp(exe, [], { SENTRY_DSN: dsn() });
  others.push(first);
  const opened = await readUntil(() => sessions(before).filter((s) => s.init), (s) => s.length > 0,
    'the session update of the first instance');
  const firstSids = new Set(opened.map((s) => s.sid));
  const client = new Client(WebSocket, `ws://127.0.0.1:${first.port}/__ipc?window=main&token=${first.token}`);
  await client.open();
  const listening = await client.invoke('plugin:event|listen', { event: 'auth-callback-received' });
  assert.ok(listening && listening.ok, 'the page listens to the links of second launches');

  const link = 'tamrix://auth/callback?code=secondlaunch1';
  const second = spawn(exe, [link], { env: first.env, stdio: 'ignore', detached: true });
  first.groups.push(second.pid);
  const ended = await new Promise((resolve) => second.on('exit', (code, signal) => resolve({ code, signal })));
  assert.deepEqual(ended, { code: 0, signal: null }, 'the second launch ends with 0');
  await waitFor(() => client.events.some((e) => e.event === 'auth-callback-received' && e.payload === link), 30000,
    'the running instance to receive the link');
  client.close();

  const own = await readUntil(() => sessions(before).filter((s) => !firstSids.has(s.sid)), (s) => s.some((u) => u.status === 'exited'),
    'the second launch\'s record closed as exited');
  await waitFor(() => groupGone(second.pid), 30000, 'the second launch\'s crash reporter to end');
  assert.ok(own.some((u) => u.init && u.status === 'ok'), 'the second launch opened its record first');
  assert.ok(!sessions(before).some((s) => s.status === 'abnormal'),
    `no run is reported abnormal (${JSON.stringify(sessions(before))})`);
  assert.ok(first.exited === null, 'the first instance runs on');
});
