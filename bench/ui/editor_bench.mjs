// The editor on a two-hour transcript (20,000 words, 1,500 segments) in Debian's chromium through
// the real program. Figures, each the median of its runs (and the 95th percentile of frame times):
// - first paint of the transcript after its data arrived (performance marks of the editor);
// - a deletion: main-thread work from the key press until the struck words are in the page and laid
//   out, and until the back end stored and confirmed it (the page's "Saving…" gone); the command's
//   own round trip (page to back end and back) measured on its own;
// - undo: the same from Ctrl+Z;
// - frame times while scrolling the transcript and while following playback at 4x;
// - frame times while the column beside the transcript is dragged wider and narrower (every frame
//   lays the transcript's rows out again at the new width);
// - the page's JavaScript heap and its DOM nodes.
//
//   node editor_bench.mjs <tamrix executable> <npm node_modules> <screenshot folder>   (make bench runs it)
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startInterface } from '../../tests/testing/app_harness.mjs';
import { longSegments, makeLongAudio, SEGMENTS, storeLongTranscript, WORDS } from './long_transcript.mjs';

const RUNS = 15;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
const ms = (x) => `${x.toFixed(1)} ms`;

const ui = await startInterface({ name: 'editor-bench' });
try {
  const folder = join(ui.home, 'Movies', 'Long');
  mkdirSync(folder, { recursive: true });
  const audio = makeLongAudio(folder);
  let page = await ui.open('main');
  const created = (await ui.invoke(page, 'create_workspace', { name: 'Long', parentPath: folder })).value;
  const media = { workspaceId: created.workspace.id, mediaFilePath: audio };
  // The workspace database exists once a transcript command has opened it.
  await ui.invoke(page, 'get_media_transcript', media);
  storeLongTranscript(folder, media.workspaceId, audio);
  const url = `${ui.app.url}index.html?window=main&token=${ui.app.token}&media=${encodeURIComponent(audio)}`;

  // First paint, on fresh pages.
  const paints = [];
  for (let i = 0; i < 5; i++) {
    await page.close();
    page = await ui.open('main');
    await page.goto(url);
    await page.getByRole('button', { name: 'Editor', exact: true }).click();
    await page.getByRole('textbox', { name: 'Transcript' }).getByText('interview', { exact: true }).first().waitFor();
    await page.waitForFunction(() => performance.getEntriesByName('editor-transcript-painted').length > 0);
    paints.push(await page.evaluate(() => performance.getEntriesByName('editor-transcript-painted')[0].startTime -
      performance.getEntriesByName('editor-transcript-data')[0].startTime));
  }

  const transcript = page.getByRole('textbox', { name: 'Transcript' });
  // One key's main-thread work: from dispatching it until the change it makes is in the page and laid
  // out (a mutation observer sees the commit; reading a box forces the layout). Then what the user
  // waits for: until the back end has stored and confirmed the change, the page's "Saving…" is gone
  // and that is laid out too.
  const keyWork = (key, ctrl, change) => page.evaluate(async ([k, c, wanted]) => {
    const box = document.querySelector('[aria-label="Transcript"]');
    const has = () => box.querySelector('.tok.sel .deleted') !== null;
    const saving = () => [...document.querySelectorAll('[role="status"]')].some((e) => e.textContent.includes('Saving…'));
    let t0 = 0;
    const shown = new Promise((resolve) => {
      const seen = new MutationObserver(() => {
        if (has() !== wanted) return;
        box.getBoundingClientRect();
        box.querySelector('.tok.sel')?.getBoundingClientRect();
        const t = performance.now() - t0;
        seen.disconnect();
        resolve(t);
      });
      seen.observe(box, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    // Checked from the repaint on, so that a save confirmed within the same frame is seen too.
    const confirmed = shown.then(() => new Promise((resolve) => {
      const done = () => {
        if (saving() || has() !== wanted) return false;
        document.body.getBoundingClientRect();
        resolve(performance.now() - t0);
        return true;
      };
      if (done()) return;
      const seen = new MutationObserver(() => done() && seen.disconnect());
      seen.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    }));
    t0 = performance.now();
    box.dispatchEvent(new KeyboardEvent('keydown', { key: k, ctrlKey: c, bubbles: true, cancelable: true }));
    return { shown: await shown, confirmed: await confirmed };
  }, [key, ctrl, change]);
  const idle = () => page.getByRole('status').filter({ hasText: 'Saving…' }).waitFor({ state: 'detached' });

  const deletes = [];
  const undos = [];
  const deletesConfirmed = [];
  const undosConfirmed = [];
  for (let i = 0; i < RUNS; i++) {
    // A different word each time, among those on screen.
    await transcript.locator('.tok.word').nth(3 * i + 1).click();
    const deleted = await keyWork('Delete', false, true);
    deletes.push(deleted.shown);
    deletesConfirmed.push(deleted.confirmed);
    await idle();
    const undone = await keyWork('z', true, false);
    undos.push(undone.shown);
    undosConfirmed.push(undone.confirmed);
    await idle();
  }

  // The mark command's own round trip, called the way the interface calls it.
  const stored = (await ui.invoke(page, 'get_media_transcript', media)).value;
  const segment = stored.segments[700];
  const range = [{ segmentId: segment.id, startOffset: 0, endOffset: segment.words[0].word.trim().length, text: segment.words[0].word.trim() }];
  const trips = [];
  for (let i = 0; i < RUNS; i++) {
    trips.push(await page.evaluate(async ([m, r]) => {
      const t0 = performance.now();
      await window.__TAMRIX__.invoke('mark_transcript_text_ranges_deleted', { ...m, ranges: r });
      const t = performance.now() - t0;
      await window.__TAMRIX__.invoke('unmark_transcript_text_ranges_deleted', { ...m, ranges: r });
      return t;
    }, [media, range]));
  }

  // Of the round trip, what reading the answer takes in the page: the record's size and its parse.
  const answer = await page.evaluate(([m]) => window.__TAMRIX__.invoke('get_media_transcript', m).then((r) => {
    const text = JSON.stringify(r);
    const t0 = performance.now();
    JSON.parse(text);
    return { bytes: text.length, parse: performance.now() - t0 };
  }), [media]);

  // Frame times: scrolling through the transcript, then following playback at 4x.
  const frames = (seconds, drive) => page.evaluate(async ([s, d]) => {
    const box = document.querySelector('[aria-label="Transcript"]');
    const times = [];
    let last = performance.now();
    const end = last + s * 1000;
    await new Promise((resolve) => {
      const frame = (now) => {
        times.push(now - last);
        last = now;
        if (d === 'scroll') box.scrollTop += 120;
        if (now < end && !window.__stopFrames) requestAnimationFrame(frame);
        else resolve();
      };
      requestAnimationFrame(frame);
    });
    return times.slice(1);
  }, [seconds, drive]);
  const scrolling = await frames(5, 'scroll');
  // A separator dragged by the pointer, 8 px a move, while the frames are timed.
  const grip = await page.getByRole('separator', { name: 'Width of the player and review column' }).boundingBox();
  // Each move's main-thread work: from the event until the transcript is laid out at its new width
  // (a listener on the window runs after the page's own; reading boxes forces the layout).
  await page.evaluate(() => {
    const box = document.querySelector('[aria-label="Transcript"]');
    window.__moves = [];
    let t0 = 0;
    window.addEventListener('pointermove', () => { t0 = performance.now(); }, { capture: true });
    window.addEventListener('pointermove', () => {
      box.getBoundingClientRect();
      box.querySelector('.segment')?.getBoundingClientRect();
      window.__moves.push(performance.now() - t0);
    });
  });
  const resizeTimes = frames(30, 'resize');
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  for (let i = 0; i < 160; i++) {
    const x = grip.x + grip.width / 2 + 8 * (i < 40 ? -i : i < 120 ? i - 80 : 160 - i);
    await page.mouse.move(x, grip.y + grip.height / 2);
  }
  await page.mouse.up();
  await page.evaluate(() => { window.__stopFrames = true; });
  const resizing = await resizeTimes;
  const moves = await page.evaluate(() => { window.__stopFrames = false; return window.__moves; });
  await page.getByRole('combobox', { name: 'Speed' }).selectOption('2');
  await transcript.getByText('question', { exact: true }).first().click();
  await page.getByRole('button', { name: 'Play', exact: true }).click();
  const following = await frames(5, 'follow');
  await page.getByRole('button', { name: 'Pause', exact: true }).click();

  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await cdp.send('HeapProfiler.collectGarbage');
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));

  console.log(`editor benchmark: ${SEGMENTS} segments, ${WORDS} words (${longSegments().length} generated)`);
  console.log(`first paint after the data arrived: ${ms(median(paints))} (median of ${paints.length}; target <= 300 ms)`);
  console.log(`deletion, key to struck words laid out: ${ms(median(deletes))} (max ${ms(Math.max(...deletes))}; target <= 16 ms)`);
  console.log(`deletion, key to stored and confirmed: ${ms(median(deletesConfirmed))} (max ${ms(Math.max(...deletesConfirmed))}; goal <= 20 ms)`);
  if (process.env.TAMRIX_BENCH_SAMPLES) console.log(JSON.stringify({ deletes, undos, deletesConfirmed, undosConfirmed, trips }));
  console.log(`mark command round trip: ${ms(median(trips))} (goal <= 10 ms); its answer is the whole record, ${(answer.bytes / 1048576).toFixed(1)} MB, parsed in ${ms(answer.parse)}`);
  console.log(`undo, key to words shown again: ${ms(median(undos))} (max ${ms(Math.max(...undos))}; target <= 16 ms)`);
  console.log(`undo, key to stored and confirmed: ${ms(median(undosConfirmed))} (max ${ms(Math.max(...undosConfirmed))}; goal <= 20 ms)`);
  const late = (xs) => xs.filter((x) => x > 20).length;
  console.log(`scrolling frame time p95: ${ms(p95(scrolling))} over ${scrolling.length} frames, ${late(scrolling)} over 20 ms (target <= 16.7 ms)`);
  console.log(`panel resize, a move's work to the transcript laid out: ${ms(median(moves))} (p95 ${ms(p95(moves))}, max ${ms(Math.max(...moves))} over ${moves.length} moves; target <= 16 ms)`);
  console.log(`panel resize frame time p95: ${ms(p95(resizing))} over ${resizing.length} frames, ${late(resizing)} over 20 ms (target <= 16.7 ms)`);
  console.log(`follow-along frame time p95: ${ms(p95(following))} over ${following.length} frames, ${late(following)} over 20 ms (target <= 16.7 ms)`);
  console.log(`page memory: JS heap ${(metrics.JSHeapUsedSize / 1048576).toFixed(1)} MB of ${(metrics.JSHeapTotalSize / 1048576).toFixed(1)} MB, ${metrics.Nodes} DOM nodes (target <= 300 MB)`);
} finally {
  await ui.close();
}
