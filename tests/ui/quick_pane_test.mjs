// The quick pane as a user meets it on the real program: shown by its command (as the shortcut
// does), it is a single entry field with the shortcut beside it and the keyboard in the field;
// Escape closes it, and the toggle command opens it again.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startInterface } from '../testing/app_harness.mjs';

let ui;
before(async () => { ui = await startInterface({ name: 'quick_pane' }); });
after(async () => { await ui?.close(); });

const visible = (page) => ui.invoke(page, 'plugin:window|is_visible').then((a) => a.value);

test('the quick pane opens, takes the keyboard and closes with Escape', async () => {
  const pane = await ui.open('quick-pane');
  assert.equal(await visible(pane), false, 'created hidden');
  assert.equal((await ui.invoke(pane, 'show_quick_pane')).ok, true);
  assert.equal(await visible(pane), true);

  const entry = pane.getByRole('textbox', { name: 'Quick entry' });
  await pane.getByText('Ctrl+Shift+.', { exact: true }).waitFor();
  await pane.bringToFront();
  await pane.keyboard.type('cut the pause');
  assert.equal(await entry.inputValue(), 'cut the pause', 'typing goes into the entry field');
  await ui.screenshot(pane, 'shown');

  await pane.keyboard.press('Escape');
  await pane.waitForFunction(() => window.__TAMRIX__.invoke('plugin:window|is_visible').then((v) => v === false));
  assert.equal(await entry.inputValue(), '', 'a dismissed pane starts empty next time');

  assert.equal((await ui.invoke(pane, 'toggle_quick_pane')).ok, true);
  assert.equal(await visible(pane), true);
  assert.equal((await ui.invoke(pane, 'toggle_quick_pane')).ok, true);
  assert.equal(await visible(pane), false);
  assert.deepEqual(ui.consoleErrors, []);
});

test('the main window and the settings page open the quick pane', async () => {
  const pane = await ui.open('quick-pane');
  const main = await ui.open('main');
  const shown = (value) =>
    pane.waitForFunction((v) => window.__TAMRIX__.invoke('plugin:window|is_visible').then((now) => now === v), value);
  // In a browser page the pane's page opens in a tab of its own, which goes when the pane is hidden.
  const opensTab = async (click) => {
    const [tab] = await Promise.all([ui.context.waitForEvent('page'), click()]);
    await tab.getByRole('textbox', { name: 'Quick entry' }).waitFor();
    return tab;
  };
  const tab = await opensTab(() => main.getByRole('button', { name: 'Quick pane', exact: true }).click());
  await shown(true);
  await Promise.all([tab.waitForEvent('close'), main.getByRole('button', { name: 'Quick pane', exact: true }).click()]);
  await shown(false);
  await main.getByRole('navigation').getByRole('button', { name: 'Settings', exact: true }).click();
  const again = await opensTab(() => main.getByRole('button', { name: 'Show the quick pane' }).click());
  await shown(true);
  // Escape in the pane's tab hides the pane and closes the tab.
  await again.bringToFront();
  await again.getByRole('textbox', { name: 'Quick entry' }).focus();
  // The tab goes while the key is still being pressed: its closing is what is waited for.
  await Promise.all([again.waitForEvent('close'), again.keyboard.press('Escape').catch(() => {})]);
  await shown(false);
  await ui.screenshot(main, 'settings-show-pane');
  assert.deepEqual(ui.consoleErrors, []);
});
