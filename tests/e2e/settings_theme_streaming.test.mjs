// The theme and streaming settings in the real program against the fake
// account service: a variant applied in settings is the widget's new look, and
// Twitch linking goes through the system browser and comes back as a deep link.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { appearing, clickWhenReady, eventually, launch, readJson, useProgram } from './harness.mjs';
import { setUpOverlay, themeView, track } from './overlay_scene.mjs';

const authUrl = 'https://id.example.test/authorize?client=quavely';
// The second variant: the same widget in a smaller frame.
const smallView = themeView.replace('width: 360px; height: 140px;', 'width: 300px; height: 120px;');

describe('the theme and streaming settings', () => {
  let scene;
  const app = useProgram(async (desktop) => {
    scene = await setUpOverlay(desktop);
    const { service } = scene;
    service.route('GET', '/api/app/me', { body: { data: { name: 'Mira Vale', email_verified_at: '2030-01-02' } } });
    service.route('GET', '/api/theme', {
      body: { data: [{ id: 'theme-1', name: 'Neon', slug: 'neon', variants: [{ id: 'variant-1' }, { id: 'variant-2' }] }] },
    });
    service.route('GET', '/api/theme/neon', {
      body: {
        data: {
          id: 'theme-1', slug: 'neon', name: 'Neon', is_new: false,
          variants: [
            { id: 'variant-1', slug: 'night', name: 'Night', view: themeView, css_variables: {} },
            { id: 'variant-2', slug: 'dusk', name: 'Dusk', view: smallView, css_variables: {} },
          ],
        },
      },
    });
    service.route('GET', '/api/app/twitch/status', { body: { data: { status: 'auth_revoked', twitch_username: null } } });
    service.route('GET', '/api/app/twitch/auth-url', { body: { url: authUrl } });
    // The system browser: records what it is asked to open.
    const opener = join(desktop.home, 'xdg-open');
    writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$@" >> "${join(desktop.home, 'opened.txt')}"\n`);
    chmodSync(opener, 0o755);
    desktop.env.PATH = `${desktop.home}:${desktop.env.PATH}`;
  });
  after(() => scene?.service.close());

  const session = () => app.session;
  const handles = {};
  const opened = () => {
    const file = join(app.desktop.home, 'opened.txt');
    return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  };
  const click = (xpath) => clickWhenReady(session(), xpath);
  async function inWindow(handle, fn) {
    await session().command('POST', '/window', { handle });
    return fn();
  }
  const text = (css) => session().execute(`done(document.querySelector(${JSON.stringify(css)})?.textContent?.trim() ?? null);`);

  test('a variant applied on the theme page becomes the widget\'s view and size', async () => {
    await eventually(async () => (await text('#song')) === track.name, { timeoutMs: 20000 });
    assert.deepEqual((await session().ipc('window|inner_size')).value, { width: 360, height: 140 });
    handles.main = await session().command('GET', '/window');
    const created = await session().ipc('webview|create_webview_window', {
      label: 'settings', url: '/settings/theme', title: 'Settings', width: 800, height: 660,
    });
    assert.deepEqual(created, { ok: true, value: null });
    handles.settings = (await session().command('GET', '/window/handles')).find((h) => h !== handles.main);

    await inWindow(handles.settings, async () => {
      await click("//*[@role='radio'][normalize-space()='Neon'] | //label[normalize-space()='Neon']");
      await click("//button[@aria-pressed][normalize-space()='Dusk']");
    });
    await eventually(() => readJson(join(app.desktop.dataDir, 'theme.json'))?.theme_data?.themeVariantId === 'variant-2');
    await inWindow(handles.main, async () => {
      await eventually(async () => {
        const size = (await session().ipc('window|inner_size')).value;
        return size.width === 300 && size.height === 120;
      });
      // The new view is filled again with the playing track.
      await eventually(async () => (await text('#song')) === track.name, { timeoutMs: 10000 });
    });
  });

  test('"Link" opens the authorisation page in the browser; the deep link back ends the waiting', async () => {
    await inWindow(handles.settings, async () => {
      // Signed in, as a sign-in leaves it: the authorisation address is asked with the token.
      await session().execute(
        "import('/assets/account.js').then((a) => a.setToken('e2e-token')).then(() => done(null));");
      await session().execute(`
        const root = document.getElementById('app').__vue_app__.config.globalProperties.$router;
        root.push('/settings/streaming').then(() => done(null));`);
      await click("//*[@role='switch'][@aria-label=\"Share what you're playing\"]");
      await click("//button[normalize-space()='Link']");
      await eventually(() => opened().includes(authUrl));
      await appearing(session(), "//button[normalize-space()='Waiting...']");

      scene.service.route('GET', '/api/app/twitch/status', { body: { data: { status: 'connected', twitch_username: 'mira' } } });
      const second = await launch(app.desktop, ['quavely://twitch/callback?status=success']);
      assert.equal(second.code, 0, second.output);
      await appearing(session(), "//*[normalize-space()='Twitch linked']");
      await appearing(session(), "//button[normalize-space()='Disconnect']");
      assert.equal(await session().execute(
        "done([...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Waiting...'));"), false);
    });
  });
});
