// How big answers travel from the back end to the page, at three sizes each, in Debian's chromium and
// from a Node client against the real program:
// - a mark in transcripts of 2,000, 10,000 and 20,000 words: the command's round trip (its answer is
//   the whole transcript), and its answer's size;
// - workspaces of 1,000, 10,000 and 50,000 media files: from the page's navigation to the first
//   painted tree row (what the user waits for), and the listing's round trip alone.
// Each figure is the median of its runs; samples of the two sides alternate (page, client, page, …).
// The floor of a mark's or a listing's round trip is what the same chromium takes for the same
// answer's bytes from a bare loopback WebSocket server that has them ready: one frame in, then the
// one JSON.parse the page's bridge does; its samples alternate with the others.
//
//   node transport_bench.mjs <tamrix executable> <npm node_modules>   (build/<preset>/bench/bench_ui_transport)
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { Client, launchChromium, loadWs, startApp } from '../../tests/testing/app_harness.mjs';
import { makeLongAudio, storeLongTranscript } from './long_transcript.mjs';

const [exe, npmDir] = process.argv.slice(2);
const WORD_COUNTS = [2000, 10000, 20000];
const FILE_COUNTS = [1000, 10000, 50000];
const RUNS = 11;
const NAVIGATIONS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

const firstRow = () =>
  new Promise((resolve) => {
    const check = () =>
      document.querySelector('[role="tree"] [role="treeitem"]') ? requestAnimationFrame(() => resolve(performance.now())) : requestAnimationFrame(check);
    check();
  });

const app = await startApp(exe);
const browser = await launchChromium(npmDir);
if (!browser) process.exit(0);

// The bare server: it answers every message with the frame it was last given, written as it is.
const bare = createServer();
const { WebSocketServer } = loadWs(npmDir);
let bareFrame = '';
new WebSocketServer({ server: bare, perMessageDeflate: false }).on('connection', (ws) => ws.on('message', () => ws.send(bareFrame)));
await new Promise((resolve) => bare.listen(0, '127.0.0.1', resolve));
const client = new Client(loadWs(npmDir), `ws://127.0.0.1:${app.port}/__ipc?window=main&token=${app.token}`);
try {
  await client.open();
  const call = async (command, args) => {
    const answer = await client.invoke(command, args);
    if (!answer?.ok) throw new Error(`${command}: ${JSON.stringify(answer?.value)}`);
    return answer.value;
  };
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const url = `${app.url}index.html?window=main&token=${app.token}`;
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.__TAMRIX__ !== undefined);
  // The floor's page has no policy that keeps it to one origin.
  const floorPage = await context.newPage();
  await floorPage.evaluate(async (port) => {
    window.bare = new WebSocket(`ws://127.0.0.1:${port}/`);
    await new Promise((resolve) => (window.bare.onopen = resolve));
  }, bare.address().port);
  const floorOnce = () =>
    floorPage.evaluate(async () => {
      const t0 = performance.now();
      const text = await new Promise((resolve) => {
        window.bare.onmessage = (e) => resolve(e.data);
        window.bare.send('again');
      });
      JSON.parse(text);
      return performance.now() - t0;
    });

  mkdirSync(join(app.env.HOME, 'Movies'), { recursive: true });
  const audio = makeLongAudio(join(app.env.HOME, 'Movies'));
  for (const words of WORD_COUNTS) {
    const folder = join(app.env.HOME, 'Movies', `talk-${words}`);
    mkdirSync(folder, { recursive: true });
    const media = join(folder, 'interview.m4a');
    copyFileSync(audio, media);
    const created = await call('create_workspace', { name: `Talk ${words}`, parentPath: folder });
    const key = { workspaceId: created.workspace.id, mediaFilePath: media };
    await call('get_media_transcript', key);
    storeLongTranscript(folder, key.workspaceId, media, words);
    const stored = await call('get_media_transcript', key);
    const segment = stored.segments[Math.floor(stored.segments.length / 2)];
    const text = segment.words[0].word.trim();
    const mark = { ...key, ranges: [{ segmentId: segment.id, startOffset: 0, endOffset: text.length, text }] };
    const inPage = [];
    const fromClient = [];
    const floor = [];
    let bytes = 0;
    for (let i = 0; i < RUNS; i++) {
      inPage.push(await page.evaluate(async (m) => {
        const t0 = performance.now();
        await window.__TAMRIX__.invoke('mark_transcript_text_ranges_deleted', m);
        const t = performance.now() - t0;
        await window.__TAMRIX__.invoke('unmark_transcript_text_ranges_deleted', m);
        return t;
      }, mark));
      const t0 = performance.now();
      const answer = await call('mark_transcript_text_ranges_deleted', mark);
      fromClient.push(performance.now() - t0);
      bytes = JSON.stringify(answer).length;
      bareFrame = JSON.stringify({ kind: 'reply', id: i, ok: true, value: answer });
      await call('unmark_transcript_text_ranges_deleted', mark);
      floor.push(await floorOnce());
    }
    console.log(`mark at ${words} words (answer ${(bytes / 1048576).toFixed(2)} MB): round trip in the page ${ms(median(inPage))}, ` +
      `from a Node client ${ms(median(fromClient))}; the same bytes from a bare server into the page, parsed, ` +
      `${ms(median(floor))} (goal <= 20 ms at 20,000 words)`);
  }

  for (const files of FILE_COUNTS) {
    const folder = join(app.env.HOME, `Tree-${files}`);
    mkdirSync(folder, { recursive: true });
    // A tenth of the files in ten folders, the rest at the top level.
    const inFolders = files / 10;
    for (let i = 0; i < files - inFolders; i++) writeFileSync(join(folder, `clip-${String(i).padStart(5, '0')}.mp4`), '');
    for (let f = 0; f < 10; f++) {
      mkdirSync(join(folder, `day-${f}`));
      for (let i = 0; i < inFolders / 10; i++) writeFileSync(join(folder, `day-${f}`, `take-${i}.mov`), '');
    }
    const workspace = await call('open_workspace', { localPath: folder });
    bareFrame = JSON.stringify({ kind: 'reply', id: 0, ok: true, value: await call('list_workspace_tree', { workspaceId: workspace.id }) });
    const firstRows = [];
    const listings = [];
    const floor = [];
    for (let i = 0; i < NAVIGATIONS; i++) {
      const fresh = await context.newPage();
      await fresh.goto(url);
      firstRows.push(await fresh.evaluate(firstRow));
      listings.push(await fresh.evaluate(async (id) => {
        const t0 = performance.now();
        await window.__TAMRIX__.invoke('list_workspace_tree', { workspaceId: id });
        return performance.now() - t0;
      }, workspace.id));
      await fresh.close();
      floor.push(await floorOnce());
    }
    console.log(`tree of ${files} files (listing ${(bareFrame.length / 1048576).toFixed(2)} MB): first rows ${ms(median(firstRows))} after navigation, the listing's round trip ` +
      `alone ${ms(median(listings))}; the same bytes from a bare server into the page, parsed, ${ms(median(floor))} (goal <= 300 ms at 10,000 files)`);
  }
} finally {
  client.close();
  bare.close();
  await browser.close().catch(() => {});
  await app.stop();
}
