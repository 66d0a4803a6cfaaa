// Recovery on the real program: while the user works the window keeps a snapshot of what matters;
// after the program is killed the next start offers it, and restoring brings the state back. A
// discarded offer is not made again, and a program that ended normally leaves none, while one whose exit
// failed in its clean-up leaves its session. A page left open while the program starts again comes back by
// itself and makes the offer. A page the desktop window loaded again after its web process ended takes
// the session back without asking, and says that it was reloaded.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { readUntil, startInterface, waitFor } from '../testing/app_harness.mjs';

let ui;
before(async () => { ui = await startInterface({ name: 'recovery' }); });
after(async () => { await ui?.close(); });

const LIMIT_MS = 60000;
const until = (read, good, what) => readUntil(read, good, what, LIMIT_MS);
const snapshot = async (page) => (await ui.invoke(page, 'load_emergency_data', { filename: 'session-main' })).value;

// Killed, as a crash would end it; the old page goes after the program (closing it first would be a
// clean close), then the program starts again.
async function restart(page) {
  await ui.app.kill('SIGKILL');
  await page.close();
  await ui.app.launch();
}

async function openExport(page) {
  await page.getByRole('navigation').getByRole('button', { name: 'Export' }).click();
  return page.getByRole('combobox', { name: 'Media file' });
}

test('a kill in the middle of work is offered for restore at the next start', async () => {
  let page = await ui.open('main');
  const folder = ui.makeMediaFolder('Footage', 2);
  const created = await ui.invoke(page, 'create_workspace', { name: 'Footage', parentPath: folder });
  assert.equal(created.ok, true, JSON.stringify(created.value));
  const workspaceId = created.value.workspace.id;
  await ui.invoke(page, 'set_config_value', { key: 'settings.indexing',
    value: { autoVideoUnderstanding: false, autoRecognizeSpeakerEmotions: false, faceAnalysis: false } });
  for (const name of ['clip-0001.mp4', 'clip-0002.mp4']) {
    const indexed = await ui.invoke(page, 'create_workspace_file_index', { workspaceId, relativePath: name });
    assert.equal(indexed.ok, true, JSON.stringify(indexed.value));
  }
  await page.reload();
  let chooser = await openExport(page);
  await chooser.selectOption('clip-0002.mp4');
  // The snapshot reaches the recovery file while the user works.
  await until(() => snapshot(page), (s) => s?.slots?.export?.relativePath === 'clip-0002.mp4', 'the snapshot holds the chosen file');

  await restart(page);
  page = await ui.open('main');
  const offer = page.getByRole('dialog', { name: 'Restore the last session?' });
  await offer.getByText('The file chosen for export').waitFor();
  const offers = { en: await offer.getByText(/^TamRix did not close normally/).textContent() };
  await ui.screenshot(page, 'offer');
  await offer.getByRole('button', { name: 'Restore' }).click();
  chooser = await openExport(page);
  await until(() => chooser.inputValue(), (v) => v === 'clip-0002.mp4', 'the restored choice');

  // Killed again, this time in Chinese, and the offer discarded: the start after that offers nothing.
  await ui.invoke(page, 'set_config_value', { key: 'ui.language.current', value: 'zh' });
  await restart(page);
  page = await ui.open('main');
  const chinese = page.getByRole('dialog', { name: '恢复上次的会话？' });
  await chinese.getByText('选来导出的文件').waitFor();
  offers.zh = await chinese.getByText(/^TamRix 上次没有正常关闭/).textContent();
  await chinese.getByRole('button', { name: '放弃' }).click();
  await until(() => snapshot(page), (s) => s?.closedCleanly === true, 'the discarded session is marked closed');
  await ui.invoke(page, 'set_config_value', { key: 'ui.language.current', value: 'en' });
  // The time the session was saved is written as the interface's language writes it, whatever the
  // browser's own locale.
  const written = { en: /at \d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d{2}:\d{2}\s[AP]M/, zh: /恢复 \d{4}\/\d{1,2}\/\d{1,2} \d{1,2}:\d{2}:\d{2} 保存/ };
  for (const [language, text] of Object.entries(offers)) assert.match(text, written[language], language);
  await restart(page);
  page = await ui.open('main');
  await (await openExport(page)).waitFor();
  assert.equal(await page.getByRole('dialog', { name: 'Restore the last session?' }).count(), 0);
  // The killed program's pages lose their connection; nothing else may go wrong.
  assert.deepEqual(ui.consoleErrors.filter((e) => !e.includes('ConnectionLost') && !e.includes('net::ERR')), []);
  // Closed as the user closes the window, so that the next test's page is the window's only one.
  await page.close();
});

test('a program asked to end (a logout\'s SIGTERM) leaves no session to offer at the next start', async () => {
  let page = await ui.open('main');
  await (await openExport(page)).selectOption('clip-0001.mp4');
  await until(() => snapshot(page), (s) => s?.closedCleanly === false && s.slots?.export?.relativePath === 'clip-0001.mp4',
    'the snapshot holds the chosen file');
  // The page goes after the program, as in a kill: what ends the session is the program's own exit.
  await ui.app.kill('SIGTERM');
  assert.deepEqual(ui.app.exited, { code: 0, signal: null });
  await page.close();
  await ui.app.launch();
  page = await ui.open('main');
  // The page saves nothing while it offers the last session, so a choice that reaches the snapshot shows
  // that its start found nothing to offer.
  await (await openExport(page)).selectOption('clip-0002.mp4');
  await until(() => snapshot(page), (s) => s?.slots?.export?.relativePath === 'clip-0002.mp4', 'the new session saved');
  assert.equal(await page.getByRole('dialog', { name: 'Restore the last session?' }).count(), 0);
  await page.close();
});

test('an exit that fails in its clean-up after the players\' teardown leaves the session to offer at the next start', async () => {
  // The run the test before left ends normally; the next one is started with the failing clean-up.
  await ui.app.kill('SIGTERM');
  ui.app.env.TAMRIX_TEST_EXIT_FAULT = '1';
  const from = ui.app.output.length;
  try {
    await ui.app.launch();
  } finally {
    delete ui.app.env.TAMRIX_TEST_EXIT_FAULT;
  }
  let page = await ui.open('main');
  await (await openExport(page)).selectOption('clip-0001.mp4');
  await until(() => snapshot(page), (s) => s?.closedCleanly === false && s.slots?.export?.relativePath === 'clip-0001.mp4',
    'the snapshot holds the chosen file');
  await ui.app.kill('SIGTERM');
  assert.notDeepEqual(ui.app.exited, { code: 0, signal: null }, 'the exit failed on its way');
  await waitFor(() => ui.app.output.slice(from).includes('Application exiting — performing cleanup'), LIMIT_MS, 'the exit begun');
  assert.doesNotMatch(ui.app.output.slice(from), /Cleanup complete(?!\.)/);
  await page.close();
  await ui.app.launch();
  page = await ui.open('main');
  const offer = page.getByRole('dialog', { name: 'Restore the last session?' });
  await offer.getByText('The file chosen for export').waitFor();
  await offer.getByRole('button', { name: 'Discard' }).click();
  await until(() => snapshot(page), (s) => s?.closedCleanly === true, 'the discarded session is marked closed');
  await page.close();
});

test('a page the window loaded again after its web process ended takes the session back without asking and says so', async () => {
  let page = await ui.open('main');
  await (await openExport(page)).selectOption('clip-0002.mp4');
  await until(() => snapshot(page), (s) => s?.closedCleanly === false && s.slots?.export?.relativePath === 'clip-0002.mp4',
    'the snapshot holds the chosen file');
  // A page that ends with its web process leaves the snapshot as a crash does (in chromium a page cannot
  // lose its process alone, so a kill of the program stands for it); the window loads it again at its
  // address, with the mark it adds.
  await ui.app.kill('SIGKILL');
  await page.close();
  await ui.app.launch();
  for (const [language, said] of [['en', 'The page stopped and was loaded again; the open file and its place are back.'],
    ['zh', '页面停止了运行，已重新载入；打开的文件和播放位置已恢复。']]) {
    page = await ui.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${ui.app.url}index.html?window=main&token=${ui.app.token}&reloaded=1`);
    const notice = page.getByRole('status').filter({ hasText: said });
    await notice.waitFor({ timeout: LIMIT_MS });
    if (language === 'en') {
      const chooser = await openExport(page);
      await until(() => chooser.inputValue(), (v) => v === 'clip-0002.mp4', 'the restored choice');
    }
    assert.equal(await page.getByRole('dialog').count(), 0, `${language}: an offer was made`);
    assert.equal(new URL(page.url()).searchParams.has('reloaded'), false, `${language}: the mark stays in the address`);
    await ui.screenshot(page, `reloaded-${language}`);
    await notice.getByRole('button').click();
    await notice.waitFor({ state: 'detached' });
    if (language === 'en') {
      await ui.invoke(page, 'set_config_value', { key: 'ui.language.current', value: 'zh' });
      // As the window's page ends: no clean close of the session on its way.
      await ui.app.kill('SIGKILL');
      await page.close();
      await ui.app.launch();
    }
  }
  await ui.invoke(page, 'set_config_value', { key: 'ui.language.current', value: 'en' });
  await page.close();
});

test('a page left open across a restart reconnects by itself and offers recovery', async () => {
  const page = await ui.open('main');
  const chooser = await openExport(page);
  await chooser.selectOption('clip-0001.mp4');
  await until(() => snapshot(page), (s) => s?.slots?.export?.relativePath === 'clip-0001.mp4', 'the snapshot holds the chosen file');
  assert.equal(new URL(page.url()).searchParams.has('token'), false, 'the page takes the token out of its address');

  // The page loads again once it meets the new run, and the offer is that page's: the page that left
  // wrote nothing on its way out that would have closed the stopped run's session.
  const { token, port } = ui.app;
  await ui.app.kill('SIGKILL');
  const reloaded = page.waitForEvent('framenavigated', { predicate: (frame) => frame === page.mainFrame(), timeout: LIMIT_MS });
  const banner = page.getByRole('status').filter({ hasText: 'Reconnecting…' });
  await banner.waitFor();
  // As a user's next start: the same token file, so the same token and port.
  await ui.app.launch('headless', { keepToken: true });
  assert.deepEqual([ui.app.token, ui.app.port], [token, port]);
  await reloaded;
  await page.waitForFunction(() => window.__TAMRIX__ !== undefined);
  const offer = page.getByRole('dialog', { name: 'Restore the last session?' });
  await offer.getByText('The file chosen for export').waitFor({ timeout: LIMIT_MS });
  await ui.screenshot(page, 'offer-after-restart');
  await banner.waitFor({ state: 'detached' });
});
