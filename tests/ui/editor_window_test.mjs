// The editor in the real desktop window (WebKitGTK on a private Xvfb display, run by with_display.sh)
// with the embedded player: a transcribed file opened from the keyboard, its video drawn by the
// player over the page's video area, a word deleted with the keys, and a segment's speaker changed in
// its popover, whose offered names (the engine would draw its own list as a window over the page) leave
// its buttons to the pointer. The
// transcript is prepared through the headless front end of the same program folders; the window's
// edits are read back through it afterwards. The window keeps its page across views and workspaces:
// the player's play head stays while the library is shown, and a switch to another workspace shows
// only that one's files, a switch back the first one's. Then the way the program ends: the window closed
// while the player plays, closed after an audio-only file took the video's place, a SIGTERM and a kill,
// each followed by what the next start would offer to restore. The page's web process ending (killed,
// or by the hangup of the terminal of a program started with `nohup`) leaves a window that answers,
// its page loaded again with the editor's file at its place.
//
//   node editor_window_test.mjs <flow_app executable> <npm node_modules> <screenshot folder> <close_window helper>
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { makeIndexedInterview, readUntil, run, scratchFolder, sqlite, startApp, waitFor } from '../testing/app_harness.mjs';
import { closeWindow, grabWindow, primaryButtons, windowTitled, withCommands, xdotool } from './x_windows.mjs';

const [EXE, NPM_DIR, SCREENSHOT_DIR, CLOSE_WINDOW] = process.argv.slice(2);
const FORCED = 'the quick brown fox';
const LIMIT_MS = 60000;
const shots = join(SCREENSHOT_DIR, 'editor_window');

let app;
let media;
// An audio-only file of the same workspace, whose transcript alone holds the words below.
let voice;
const VOICE_WORDS = 'editors cut news zebra';

// The pixels of the window on the screen, saved as <name>.png as well.
const capture = (id, name) => grabWindow(id, join(shots, `${name}.png`)).pixels;

// The talk video is a flat mid-grey picture, a colour the dark theme never paints in bulk.
function greyPixels(pixels) {
  let n = 0;
  for (let i = 0; i < pixels.length; i += 3) {
    const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
    if (r >= 110 && r <= 145 && Math.abs(r - g) < 6 && Math.abs(r - b) < 6) n++;
  }
  return n;
}

// A failure's notice in the Problems strip is drawn on the dark theme's danger background (#3a1d1f).
function failurePixels(pixels) {
  let n = 0;
  for (let i = 0; i < pixels.length; i += 3) if (Math.abs(pixels[i] - 0x3a) < 4 && Math.abs(pixels[i + 1] - 0x1d) < 4 && Math.abs(pixels[i + 2] - 0x1f) < 4) n++;
  return n;
}

// How many distinct colours the pixels hold: a page not drawn yet is one background.
function colours(pixels) {
  const seen = new Set();
  for (let i = 0; i < pixels.length; i += 3) seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
  return seen.size;
}

const until = (read, good, what) => readUntil(read, good, what, LIMIT_MS);

// A command through the headless front end of the same folders (the window's program stopped).
async function headless(work) {
  await app.kill();
  await app.launch();
  return withCommands(app, NPM_DIR, work);
}

// The main window's session snapshot as the next start reads it to offer a restore, or null when there is none.
const sessionFile = () => join(app.env.XDG_CONFIG_HOME, 'com.norva.tamrix', 'recovery', 'session-main.json');
const sessionSnapshot = () => (existsSync(sessionFile()) ? JSON.parse(readFileSync(sessionFile(), 'utf8')) : null);
const restorable = (s) => s?.closedCleanly === false && s.slots?.editor?.mediaFilePath === media.mediaFilePath;
const editorSlot = () => sessionSnapshot()?.slots?.editor ?? null;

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
    run('espeak-ng', ['-v', 'en-us', '-w', join(folder, 'voice.wav'), 'Editors cut interviews.']);
    await call('create_workspace_file_index', { workspaceId: media.workspaceId, relativePath: 'voice.wav' });
  });
  voice = { workspaceId: media.workspaceId, mediaFilePath: join(media.mediaFilePath, '..', 'voice.wav') };
  app.env.TAMRIX_TEST_FORCED_TEXT = VOICE_WORDS;
  await headless((call) => call('transcribe_media_file', voice));
  app.env.TAMRIX_TEST_FORCED_TEXT = FORCED;
  await app.kill();
  await app.launch('gtk');
});
after(async () => { await app?.stop(); });

// Opens the talk in the editor of the window that has just started, from the keyboard, and waits for
// its video in the window, of at least `videoGrey` pixels; answers the window.
async function openTalkInEditor(shot, videoGrey) {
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
  await until(() => greyPixels(capture(main, shot)), (n) => n > videoGrey && n !== before, 'the video drawn in the window');
  return main;
}

test('the editor opens a file in the window and the embedded player draws its video over the page', async () => {
  await openTalkInEditor('editor', 5000);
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

// The speaker stored for the first segment, read beside the running window.
const firstSpeaker = () =>
  sqlite(join(app.env.HOME, 'Movies', 'Interview', '.tamrix', 'db.sqlite'),
    'SELECT s.display_name FROM transcript_segments t LEFT JOIN speakers s ON s.id = t.speaker_id ORDER BY t.segment_index LIMIT 1')
    .map(([name]) => name)[0];
const overlapping = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test('in the speaker popover, with names offered for what is typed, a click on "This segment" is taken by that button', async () => {
  await launchAfresh();
  const main = await openTalkInEditor('speaker-editor', OPENED_GREY);
  // Played and paused from the keys, the transcript has the keyboard: Tab goes to the first segment's
  // speaker, Return opens its popover, whose name field has the keyboard; what is typed begins the
  // names of the transcript's speakers.
  await playUntilSnapshotted(main);
  xdotool('key', '--window', main, 'space');
  await new Promise((r) => setTimeout(r, 500));
  const before = primaryButtons(grabWindow(main));
  xdotool('key', '--window', main, 'Tab');
  xdotool('key', '--window', main, 'Return');
  const opened = () => primaryButtons(grabWindow(main)).filter((b) => !before.some((o) => overlapping(o, b)));
  await until(opened, (found) => found.length === 1, 'the popover open with its "This segment"');
  xdotool('key', '--window', main, 'ctrl+a');
  xdotool('type', '--window', main, '--delay', '40', 'speaker');
  await new Promise((r) => setTimeout(r, 1000));
  const [button] = await until(opened, (found) => found.length === 1, 'its "This segment" whole after typing').catch(() => []);
  grabWindow(main, join(shots, 'speaker-typed.png'));
  assert.ok(button, '"This segment" is not hidden by the names offered');
  xdotool('mousemove', '--window', main, String(button.x + button.width / 2), String(button.y + button.height / 2));
  xdotool('click', '1');
  await readUntil(firstSpeaker, (name) => name === 'speaker', 'the typed name stored for the segment', 10000)
    .catch(() => assert.fail(`the click was taken by another: the first segment's speaker is ${firstSpeaker()}`));
  await until(opened, (found) => found.length === 0, 'the popover closed');
});

// The editor's play head as the window keeps it (the snapshot follows the player to the whole second),
// read for `ms`.
async function playheadsFor(ms) {
  const seen = [];
  for (const started = Date.now(); Date.now() - started < ms; await new Promise((r) => setTimeout(r, 200))) seen.push(editorSlot()?.atMs);
  return seen;
}

test('the window player keeps its play head while the library is shown', async () => {
  await launchAfresh();
  const main = await openTalkInEditor('views', OPENED_GREY);
  await playUntilSnapshotted(main);
  xdotool('key', '--window', main, 'alt+1');
  await new Promise((r) => setTimeout(r, 1000));
  xdotool('key', '--window', main, 'alt+2');
  // Three of the snapshot's save intervals.
  const seen = await playheadsFor(6000);
  assert.ok(seen.every((ms) => ms >= 1000), `the play head after the library: ${seen.join(' ')}`);
  capture(main, 'back-from-library');
});

// Presses the main window's "Switch workspace" (the first control after the header's text) and
// answers the selector's window.
async function switchWorkspace(main) {
  xdotool('mousemove', '--window', main, '6', '6', 'click', '1');
  xdotool('key', '--window', main, 'Tab', 'Return');
  const selector = await windowTitled('Choose Workspace');
  xdotool('windowfocus', '--sync', selector);
  // Keys sent before its page has drawn are lost.
  await until(() => colours(capture(selector, 'selector')), (n) => n >= 16, 'the selector drawn');
  return selector;
}

// Types a folder into the selector's form, after the list's rows (Open, Rename and Delete each), and
// presses Return `tabs` controls further on.
async function chooseFolder(selector, rows, folder, tabs) {
  for (let i = 0; i < rows * 3 + 1; i++) xdotool('key', '--window', selector, 'Tab');
  xdotool('type', '--window', selector, '--delay', '20', folder);
  for (let i = 0; i < tabs; i++) xdotool('key', '--window', selector, 'Tab');
  // The page takes the keys a while after they were sent.
  await new Promise((r) => setTimeout(r, 1000));
  capture(selector, `selector-${rows}`);
  // A Return the page was not ready for is lost: it is pressed again while the selector stays (a
  // choice under way disables the controls).
  for (let round = 0; round < 3 && shown('Choose Workspace'); round++) {
    xdotool('key', '--window', selector, 'Return');
    for (const started = Date.now(); Date.now() - started < 15000 && shown('Choose Workspace'); ) await new Promise((r) => setTimeout(r, 250));
  }
}

// Whether a visible window of that exact title is on the display now.
function shown(title) {
  try {
    return xdotool('search', '--onlyvisible', '--name', `^${title}$`) !== '';
  } catch {
    return false;
  }
}

// Asks the transcript for a split after the last word of the last segment, which the back end refuses,
// until the refusal is drawn in the Problems strip (a key sent while the page is busy is lost).
async function refuseSplit(main) {
  const started = Date.now();
  while (failurePixels(capture(main, 'refused')) < 500) {
    assert.ok(Date.now() - started < LIMIT_MS, 'the refused split is not shown');
    for (let i = 0; i < 12; i++) xdotool('key', '--window', main, 'Right');
    xdotool('key', '--window', main, 's');
    await new Promise((r) => setTimeout(r, 1000));
  }
}

test('a switch to another workspace in the window shows only its files and failures, and a switch back the first one as it was left', async () => {
  const interview = join(app.env.HOME, 'Movies', 'Interview');
  const voices = join(app.env.HOME, 'Movies', 'Voices');
  mkdirSync(voices, { recursive: true });
  const soundFile = join(voices, 'voice.m4a');
  run('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=3', '-c:a', 'aac', soundFile]);
  let main = await windowTitled('TamRix');
  // The editor paused at a play head, and a refusal in the interview's Problems strip; the slot is
  // saved every two seconds.
  await refuseSplit(main);
  await new Promise((r) => setTimeout(r, 2500));
  const left = editorSlot();
  assert.equal(left?.mediaFilePath, media.mediaFilePath);
  assert.ok(left.atMs >= 1000, `the play head left at ${left.atMs} ms`);

  // A new workspace on the folder of one audio file: the editor has nothing open there, and the
  // file typed into it is opened in that workspace.
  await chooseFolder(await switchWorkspace(main), 1, voices, 0);
  main = await windowTitled('TamRix');
  await new Promise((r) => setTimeout(r, 1000));
  xdotool('type', '--window', main, '--delay', '5', soundFile);
  xdotool('key', '--window', main, 'Return');
  const opened = await until(editorSlot, (slot) => slot?.mediaFilePath === soundFile, 'the audio file open in the new workspace');
  assert.notEqual(opened.workspaceId, media.workspaceId);
  // A save of the slot (every two seconds) that the editor still held the other workspace's file would show by now.
  await new Promise((r) => setTimeout(r, 2500));
  const seen = editorSlot();
  assert.deepEqual([seen.workspaceId, seen.mediaFilePath], [opened.workspaceId, soundFile]);
  // An audio file has no picture: the talk's grey is not drawn (the page's own grey is a few thousand
  // pixels), and no failure is shown.
  const switched = capture(main, 'switched');
  assert.ok(greyPixels(switched) < 5000, `the other workspace's picture is drawn: ${greyPixels(switched)} grey pixels`);
  assert.ok(failurePixels(switched) < 500, 'the other workspace\'s failure is shown after the switch');

  // Back on the interview (opened by its folder, after the two rows of the list): its file again.
  await chooseFolder(await switchWorkspace(main), 2, interview, 4);
  main = await windowTitled('TamRix');
  // The editor again, on the talk at the play head it was left at, with the interview's refusal.
  const back = await readUntil(editorSlot, (slot) => slot?.mediaFilePath === media.mediaFilePath && slot.atMs === left.atMs,
    'the talk open again at its play head', 15000).catch(() => assert.fail(`the editor came back at ${JSON.stringify(editorSlot())}, left at ${left.atMs} ms`));
  assert.equal(back.workspaceId, media.workspaceId);
  const again = await until(() => {
    const shot = capture(main, 'switched-back');
    return { grey: greyPixels(shot), failure: failurePixels(shot) };
  }, (seen) => seen.grey > 5000, 'the talk drawn again');
  assert.ok(again.failure >= 500, `the interview's refusal is not shown after the switch back: ${again.failure} pixels of its notice`);
  xdotool('key', '--window', main, 'alt+1');
  await until(() => greyPixels(capture(main, 'switched-back-library')), (n) => n > 5000, 'the library showing the talk');
});

// Ends what runs, and starts the window on a session with nothing to offer (an offer left by a run before
// would cover the editor); answers where the new run's output begins.
async function launchAfresh() {
  await app.kill();
  rmSync(sessionFile(), { force: true });
  const from = app.output.length;
  await app.launch('gtk');
  return from;
}

// The tests of the program's end open the editor only to play in it, which tells that the player works:
// any picture of the video will do.
const OPENED_GREY = 1000;

// Plays the open file with the keyboard until the snapshot has its play head past the first second: the
// player plays, and the session is one the next start would offer. A key sent before the transcript has
// the keyboard is lost, so it is pressed again when nothing moved.
async function playUntilSnapshotted(main) {
  const started = Date.now();
  for (;;) {
    xdotool('key', '--window', main, 'space');
    const moved = await readUntil(sessionSnapshot, (s) => restorable(s) && s.slots.editor.atMs >= 1000, 'the play head saved', 10000)
      .catch(() => null);
    if (moved) return;
    assert.ok(Date.now() - started < LIMIT_MS, `the player did not play: ${JSON.stringify(sessionSnapshot())}`);
  }
}

// The end of the run that printed `output`: its clean-up all done, and no X error on its way from its
// start (neither one Xlib's own handler made fatal nor one the program logged).
function assertCleanEnd(output, what) {
  assert.deepEqual(app.exited, { code: 0, signal: null }, `${what}: ${output.slice(-3000)}`);
  assert.doesNotMatch(output, /X Error of failed request|X error/, what);
  assert.match(output, /Application exiting — performing cleanup[^]*Cleanup complete/, what);
}

// The program's WebKit processes (its web and network processes, wherever WebKit started them under it).
function webkitProcesses(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(Number(entry), { parent, name: readFileSync(`/proc/${entry}/comm`, 'utf8').trim() });
    } catch { /* gone meanwhile */ }
  }
  const found = [];
  const below = [root];
  while (below.length > 0) {
    const pid = below.pop();
    for (const [child, { parent, name }] of children) {
      if (parent !== pid) continue;
      below.push(child);
      if (name.startsWith('WebKit')) found.push({ pid: child, name });
    }
  }
  return found;
}

const PAGE_ENDED = /web process of window `main`'s page ended \(it crashed or was killed\); its page is loaded again/;

// After its web process has ended, the window's page comes back with the talk open at the place it had
// (the snapshot, written by the new page, has the talk at that second again before any key), and takes
// keys again: the talk plays on from there.
async function assertPageBack(main, from, endedAt, placeMs, what) {
  await readUntil(() => app.output.slice(from), (out) => PAGE_ENDED.test(out), `${what}: the end of the page logged`, LIMIT_MS);
  const written = () => {
    const s = sessionSnapshot();
    return s && new Date(s.savedAt).getTime() > endedAt ? s.slots?.editor : null;
  };
  const back = await until(written, (slot) => slot?.mediaFilePath === media.mediaFilePath && slot.atMs >= placeMs,
    `${what}: the talk open at ${placeMs} ms again`);
  assert.equal(back.workspaceId, media.workspaceId);
  const started = Date.now();
  for (;;) {
    xdotool('key', '--window', main, 'space');
    const moved = await readUntil(editorSlot, (slot) => slot?.atMs > back.atMs + 1000, `${what}: the talk played`, 5000).catch(() => null);
    if (moved) break;
    assert.ok(Date.now() - started < LIMIT_MS, `${what}: the page takes no key: ${JSON.stringify(editorSlot())}`);
  }
  assert.ok(webkitProcesses(app.child.pid).some((p) => p.name.startsWith('WebKitWebProces')), `${what}: no web process`);
  assert.ok(greyPixels(capture(main, `${what}-reloaded`)) > OPENED_GREY, `${what}: the talk is not drawn`);
}

test('the page\'s web process killed, or ended by a hangup of a program started with nohup: the page comes back with the talk at its place and answers', async () => {
  let from = await launchAfresh();
  let main = await openTalkInEditor('before-kill', OPENED_GREY);
  await playUntilSnapshotted(main);
  xdotool('key', '--window', main, 'space');
  await new Promise((r) => setTimeout(r, 2500));
  let place = editorSlot().atMs;
  const killed = webkitProcesses(app.child.pid).filter((p) => p.name.startsWith('WebKitWebProces'));
  assert.ok(killed.length > 0, 'the program has no web process');
  const killedAt = Date.now();
  for (const { pid } of killed) process.kill(pid, 'SIGKILL');
  await assertPageBack(main, from, killedAt, place, 'killed');
  assert.equal(app.exited, null);

  // As `nohup tamrix &` from a terminal that then closes: the hangup reaches the whole process group.
  await app.kill();
  rmSync(sessionFile(), { force: true });
  from = app.output.length;
  await app.launch('gtk', { ignoreHangup: true });
  main = await openTalkInEditor('before-hangup', OPENED_GREY);
  await playUntilSnapshotted(main);
  xdotool('key', '--window', main, 'space');
  await new Promise((r) => setTimeout(r, 2500));
  place = editorSlot().atMs;
  const hungUpAt = Date.now();
  process.kill(-app.child.pid, 'SIGHUP');
  await assertPageBack(main, from, hungUpAt, place, 'hangup');
  assert.equal(app.exited, null, 'the program ended on the hangup it was started ignoring');
  closeWindow(CLOSE_WINDOW, main);
  await waitFor(() => app.exited, LIMIT_MS, 'the program to end after its window closed');
  assertCleanEnd(app.output.slice(from), 'close after the hangup');
});

// The language switched in Settings while a file is open in the window: the editor is not made anew.
// What the page shows is read by a script the flow program runs before the page's own
// (TAMRIX_WEBVIEW_SCRIPT), which reports through the page's console: where the view buttons and the
// language choices are (the clicks are the pointer's, at those points), the language, the transcript
// box (a number per element: another number is a box drawn anew) and its text, and Find's field.
const PLACE_WATCH = `(() => {
  const boxes = new WeakMap();
  let made = 0;
  const numberOf = (el) => {
    if (!el) return null;
    if (!boxes.has(el)) boxes.set(el, ++made);
    return boxes.get(el);
  };
  const centre = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 ? [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] : null;
  };
  setInterval(() => {
    const views = [...document.querySelectorAll('nav button')];
    if (views.length < 8) return;
    const transcript = document.querySelector('[role="textbox"][aria-multiline="true"]');
    console.log('editor-place ' + JSON.stringify({
      lang: document.documentElement.lang,
      views: views.map(centre),
      shown: views.findIndex((b) => b.getAttribute('aria-current') === 'page'),
      languages: [...document.querySelectorAll('input[type="radio"][name="message-language"]')].map(centre),
      transcript: numberOf(transcript),
      words: transcript ? transcript.textContent : '',
      find: document.querySelector('input[type="search"]')?.value ?? null,
      findAt: document.querySelector('input[type="search"]') ? centre(document.querySelector('input[type="search"]')) : null,
    }));
  }, 200);
})();`;

test('a language switch in the window keeps the editor as it was: its transcript drawn, Find and the play head', async () => {
  const script = join(app.env.HOME, 'editor-place-watch.js');
  writeFileSync(script, PLACE_WATCH);
  app.env.TAMRIX_WEBVIEW_SCRIPT = script;
  let main = null;
  let from = 0;
  const reports = () => [...app.output.slice(from).matchAll(/editor-place (\{.*\})/g)].map((m) => JSON.parse(m[1]));
  const watched = () => reports().at(-1) ?? { views: [], languages: [], words: '' };
  const click = ([x, y]) => xdotool('mousemove', '--window', main, String(x), String(y), 'click', '1');
  const EDITOR = 1;
  const SETTINGS = 7;
  const chooseLanguage = async (choice, lang) => {
    click(watched().views[SETTINGS]);
    const settings = await until(watched, (w) => w.shown === SETTINGS && w.languages.length === 3 && w.languages.every(Boolean), 'the language choices shown');
    click(settings.languages[choice]);
    await until(watched, (w) => w.lang === lang, `the page in ${lang}`);
  };
  try {
    from = await launchAfresh();
    main = await openTalkInEditor('language-before', OPENED_GREY);
    await playUntilSnapshotted(main);
    xdotool('key', '--window', main, 'space');
    // Typed into Find once the page takes the keys: the field is clicked and typed into again until it holds the word.
    for (const started = Date.now(); watched().find !== 'fox'; ) {
      assert.ok(Date.now() - started < LIMIT_MS, `Find never took the keys: ${JSON.stringify(watched())}`);
      click(watched().findAt);
      xdotool('key', '--window', main, 'ctrl+a');
      xdotool('type', '--window', main, '--delay', '20', 'fox');
      await readUntil(() => watched().find, (v) => v === 'fox', 'fox in Find', 3000).catch(() => null);
    }
    const before = await until(watched, (w) => w.shown === EDITOR && w.find === 'fox' && w.words.includes('fox'), 'Find holding fox');
    // The play head as the snapshot keeps it once the pause has been saved.
    const [left] = (await playheadsFor(3000)).slice(-1);
    assert.ok(left >= 1000, `the play head before the switch: ${left}`);

    await chooseLanguage(1, 'zh-CN');
    const switched = reports().length;
    click(watched().views[EDITOR]);
    const back = await until(watched, (w) => w.shown === EDITOR, 'the editor shown again');
    capture(main, 'language-after');
    // From its first showing in the new language the transcript is the same box, with its words.
    const first = reports().slice(switched).find((w) => w.shown === EDITOR);
    assert.deepEqual([first.transcript, first.words, back.find], [before.transcript, before.words, 'fox']);
    const seen = await playheadsFor(5000);
    assert.ok(seen.every((ms) => ms === left), `the play head after the switch: ${seen.join(' ')} (left at ${left})`);
  } finally {
    if (main && watched().views.length > 0) await chooseLanguage(0, 'en');
    delete app.env.TAMRIX_WEBVIEW_SCRIPT;
  }
});

test('closing the window while the editor plays ends the program cleanly, and the next start offers nothing', async () => {
  for (let round = 1; round <= 3; round++) {
    // Only the first start is made afresh: each close must leave the next start nothing to offer.
    const from = round === 1 ? await launchAfresh() : app.output.length;
    if (round > 1) await app.launch('gtk');
    const main = await openTalkInEditor(`closing-${round}`, OPENED_GREY);
    await playUntilSnapshotted(main);
    closeWindow(CLOSE_WINDOW, main);
    await waitFor(() => app.exited, LIMIT_MS, 'the program to end after its window closed');
    assertCleanEnd(app.output.slice(from), `close ${round}`);
    assert.equal(sessionSnapshot(), null, `close ${round}: no session is left to restore`);
  }
});

test('closing the window after an audio-only file took the video\'s place in the player ends the program cleanly', async () => {
  const from = await launchAfresh();
  const main = await openTalkInEditor('before-voice', OPENED_GREY);
  await playUntilSnapshotted(main);
  // The voice file is opened from a search hit, its transcript's words being its own: the query, then
  // the search button and the fold of the filters, then the hit. Keys sent while the view still mounts
  // are lost, so the search is made again until the editor has the file.
  const started = Date.now();
  const opened = () => sessionSnapshot()?.slots?.editor?.mediaFilePath === voice.mediaFilePath;
  while (!opened()) {
    assert.ok(Date.now() - started < LIMIT_MS, `the voice file did not open: ${JSON.stringify(sessionSnapshot())}`);
    xdotool('key', '--window', main, 'alt+3');
    await new Promise((r) => setTimeout(r, 500));
    xdotool('key', '--window', main, 'ctrl+a');
    xdotool('type', '--window', main, '--delay', '5', 'zebra');
    xdotool('key', '--window', main, 'Return');
    await new Promise((r) => setTimeout(r, 1000));
    xdotool('key', '--window', main, 'Tab', 'Tab', 'Tab', 'Return');
    await readUntil(opened, Boolean, 'the voice file in the editor', 5000).catch(() => false);
  }
  capture(main, 'voice');
  closeWindow(CLOSE_WINDOW, main);
  await waitFor(() => app.exited, LIMIT_MS, 'the program to end after its window closed');
  assertCleanEnd(app.output.slice(from), 'close after the voice file');
});

test('a SIGTERM ends the program cleanly too; after a kill the session is still there to restore', async () => {
  const from = await launchAfresh();
  await playUntilSnapshotted(await openTalkInEditor('terminated', OPENED_GREY));
  await app.kill('SIGTERM');
  assertCleanEnd(app.output.slice(from), 'SIGTERM');
  assert.match(app.output.slice(from), /Received SIGTERM; exiting/);
  assert.equal(sessionSnapshot(), null, 'no session is left to restore after SIGTERM');

  await app.launch('gtk');
  await playUntilSnapshotted(await openTalkInEditor('killed', OPENED_GREY));
  await app.kill('SIGKILL');
  assert.ok(restorable(sessionSnapshot()), `the killed session is offered: ${JSON.stringify(sessionSnapshot())}`);
});

test('no page wrote an error to its console', () => {
  const plain = app.output.replace(/\x1b\[[0-9;]*m/g, '');
  const errors = plain.split('\n').filter((l) => /: CONSOLE (\w+ )?ERROR |ERROR webview/.test(l));
  assert.deepEqual(errors, []);
});
