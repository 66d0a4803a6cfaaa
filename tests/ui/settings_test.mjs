// The settings page on the real program: the message language switches the whole interface (and the
// back end's texts) at once and back, also beside a damaged preferences file; a model folder entered
// on the page has its models listed with what each is for, what is not there for the chosen language
// says which file to put where, and a model file deleted from the page is gone from the disk.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { EXE, readUntil, run, startInterface } from '../testing/app_harness.mjs';

let ui;
let page;
before(async () => {
  ui = await startInterface({ name: 'settings' });
  page = await ui.open('main');
  await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).click();
});
after(async () => { await ui?.close(); });

test('the message language switches the interface and the back end', async () => {
  const language = page.getByRole('region', { name: 'Language' });
  await language.getByRole('radio', { name: '中文' }).click();
  await page.getByRole('navigation').getByRole('button', { name: '设置' }).waitFor();
  await page.getByRole('region', { name: '语言' }).waitFor();
  await ui.screenshot(page, 'chinese');
  const stored = await ui.invoke(page, 'get_config_value', { key: 'ui.language.current' });
  assert.equal(stored.value, 'zh');
  const preferences = await ui.invoke(page, 'load_preferences');
  assert.equal(preferences.value.language, 'zh');
  // A back-end text in the new language, without a restart.
  const refused = await ui.invoke(page, 'export_timeline', { request: { mediaFilePath: join(ui.home, 'none.mp4'), outputFilePath: null,
    timelineName: '', mode: 'delete', segments: [], format: 'otio' } });
  assert.match(refused.value, /[\u4e00-\u9fff]/, refused.value);

  await page.getByRole('region', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
  await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).waitFor();
  // The page switches before the preferences are written: the next test replaces that file, so the
  // write must have landed first.
  await readUntil(() => ui.invoke(page, 'load_preferences'), (p) => p.value?.language === 'en', 'English stored');
});

test('with a damaged preferences file the language still switches, and the file is left as it was', async () => {
  const file = join(ui.app.env.XDG_CONFIG_HOME, 'com.norva.tamrix', 'preferences.json');
  const kept = existsSync(file) ? readFileSync(file, 'utf8') : null;
  const damaged = '{"theme": "dark", ';
  writeFileSync(file, damaged);
  try {
    const nav = page.getByRole('navigation');
    await nav.getByRole('button', { name: 'Editor', exact: true }).click();
    await nav.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('alert').filter({ hasText: 'Failed to parse preferences' }).waitFor();
    await page.getByRole('region', { name: 'Language' }).getByRole('radio', { name: '中文' }).click();
    await nav.getByRole('button', { name: '设置' }).waitFor();
    await page.getByRole('region', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
    await nav.getByRole('button', { name: 'Settings' }).waitFor();
    assert.equal(readFileSync(file, 'utf8'), damaged);
  } finally {
    if (kept === null) rmSync(file, { force: true });
    else writeFileSync(file, kept);
    for (const dismiss of await page.getByRole('alert').getByRole('button', { name: 'Dismiss' }).all()) await dismiss.click();
  }
});

// The settings are kept while other views are shown: a return after views that only read asks again
// for the stored values alone (small, and written by other windows and programs too), not for the
// models, folders and engines, and one after a setting was written elsewhere shows what was written.
test('a return reads only the stored values again after views that only read, and shows a setting written meanwhile', async () => {
  const readsOfSettings = ['get_app_version', 'get_public_env', 'get_default_quick_pane_shortcut',
    'is_vekasr_cuda_engine_installed', 'get_public_env_value', 'plugin:fs|read_dir', 'load_secret'];
  const nav = (name) => page.getByRole('navigation').getByRole('button', { name, exact: true }).click();
  const settings = page.getByRole('main', { name: 'Settings' });
  // The test before left the settings showing a damaged preferences file, now mended: a first return
  // reads it again and draws its section.
  await nav('Library');
  await nav('Settings');
  await settings.getByRole('combobox', { name: 'Theme' }).waitFor();
  for (const view of ['Search', 'Library']) {
    const { returned: asked } = await ui.visitAndReturn(page,
      async () => {
        await nav(view);
        await page.getByRole('main', { name: view }).waitFor();
      },
      async () => {
        await nav('Settings');
        await settings.waitFor();
      });
    assert.deepEqual(asked.filter((c) => readsOfSettings.includes(c)), [], `back from ${view}, asked: ${asked.join(' ')}`);
  }
  // Another program writes a setting while the library is shown.
  const remote = () => page.getByRole('region', { name: 'Remote transcription' }).getByRole('spinbutton', { name: 'Longest subtitle line (characters)' });
  const key = 'settings.remote_transcription';
  const kept = (await ui.invoke(page, 'get_config_value', { key })).value;
  try {
    await nav('Library');
    await ui.call(page, 'set_config_value', { key, value: { maxLineLength: 31 } });
    await nav('Settings');
    await readUntil(() => remote().inputValue(), (v) => v === '31', 'the length written meanwhile shown');
  } finally {
    await ui.call(page, 'set_config_value', { key, value: kept ?? null });
    await page.reload();
    await nav('Settings');
  }
});

// Holds the page's commands named `command` on their way to the back end while `held.on`, for the
// pages opened from then on; `release()` sends them on.
async function holdCommands(command) {
  const held = { on: false, waiting: [] };
  held.release = () => {
    held.on = false;
    for (const send of held.waiting.splice(0)) send();
  };
  await ui.context.routeWebSocket(/\/__ipc/, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((message) => {
      if (held.on && String(message).includes(`"cmd":"${command}"`)) held.waiting.push(() => server.send(message));
      else server.send(message);
    });
  });
  return held;
}

// The settings read again while the preferences of the choice just made are still being written (left
// and shown again here; the window's part drawn again for the workspace read at a start makes them
// anew) show that choice once it is written, not what the write replaced. The page's writes of the
// preferences are held on their way to a slow back end until the settings have read them again.
test('the language chosen shows as chosen in the settings made anew while it was being written', async () => {
  const held = await holdCommands('save_preferences');
  const slow = await ui.open('main');
  try {
    await slow.getByRole('navigation').getByRole('button', { name: 'Settings' }).click();
    const english = slow.getByRole('region', { name: 'Language' }).getByRole('radio', { name: 'English' });
    await english.click();
    await readUntil(() => english.isChecked(), Boolean, 'English chosen');

    held.on = true;
    await slow.getByRole('region', { name: 'Language' }).getByRole('radio', { name: '中文' }).click();
    await slow.getByRole('navigation').getByRole('button', { name: '设置' }).waitFor();
    await readUntil(() => held.waiting.length, (n) => n === 1, 'the write of the preferences held');
    await slow.keyboard.press('Alt+1');
    await slow.getByRole('region', { name: '语言' }).waitFor({ state: 'hidden' });
    await slow.keyboard.press('Alt+8');
    const chinese = slow.getByRole('region', { name: '语言' }).getByRole('radio', { name: '中文' });
    await chinese.waitFor();
    // Time for a read of the preferences to answer, had it been sent.
    await new Promise((r) => setTimeout(r, 500));
    held.release();
    await readUntil(() => ui.invoke(slow, 'load_preferences'), (p) => p.value?.language === 'zh', '中文 stored');
    await readUntil(() => chinese.isChecked(), Boolean, 'the settings showing 中文 as chosen', 5000).catch(async () => {
      const choices = slow.getByRole('region', { name: '语言' }).getByRole('radio');
      const shown = [];
      for (const name of ['English', '中文', '系统语言']) if (await choices.and(slow.getByRole('radio', { name })).isChecked()) shown.push(name);
      assert.fail(`the settings show ${JSON.stringify(shown)} as chosen, the stored choice being 中文`);
    });
    await ui.screenshot(slow, 'chosen-while-written');

    await slow.getByRole('region', { name: '语言' }).getByRole('radio', { name: 'English' }).click();
    await readUntil(() => ui.invoke(slow, 'load_preferences'), (p) => p.value?.language === 'en', 'English stored again');
  } finally {
    held.release();
    await slow.close();
  }
});

// The settings' first screen is read once the window is quiet after its start, so that their first
// showing draws it whole at once; their own read, made all the same, brings what changed since.
test('the first showing of the settings draws the preferences read at the start, then what another program wrote since', async () => {
  const held = await holdCommands('load_preferences');
  const kept = (await ui.invoke(page, 'load_preferences')).value;
  assert.notEqual(kept.theme, 'light');
  const fresh = await ui.open('main');
  try {
    await fresh.getByRole('main', { name: 'Library' }).waitFor();
    await new Promise((r) => setTimeout(r, 2500));
    await ui.call(fresh, 'save_preferences', { preferences: { ...kept, theme: 'light' } });
    held.on = true;
    await fresh.getByRole('navigation').getByRole('button', { name: 'Settings' }).click();
    const theme = fresh.getByRole('main', { name: 'Settings' }).getByRole('combobox', { name: 'Theme' });
    assert.equal(await theme.inputValue({ timeout: 2000 }), kept.theme, 'the theme read at the start, shown while the page reads again');
    await readUntil(() => held.waiting.length, (n) => n > 0, 'the read of the preferences held');
    held.release();
    await readUntil(() => theme.inputValue(), (v) => v === 'light', 'the theme written meanwhile shown');
  } finally {
    held.release();
    await ui.call(page, 'save_preferences', { preferences: kept });
    await fresh.close();
  }
});

test('a model folder entered on the page lists its models, says what is missing, and deletes a file', async () => {
  const folder = join(ui.home, 'My Models');
  // The flow program writes tiny models under the names of the default model and of English alignment.
  run(EXE, ['write-models', folder]);
  const models = page.getByRole('region', { name: 'Models' });
  await models.getByRole('textbox', { name: 'Model folder' }).fill(folder);
  await models.getByRole('button', { name: 'Use this folder' }).click();
  const files = models.getByRole('table', { name: 'Files in the model folders' });
  await files.getByRole('row').filter({ hasText: 'qwen3-asr-0.6b-q8_0.gguf' }).getByText('recognition with qwen3-asr-0.6b-q8_0').waitFor();
  await files.getByRole('row').filter({ hasText: 'wav2vec2-xlsr-en-q8_0.gguf' }).getByText('alignment of en').waitFor();
  assert.equal((await ui.invoke(page, 'get_config_value', { key: 'settings.local_model_directory' })).value, folder);

  // Automatic language detection aligns with the general (Chinese) model, which is not there.
  const transcription = page.getByRole('region', { name: 'Local transcription' });
  await transcription.getByRole('combobox', { name: 'Spoken language' }).selectOption('auto');
  const alignment = models.getByRole('group', { name: 'Alignment model (Detect automatically)' });
  await alignment.getByText(`Put the file wav2vec2-large-xlsr-53-chinese-zh-cn-q8_0.gguf into ${folder}.`).waitFor();
  await alignment.getByText(`convert_wav2vec2_ctc.py CHECKPOINT_DIR ${folder}/wav2vec2-large-xlsr-53-chinese-zh-cn-q8_0.gguf --q8_0`).waitFor();
  await models.getByRole('group', { name: 'Recognition model (qwen3-asr-0.6b-q8_0)' }).getByText(`Found: qwen3-asr-0.6b-q8_0.gguf in ${folder}`).waitFor();
  // English is found.
  await transcription.getByRole('combobox', { name: 'Spoken language' }).selectOption('en');
  await models.getByRole('group', { name: 'Alignment model (English)' }).getByText(`Found: wav2vec2-xlsr-en-q8_0.gguf in ${folder}`).waitFor();
  await models.scrollIntoViewIfNeeded();
  await ui.screenshot(page, 'models');

  await files.getByRole('button', { name: 'Delete wav2vec2-xlsr-en-q8_0.gguf' }).click();
  await models.getByRole('group', { name: 'Alignment model (English)' }).getByText('Not in the folders shown here.', { exact: false }).waitFor();
  assert.equal(existsSync(join(folder, 'wav2vec2-xlsr-en-q8_0.gguf')), false);
  assert.deepEqual(ui.consoleErrors, []);
});

test('the longest subtitle line of local transcription shows its default length, as remote transcription does', async () => {
  const stored = () => ui.invoke(page, 'get_config_value', { key: 'settings.local_transcription' }).then((r) => r.value);
  const kept = await stored();
  try {
    await ui.invoke(page, 'set_config_value', { key: 'settings.local_transcription', value: { language: 'en' } });
    await page.reload();
    await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).click();
    const local = page.getByRole('region', { name: 'Local transcription' }).getByRole('spinbutton', { name: 'Longest subtitle line (characters)' });
    const remote = page.getByRole('region', { name: 'Remote transcription' }).getByRole('spinbutton', { name: 'Longest subtitle line (characters)' });
    await readUntil(() => local.inputValue(), (v) => v === '25', 'the default length shown');
    assert.equal(await remote.inputValue(), '25');
    // A changed length is stored; an emptied field stores the default again and shows it.
    for (const [typed, member, shown] of [['30', 30, '30'], ['', null, '25']]) {
      await local.fill(typed);
      await local.blur();
      await readUntil(stored, (v) => (v?.maxSubtitleLength ?? null) === member && v?.language === 'en', `${member} stored`);
      await readUntil(() => local.inputValue(), (v) => v === shown, `${shown} shown`);
    }
  } finally {
    await ui.invoke(page, 'set_config_value', { key: 'settings.local_transcription', value: kept ?? null });
  }
});

test('stored settings of the wrong kinds show as their defaults, and what the page does not know is kept', async () => {
  const kept = (key) => ui.invoke(page, 'get_config_value', { key }).then((r) => r.value);
  const local = await kept('settings.local_transcription');
  try {
    await ui.invoke(page, 'set_config_value', { key: 'model_supplier', value: ['relay', { enabled: true }, { supplier_id: 'own', enabled: 'yes', models: 'm1' }] });
    await ui.invoke(page, 'set_config_value', { key: 'settings.local_transcription',
      value: { language: 'en', hotwords: 'um uh', model: 7, recognizeEmotions: 'no', futureStep: { on: true } } });
    await page.reload();
    await page.getByRole('navigation').getByRole('button', { name: 'Settings' }).click();

    const transcription = page.getByRole('region', { name: 'Local transcription' });
    await readUntil(() => transcription.getByRole('combobox', { name: 'Spoken language' }).inputValue(), (v) => v === 'en', 'the kept language');
    assert.equal(await transcription.getByRole('textbox', { name: 'Hot words, one per line' }).inputValue(), '');
    assert.equal(await transcription.getByRole('checkbox', { name: 'Recognise speech emotions' }).isChecked(), true);
    const suppliers = page.getByRole('list', { name: 'Configured suppliers' });
    assert.deepEqual(await suppliers.getByRole('listitem').allInnerTexts().then((items) => items.map((i) => i.includes('own'))), [true]);

    await transcription.getByRole('checkbox', { name: 'Recognise speech emotions' }).click();
    const written = await readUntil(() => kept('settings.local_transcription'), (v) => v?.recognizeEmotions === false, 'the change kept');
    assert.deepEqual(written.futureStep, { on: true });
    assert.equal(written.language, 'en');
    assert.deepEqual(ui.consoleErrors, []);
  } finally {
    await ui.invoke(page, 'set_config_value', { key: 'model_supplier', value: null });
    await ui.invoke(page, 'set_config_value', { key: 'settings.local_transcription', value: local ?? null });
  }
});
