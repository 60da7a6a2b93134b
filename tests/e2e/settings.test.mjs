// The settings window in the real program: opened from the widget, its
// switches and language reaching the widget, and the factory reset bringing
// the program back as a first start.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { appearing, elementKey, eventually, inModule, logOf, pointAndClick, program, readJson, sleep, useProgram } from './harness.mjs';
import { setUpOverlay, track } from './overlay_scene.mjs';

const artifacts = join(dirname(program), 'artifacts');

describe('the settings window', () => {
  let scene;
  const app = useProgram(async (desktop) => {
    scene = await setUpOverlay(desktop);
    scene.service.route('GET', '/api/app/me', { body: { data: { name: 'Mira Vale', email_verified_at: '2030-01-02' } } });
  });
  after(() => scene?.service.close());

  const session = () => app.session;
  const handles = {};

  async function find(css) {
    return (await session().command('POST', '/element', { using: 'css selector', value: css }))[elementKey];
  }
  async function inWindow(handle, fn) {
    await session().command('POST', '/window', { handle });
    return fn();
  }
  const text = (css) => session().execute(`done(document.querySelector(${JSON.stringify(css)})?.textContent?.trim() ?? null);`);
  const spectrumEvents = () => session().execute(
    "done((window.__seen || []).filter((e) => e.name === 'audioSpectrum').length);");

  test('opens from the widget\'s settings button on the global settings', async () => {
    await eventually(async () => (await text('#song')) === track.name, { timeoutMs: 20000 });
    handles.main = await session().command('GET', '/window');
    await pointAndClick(session(), '[data-control="settings"]');

    handles.settings = await eventually(async () => {
      const all = await session().command('GET', '/window/handles');
      return all.find((h) => h !== handles.main);
    });
    await inWindow(handles.settings, async () => {
      await eventually(async () => (await session().execute('done(location.pathname);')) === '/settings/global');
      await eventually(async () => (await text('h1')) === 'Global settings');
    });
    assert.deepEqual((await session().ipc('window|inner_size', { label: 'settings' })).value, { width: 800, height: 660 });
    assert.equal((await session().ipc('window|title', { label: 'settings' })).value, 'Settings');
  });

  test('"Hide visualizer" hides the widget\'s visualizer and stops the capture', async () => {
    await inWindow(handles.main, async () => {
      await eventually(async () => (await session().execute(
        "done(document.querySelectorAll('#visualizer [data-visualizer-bar]').length);")) === 24);
      await session().record(['audioSpectrum']);
      await eventually(async () => (await spectrumEvents()) > 0);
    });
    await inWindow(handles.settings, async () => {
      await session().command('POST', `/element/${await find('[role="switch"][aria-label="Hide visualizer"]')}/click`, {});
    });
    await eventually(() => readJson(join(app.desktop.dataDir, 'settings.json'))?.['hide-visualizer'] === true);
    await inWindow(handles.main, async () => {
      await eventually(async () => session().execute(`
        const box = document.getElementById('visualizer');
        done(!box || box.offsetParent === null || getComputedStyle(box).display === 'none');`));
      // Frames already on their way may still land; then none.
      await sleep(500);
      const before = await spectrumEvents();
      await sleep(1000);
      assert.equal(await spectrumEvents(), before, 'no spectrum after the capture stopped');
    });
  });

  test('French retitles the settings window and switches the widget\'s language', async () => {
    await inWindow(handles.settings, async () => {
      await session().command('POST', `/element/${await find('[role="combobox"]')}/click`, {});
      const option = await appearing(session(), "//*[@role='option'][normalize-space()='Français']");
      await session().command('POST', `/element/${option}/click`, {});
      await eventually(async () => (await text('h1')) === 'Réglages généraux');
    });
    await eventually(() => readJson(join(app.desktop.dataDir, 'settings.json'))?.language === 'fr');
    await eventually(async () => (await session().ipc('window|title', { label: 'settings' })).value === 'Réglages');
    await inWindow(handles.main, async () => {
      await eventually(async () => (await session().execute('done(document.documentElement.lang);')) === 'fr');
    });

    // Signed in, in French, as a streamer sees it.
    await inWindow(handles.settings, async () => {
      const png = await session().screenshot();
      mkdirSync(artifacts, { recursive: true });
      writeFileSync(join(artifacts, 'settings-window-fr.png'), png);
    });
  });

  test('"Reset everything" deletes the stores and the vault, and the program comes back as a first start', async () => {
    const dir = app.desktop.dataDir;
    await inWindow(handles.settings, async () => {
      // Signed in, as a sign-in leaves it.
      const written = await inModule(session(), '/assets/account.js', `
        const [account] = arguments;
        await account.setToken('e2e-token');
        return true;`);
      assert.deepEqual(written, { ok: true, value: true });
    });
    for (const name of ['settings.json', 'provider.json', 'theme.json', 'vault.hold']) {
      assert.ok(existsSync(join(dir, name)), `${name} before the reset`);
    }
    const loads = (label) => logOf(session()).split(`window ${label}: page loaded`).length - 1;
    const mainLoads = loads('main');

    await inWindow(handles.settings, async () => {
      await session().command('POST', `/element/${await find('aside nav a[href="/settings/data"]')}/click`, {});
      await eventually(async () => (await session().execute('done(location.pathname);')) === '/settings/data');
      await session().command('POST', `/element/${await appearing(session(), "//button[normalize-space()='Réinitialiser...']")}/click`, {});
      const confirm = await appearing(session(), "//button[normalize-space()='Tout réinitialiser']");
      // The page does not wait for an answer: the process is replaced right after.
      await session().command('POST', `/element/${confirm}/click`, {}).catch(() => {});
    });

    await eventually(() => loads('main') > mainLoads, { timeoutMs: 30000 });
    // A first start: no theme view stored, so the widget opens the wizard.
    await eventually(() => loads('wizard') > 0, { timeoutMs: 20000 });
    assert.equal(existsSync(join(dir, 'vault.hold')), false, 'no token after the reset');
    // An emptied store may be written back as {}; the new start keeps no old choice.
    for (const name of ['provider.json', 'theme.json']) {
      assert.deepEqual(readJson(join(dir, name)) ?? {}, {}, name);
    }
    const settings = readJson(join(dir, 'settings.json')) ?? {};
    assert.equal(settings.language, undefined);
    assert.equal(settings['hide-visualizer'], undefined);
  });
});
