// The interface's two figures, on the real program (headless front end) and Debian's chromium:
//   - first meaningful paint of the main window of a workspace with 1,000 media files: the time from
//     navigation until the workspace's name is drawn in the header, the median of several loads
//     (target: within 500 ms);
//   - the built interface (every file of the three pages) Brotli-compressed as the asset packer does,
//     which is what the pages add to the executable (target: at most 2 MB).
//
//   node main_window_paint.mjs <tamrix executable> <npm node_modules> <built interface folder>
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { Client, launchChromium, loadWs, startApp } from '../../tests/testing/app_harness.mjs';

const [exe, npmDir, distDir] = process.argv.slice(2);
const MEDIA_FILES = 1000;
const LOADS = 7;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function builtSize(dir) {
  let raw = 0;
  let packed = 0;
  for (const name of readdirSync(dir, { recursive: true })) {
    const path = join(dir, String(name));
    if (!statSync(path).isFile()) continue;
    const bytes = readFileSync(path);
    raw += bytes.length;
    packed += brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  }
  return { raw, packed };
}

const app = await startApp(exe);
let browser;
try {
  // One generated clip, copied: a folder of 1,000 real media files.
  const folder = join(app.env.HOME, 'Footage');
  mkdirSync(folder, { recursive: true });
  const first = join(folder, 'clip-0001.mp4');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10:duration=1',
    '-c:v', 'libx264', '-preset', 'ultrafast', first]);
  for (let i = 2; i <= MEDIA_FILES; i++) copyFileSync(first, join(folder, `clip-${String(i).padStart(4, '0')}.mp4`));

  const client = new Client(loadWs(npmDir), `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
  await client.open();
  const created = await client.invoke('create_workspace', { name: 'Thousand clips', parentPath: folder });
  if (!created?.ok) throw new Error(`create_workspace: ${JSON.stringify(created)}`);
  client.close();

  browser = await launchChromium(npmDir);
  if (!browser) throw new Error('chromium cannot start');
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  // Marks the first frame after the header shows the workspace's name.
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      const heading = document.querySelector('h1');
      if (heading?.textContent !== 'Thousand clips') return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => { window.__named = performance.now(); }, 0));
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  const url = `${app.url}index.html?window=main&token=${app.token}`;
  const named = [];
  const contentful = [];
  for (let i = 0; i < LOADS + 1; i++) {
    await page.goto(url);
    await page.waitForFunction(() => window.__named !== undefined);
    const [name, fcp] = await page.evaluate(() => [window.__named,
      performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN]);
    if (i === 0) continue;  // the first load fills the browser's caches
    named.push(name);
    contentful.push(fcp);
  }
  const size = builtSize(distDir);
  console.log(`main window, ${MEDIA_FILES} media files: workspace name drawn at ${median(named).toFixed(0)} ms ` +
    `(median of ${LOADS}; min ${Math.min(...named).toFixed(0)}, max ${Math.max(...named).toFixed(0)}), ` +
    `first contentful paint ${median(contentful).toFixed(0)} ms; target 500 ms`);
  console.log(`built interface: ${(size.raw / 1024).toFixed(0)} KiB, ${(size.packed / 1024).toFixed(0)} KiB compressed; ` +
    'target 2048 KiB');
} finally {
  await browser?.close();
  await app.stop();
}
