// The media panel and the task panel at size, in Debian's chromium against the real program:
//   - a workspace of 10,000 media files (9,000 at the top level, 10 folders of 100): the time from
//     the page's navigation to the first painted tree row (listing included; the listing's round
//     trip is measured apart), then the frame times of scrolling the whole tree at 200 px a frame
//     (95th percentile);
//   - 1,000 task executions in the application database: the time from opening the task panel to
//     its first painted row;
//   - the click on "Index workspace" to the painted offer before the workspace's first index.
// Figures are the Performance API's, read in the page; targets: 300 ms, 16.7 ms, 100 ms and 100 ms.
//
//   node library_bench.mjs <tamrix executable> <npm node_modules>   (build/<preset>/bench/bench_ui_library)
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, startApp } from '../../tests/testing/app_harness.mjs';

const [exe, npmDir] = process.argv.slice(2);
const FILES_AT_TOP = 9000;
const FOLDERS = 10;
const FILES_PER_FOLDER = 100;
const TASKS = 1000;
// A fast fling: 200 px a frame, 12,000 px a second at 60 frames a second.
const SCROLL_STEP = 200;

function findFile(dir, name) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      const found = findFile(path, name);
      if (found) return found;
    } else if (entry.name === name) return path;
  }
  return null;
}

// Time from navigation start to the first frame painted after `selector` appears.
const paintedAfter = (selector) =>
  new Promise((resolve) => {
    const check = () => (document.querySelector(selector) ? requestAnimationFrame(() => resolve(performance.now())) : requestAnimationFrame(check));
    check();
  });

// The intervals between animation frames while the tree scrolls `step` pixels a frame to its end,
// or, with step 0, for `count` frames of nothing.
const frameTimes = ({ step, count }) =>
  new Promise((resolve) => {
    const scroller = document.querySelector('[role="tree"]');
    const times = [];
    let last = performance.now();
    const next = () => {
      const now = performance.now();
      times.push(now - last);
      last = now;
      const done = step === 0 ? times.length > count : scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1;
      if (done) return resolve(times.slice(1));
      scroller.scrollTop += step;
      requestAnimationFrame(next);
    };
    requestAnimationFrame(next);
  });

const app = await startApp(exe);
const browser = await launchChromium(npmDir);
if (!browser) process.exit(0);
try {
  const folder = join(app.env.HOME, 'Large');
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < FILES_AT_TOP; i++) writeFileSync(join(folder, `clip-${String(i).padStart(5, '0')}.mp4`), '');
  for (let f = 0; f < FOLDERS; f++) {
    const sub = join(folder, `day-${f}`);
    mkdirSync(sub);
    for (let i = 0; i < FILES_PER_FOLDER; i++) writeFileSync(join(sub, `take-${i}.mov`), '');
  }
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  let page = await context.newPage();
  const url = () => `${app.url}index.html?window=main&token=${app.token}`;
  await page.goto(url());
  const workspace = await page.evaluate((path) => window.__TAMRIX__.invoke('open_workspace', { localPath: path }), folder);

  // Finished executions, as the queue writes them, straight into the application database.
  await page.close();
  await app.kill();
  const database = findFile(app.env.XDG_DATA_HOME, 'db.sqlite');
  execFileSync('python3', ['-c', `import sqlite3,sys
c=sqlite3.connect(sys.argv[1]); n=int(sys.argv[2]); w=int(sys.argv[3])
rows=[(w,'workspace_index','completed' if i%3 else 'failed','workspace-indexer','{"workspaceId":%d,"relativePath":"clip-%05d.mp4","lightweight":true}'%(w,i),None if i%3 else 'Media file is unsupported, corrupt, or incomplete',1.0,1700000000+i,1700000000+i,1700000001+i,1700000000+i,1700000001+i) for i in range(n)]
c.executemany("INSERT INTO task_executions (project_space_id, task_type, status, engine_name, parameters_json, error_message, progress, queued_at, started_at, completed_at, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", rows)
c.commit()`, database, String(TASKS), String(workspace.id)]);
  await app.launch();

  page = await context.newPage();
  // When the listing's answer reaches the page: the bridge's invoke, wrapped as the shell installs it.
  await page.addInitScript(() => {
    let bridge;
    Object.defineProperty(window, '__TAMRIX__', {
      configurable: true,
      get: () => bridge,
      set(value) {
        const invoke = value.invoke.bind(value);
        value.invoke = (command, args) => {
          const answer = invoke(command, args);
          if (command === 'list_workspace_tree') answer.then(() => (window.__treeListedAt = performance.now()));
          return answer;
        };
        bridge = value;
      },
    });
  });
  await page.goto(url());
  const [shellMs, treeMs] = await Promise.all([page.evaluate(paintedAfter, 'header'), page.evaluate(paintedAfter, '[role="tree"] [role="treeitem"]')]);
  const listedAt = await page.evaluate(() => window.__treeListedAt);
  // The back end's part: the listing's round trip, asked again the way the page asks it.
  const listingMs = await page.evaluate(async (id) => {
    const start = performance.now();
    await window.__TAMRIX__.invoke('list_workspace_tree', { workspaceId: id });
    return performance.now() - start;
  }, workspace.id);

  // Frames whose work took more than 50 ms, as the browser reports them, while the tree scrolls.
  await page.evaluate(() => {
    window.__longFrames = [];
    window.__longFramesSeen = new PerformanceObserver((list) => window.__longFrames.push(...list.getEntries().map((e) => e.duration)));
    window.__longFramesSeen.observe({ type: 'long-animation-frame' });
  });
  const frames = await page.evaluate(frameTimes, { step: SCROLL_STEP });
  const longFrames = await page.evaluate(() => window.__longFrames);
  const percentile = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * q))];
  const p95 = percentile(frames, 0.95);
  // The frame clock of this browser with nothing to do, for comparison.
  await page.evaluate(() => window.__longFramesSeen.disconnect());
  const idle = await page.evaluate(frameTimes, { step: 0, count: 240 });

  // The listing was asked for when the page started, long before the scrolling ended; the figure is
  // the panel's own drawing.
  await page.getByRole('button', { name: 'Show tasks' }).waitFor();
  const panelMs = await page.evaluate(async () => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Show tasks');
    const start = performance.now();
    button.click();
    await new Promise((resolve) => {
      const check = () => (document.querySelector('[role="table"] [role="row"]') ? requestAnimationFrame(resolve) : requestAnimationFrame(check));
      check();
    });
    return performance.now() - start;
  });
  const rows = await page.locator('[role="table"] [role="row"]').count();

  // "Index workspace" on a workspace never fully indexed, its indexing settings never saved: the
  // click to the first frame that shows the offer before its first index, and to the one that
  // shows what the look for the analyses' files found. Cancel runs nothing.
  const offer = await page.evaluate(async () => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Index workspace');
    const shownAfter = (test) =>
      new Promise((resolve) => {
        const check = () => (test() ? requestAnimationFrame(() => resolve(performance.now())) : requestAnimationFrame(check));
        check();
      });
    const dialog = () => [...document.querySelectorAll('[role="dialog"], dialog[open]')].find((d) => d.textContent.includes('Before the first index'));
    const start = performance.now();
    button.click();
    const [shown, filled] = await Promise.all([shownAfter(dialog), shownAfter(() => dialog() && !dialog().querySelector('[role="status"]'))]);
    return { shownMs: shown - start, filledMs: filled - start };
  });
  await page.getByRole('dialog', { name: 'Before the first index' }).getByRole('button', { name: 'Cancel' }).click();

  console.log(`tree of ${FILES_AT_TOP + FOLDERS * FILES_PER_FOLDER} files: first rows painted ${treeMs.toFixed(1)} ms after navigation, the shell ${shellMs.toFixed(1)} ms; the listing's round trip alone ${listingMs.toFixed(1)} ms; from the listing's answer to the painted rows ${(treeMs - listedAt).toFixed(1)} ms (target 300 ms)`);
  console.log(`scrolling ${frames.length} frames: 95th percentile frame ${p95.toFixed(1)} ms, median ${percentile(frames, 0.5).toFixed(1)} ms; idle frame clock 95th percentile ${percentile(idle, 0.95).toFixed(1)} ms, median ${percentile(idle, 0.5).toFixed(1)} ms; ${longFrames.length} frames over 50 ms (target 16.7 ms)`);
  console.log(`task panel of ${TASKS} executions: opened in ${panelMs.toFixed(1)} ms, ${rows} rows drawn (target 100 ms)`);
  console.log(`"Index workspace" to "Before the first index" shown: ${offer.shownMs.toFixed(1)} ms (goal 100 ms); its checks filled in at ${offer.filledMs.toFixed(1)} ms`);
} finally {
  await browser.close().catch(() => {});
  await app.stop();
}
