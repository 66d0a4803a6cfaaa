// The editor in the real desktop window (WebKitGTK on a private Xvfb display, run by with_display.sh)
// with the embedded player: a transcribed file opened from the keyboard, its video drawn by the
// player over the page's video area, and a word deleted with the keys. The
// transcript is prepared through the headless front end of the same program folders; the window's
// edits are read back through it afterwards.
//
//   node editor_window_test.mjs <flow_app executable> <npm node_modules> <screenshot folder>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Client, loadWs, makeIndexedInterview, readUntil, run, scratchFolder, sqlite, startApp } from '../testing/app_harness.mjs';
import { windowTitled, xdotool } from './x_windows.mjs';

const [EXE, NPM_DIR, SCREENSHOT_DIR] = process.argv.slice(2);
const FORCED = 'the quick brown fox';
const LIMIT_MS = 60000;
const shots = join(SCREENSHOT_DIR, 'editor_window');

let app;
let media;

// The pixels of the window on the screen, saved as <name>.png as well.
function capture(id, name) {
  const g = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
  const grab = ['-v', 'error', '-f', 'x11grab', '-video_size', `${g.WIDTH}x${g.HEIGHT}`, '-i', `${process.env.DISPLAY}+${g.X},${g.Y}`, '-frames:v', '1'];
  execFileSync('ffmpeg', [...grab, '-y', join(shots, `${name}.png`)]);
  return execFileSync('ffmpeg', [...grab, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20 });
}

// The talk video is a flat mid-grey picture, a colour the dark theme never paints in bulk.
function greyPixels(pixels) {
  let n = 0;
  for (let i = 0; i < pixels.length; i += 3) {
    const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
    if (r >= 110 && r <= 145 && Math.abs(r - g) < 6 && Math.abs(r - b) < 6) n++;
  }
  return n;
}

const until = (read, good, what) => readUntil(read, good, what, LIMIT_MS);

// A command through the headless front end of the same folders (the window's program stopped).
async function headless(work) {
  await app.kill();
  await app.launch();
  const client = new Client(loadWs(NPM_DIR), `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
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

before(async () => {
  mkdirSync(shots, { recursive: true });
  const scratch = scratchFolder('tamrix-ui-window-');
  const models = join(scratch, 'models');
  run(EXE, ['write-models', models]);
  app = await startApp(EXE, [], { TAMRIX_MODEL_DIR: models, TAMRIX_TEST_CTC_ORACLE: '1', TAMRIX_TEST_FORCED_TEXT: FORCED, TAMRIX_WEBVIEW_CONSOLE: '1' });
  const folder = join(app.env.HOME, 'Movies', 'Interview');
  mkdirSync(folder, { recursive: true });
  await headless(async (call) => {
    ({ media } = await makeIndexedInterview(call, scratch, folder));
    await call('transcribe_media_file', media);
  });
  await app.kill();
  await app.launch('gtk');
});
after(async () => { await app?.stop(); });

test('the editor opens a file in the window and the embedded player draws its video over the page', async () => {
  const main = await windowTitled('TamRix');
  xdotool('windowfocus', '--sync', main);
  // Keys sent while the page still loads are lost, and the library's own picture of the talk is grey
  // too: the count is taken once the library shows that picture. The editor hides the library, and its
  // player (in the column beside the transcript) is about that picture's size, so the editor's grey is
  // its video's alone, of another count than the library's.
  const before = await until(() => greyPixels(capture(main, 'main')), (n) => n > 5000, 'the library drawn');
  xdotool('key', '--window', main, 'alt+2');
  await new Promise((r) => setTimeout(r, 500));
  xdotool('type', '--window', main, '--delay', '5', media.mediaFilePath);
  xdotool('key', '--window', main, 'Return');
  await until(() => greyPixels(capture(main, 'editor')), (n) => n > 5000 && n !== before, 'the video drawn in the window');
});

// The texts of the deleted ranges in the workspace's database, read beside the running window.
const storedDeletions = () =>
  sqlite(join(app.env.HOME, 'Movies', 'Interview', '.tamrix', 'db.sqlite'), 'SELECT text FROM transcript_deleted_text_ranges')
    .map(([text]) => text);

test('a word deleted with the keys in the window is stored', async () => {
  const main = await windowTitled('TamRix');
  // The transcript has the keyboard once it shows: the first word, then Delete. Keys sent before it
  // shows are lost, so they are sent again until the deletion is stored; Left stays on the first word
  // and deleting it again changes nothing.
  const started = Date.now();
  let stored = [];
  while (stored.length === 0 && Date.now() - started < LIMIT_MS) {
    xdotool('key', '--window', main, 'Left');
    xdotool('key', '--window', main, 'Delete');
    stored = await readUntil(storedDeletions, (texts) => texts.length > 0, 'the deletion stored', 3000).catch(() => []);
  }
  capture(main, 'deleted');
  const deleted = await headless((call) => call('get_media_transcript', media));
  assert.deepEqual(deleted.segments[0].deletedRanges.map((r) => r.text), ['the']);
});

test('no page wrote an error to its console', () => {
  const plain = app.output.replace(/\x1b\[[0-9;]*m/g, '');
  const errors = plain.split('\n').filter((l) => /: CONSOLE (\w+ )?ERROR |ERROR webview/.test(l));
  assert.deepEqual(errors, []);
});
