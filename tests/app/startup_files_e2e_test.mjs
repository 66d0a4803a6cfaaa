// Start-up after a crash and with damaged state files, on the real program (headless front end,
// fresh HOME): a kill in the middle of saves leaves no temp file after the next start, and state
// files that cannot be read are set aside with a warning naming them while start-up goes on, and a
// stored quick-pane shortcut that is no key combination is logged while the program starts without it.
// A program started with SIGHUP ignored (nohup) runs on through one, and ends normally on SIGTERM.
// A background export cut short by the program's end (SIGTERM, as a close does, or kill -9) leaves
// no hidden partial file beside its output and no folder in the temporary folder once it runs again.
//
//   node startup_files_e2e_test.mjs <tamrix executable> <npm node_modules>
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, realpathSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { Client, loadWs, run, startApp, waitFor } from '../testing/app_harness.mjs';

const [exe, npmDir] = process.argv.slice(2);
const WebSocket = loadWs(npmDir);

// Temp files of the atomic writer older than `since` (the restarted program writes new ones itself).
const tempFiles = (dir, since) => (existsSync(dir) ? readdirSync(dir, { recursive: true }) : [])
  .map(String).filter((f) => /(^|\/)\.[^/]+\.tmp-[A-Za-z0-9]{6}$/.test(f))
  .filter((f) => { try { return statSync(join(dir, f)).mtimeMs < since; } catch { return false; } });

let app;
after(async () => {
  if (app) await app.stop();
});

test('start-up after a kill, with damaged state files and with a stored shortcut that is no key combination', async () => {
  app = await startApp(exe);
  const config = join(app.env.XDG_CONFIG_HOME, 'com.norva.tamrix');
  const data = join(app.env.XDG_DATA_HOME, 'com.norva.tamrix');

  // ---- a kill while saves are under way --------------------------------------------------------
  const client = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await client.open();
  const prefs = await client.invoke('load_preferences', {});
  assert.ok(prefs && prefs.ok, 'preferences load');
  const saves = [];
  for (let i = 0; i < 200; i++) {
    saves.push(client.invoke('save_preferences', { preferences: prefs.value }));
    saves.push(client.invoke('save_emergency_data', { filename: `draft${i % 4}`, data: { i } }));
  }
  await saves[0];
  await app.kill('SIGKILL');
  client.close();

  // What a kill between the write and the rename leaves, made certain here, beside a file whose
  // name only looks alike and must stay.
  mkdirSync(join(config, 'recovery'), { recursive: true });
  writeFileSync(join(config, '.preferences.json.tmp-Ab12Cd'), '{"half');
  writeFileSync(join(config, 'recovery', '.draft1.json.tmp-xY9z8W'), '{"half');
  writeFileSync(join(data, '.persisted-scope.tmp-Q1w2E3'), '{"half');
  writeFileSync(join(config, '.notes.tmp-keep'), 'not ours');

  // ---- damaged state files ---------------------------------------------------------------------
  const windowState = join(config, '.window-state.json');
  const scope = join(data, '.persisted-scope');
  writeFileSync(windowState, '{"main":{"width":"wide","maximized":1}}');
  writeFileSync(scope, '{"fs":5,"asset":[]}');

  const restartedAt = Date.now();
  await app.launch();
  assert.ok(app.exited === null, 'the program starts after the kill and with damaged state files');
  for (const [file, bad] of [[windowState, '"wide"'], [scope, '"fs":5']]) {
    assert.ok(existsSync(`${file}.unreadable`) && readFileSync(`${file}.unreadable`, 'utf8').includes(bad),
      `${file} is set aside with its bytes kept`);
    assert.ok(new RegExp(`WARN[^\\n]*${file.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}[^\\n]*cannot be read`).test(app.output),
      `the warning names ${file}`);
  }
  const again = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await again.open();
  const loaded = await again.invoke('load_preferences', {});
  assert.ok(loaded && loaded.ok, `preferences still load after the kill (${JSON.stringify(loaded && loaded.value)})`);
  again.close();
  // Start-up (and with it the clean-up) has run once a command is answered.
  const left = [...tempFiles(config, restartedAt), ...tempFiles(data, restartedAt)];
  assert.ok(left.length === 0, `no temp file of the atomic writer survives the restart (${left})`);
  assert.ok(existsSync(join(config, '.notes.tmp-keep')), 'a file that only looks like one is left alone');

  // ---- a stored quick-pane shortcut that is no key combination ---------------------------------
  for (const stored of ['not a shortcut', '']) {
    await app.kill();
    const from = app.output.length;
    writeFileSync(join(config, 'preferences.json'), JSON.stringify({
      theme: 'dark', compact_window_width: 500, quick_pane_shortcut: stored, language: null,
    }));
    await app.launch();
    assert.ok(app.exited === null, `the program starts with the stored shortcut ${JSON.stringify(stored)}`);
    const after = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
    await after.open();
    const pane = await after.invoke('show_quick_pane', {});
    assert.ok(pane && pane.ok, `the quick pane is there (${JSON.stringify(pane)})`);
    // The shortcut is registered after the front end is up: it has been once a command is answered.
    assert.ok(/WARN[^\n]*Quick pane shortcut not available[^\n]*(Invalid shortcut accelerator|cannot be empty)/.test(app.output.slice(from)),
      `the refused shortcut ${JSON.stringify(stored)} is logged`);
    const prefsNow = await after.invoke('load_preferences', {});
    for (const bad of ['not a shortcut', '', '  ']) {
      const refused = await after.invoke('save_preferences', { preferences: { ...prefsNow.value, quick_pane_shortcut: bad } });
      assert.ok(refused && !refused.ok && String(refused.value).startsWith('The quick pane shortcut "'),
        `saving the shortcut ${JSON.stringify(bad)} is refused (${JSON.stringify(refused)})`);
    }
    const saved = await after.invoke('save_preferences', { preferences: { ...prefsNow.value, quick_pane_shortcut: 'Ctrl+Alt+K' } });
    assert.ok(saved && saved.ok, `a real combination is saved (${JSON.stringify(saved)})`);
    after.close();
  }
});

test('a program started ignoring SIGHUP runs on through one and still answers; SIGTERM then ends it normally', async () => {
  await app?.stop();
  // As `nohup` starts it: the shell ignores the signal and the program inherits that across its exec.
  app = await startApp('/bin/sh', ['-c', 'trap \'\' HUP; exec "$0"', exe]);
  const client = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await client.open();
  app.child.kill('SIGHUP');
  const answered = await client.invoke('load_preferences', {});
  assert.ok(answered && answered.ok, `a command is answered after SIGHUP (${JSON.stringify(answered)})`);
  client.close();
  await app.kill('SIGTERM');
  assert.deepEqual(app.exited, { code: 0, signal: null });
  await waitFor(() => app.output.includes('Cleanup complete'), 10000, 'the clean-up to finish');
  assert.doesNotMatch(app.output, /Received SIGHUP/);
  assert.match(app.output, /Received SIGTERM; exiting[^]*Application exiting — performing cleanup[^]*Cleanup complete/);
});

test('a background export cut short by the exit or by kill -9 leaves no partial file and no export folder', async () => {
  await app?.stop();
  app = await startApp(exe);
  const footage = join(app.root, 'footage');
  mkdirSync(footage);
  const source = join(footage, 'long.mp4');
  run('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=20',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=20', '-c:v', 'libx264', '-preset', 'ultrafast',
    '-c:a', 'aac', '-shortest', source]);
  const tmp = app.env.TMPDIR;
  const partials = () => readdirSync(footage).filter((f) => f.startsWith('.tamrix-partial-'));
  const runFolders = () => readdirSync(tmp).filter((f) => f.startsWith('tamrix-export-'));
  const connect = async () => {
    const client = new Client(WebSocket, `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
    await client.open();
    return client;
  };
  const finished = async (client, id) => {
    for (;;) {
      const list = await client.invoke('list_task_executions', {});
      const task = list?.ok && list.value.find((t) => t.id === id);
      if (task && !['pending', 'running'].includes(task.status)) return task;
      await new Promise((r) => setTimeout(r, 200));
    }
  };

  let client = await connect();
  const ws = await client.invoke('create_workspace', { name: 'Footage', parentPath: footage });
  assert.ok(ws?.ok, JSON.stringify(ws));
  // Scaled up so that the render lasts while the program is ended.
  const request = { mediaFilePath: realpathSync(source), outputFilePath: null, mode: 'delete', segments: [],
    resolution: '960x540', bitrate: null, format: 'mp4' };
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    const queued = await client.invoke('enqueue_transcript_selection_export_task', { workspaceId: ws.value.workspace.id, request });
    assert.ok(queued?.ok, JSON.stringify(queued));
    await waitFor(() => partials().length > 0 && runFolders().length > 0, 120000, 'the export to render');
    client.close();
    await app.kill(signal);
    if (signal === 'SIGTERM') {
      assert.match(app.output, /Stopped 1 running export\(s\)[^]*Cleanup complete/);
      assert.deepEqual([partials(), runFolders()], [[], []], 'the exit takes the partial file and the folder with it');
    } else {
      assert.ok(partials().length === 1 && runFolders().length === 1, 'kill -9 leaves them, as any kill does');
    }
    await app.launch();
    client = await connect();
    // The interrupted export runs again and leaves only its output.
    const task = await finished(client, queued.value);
    assert.equal(task.status, 'completed', JSON.stringify(task));
    const { outputFilePath } = JSON.parse(task.resultJson ?? '{}');
    assert.ok(outputFilePath && existsSync(outputFilePath), `the export is written (${JSON.stringify(task)})`);
    assert.deepEqual([partials(), runFolders()], [[], []], `nothing is left after ${signal} and the restart`);
  }
  client.close();
  const outputs = readdirSync(footage).filter((f) => f !== 'long.mp4' && !f.startsWith('.tamrix'));
  assert.equal(outputs.length, 2, `one output per export (${outputs})`);
});
