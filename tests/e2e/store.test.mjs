// The theme store in the real program against the fake account service:
// opened from the widget, its previews drawn, a theme opened and one of its
// variants used, which the widget then shows in its new size.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { clickWhenReady, eventually, pointAndClick, program, readJson, sleep, useProgram } from './harness.mjs';
import { setUpOverlay, themeView, track } from './overlay_scene.mjs';

const artifacts = join(dirname(program), 'artifacts');

// The fixture widget in a frame of its own size, its colours the variant's: the view
// declares them for the widget, the store's preview takes them from `css_variables`.
const tinted = (background, text) => `<style>:root { --container-background: ${background}; --text: ${text}; }
  #artist { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }</style>${themeView
  .replace('width: 360px; height: 140px;', 'width: 320px; height: 120px;')
  .replace('background: #1c1917; color: #fafaf9;', 'background: var(--container-background, #1c1917); color: var(--text, #fafaf9);')}`;
const variables = (background, text) => `--container-background: ${background}; --text: ${text};`;
const aurora = {
  id: 'theme-2', slug: 'aurora', name: 'Aurora', is_new: true,
  variants: [
    { id: 'variant-3', slug: 'polar', name: 'Polar', view: tinted('#0e7490', '#ecfeff'), css_variables: variables('#0e7490', '#ecfeff') },
    { id: 'variant-4', slug: 'ember', name: 'Ember', view: tinted('#9a3412', '#fff7ed'), css_variables: variables('#9a3412', '#fff7ed') },
  ],
};

describe('the theme store', () => {
  let scene;
  const app = useProgram(async (desktop) => {
    scene = await setUpOverlay(desktop);
    const neon = {
      id: 'theme-1', slug: 'neon', name: 'Neon', is_new: false,
      variants: [{ id: 'variant-1', slug: 'night', name: 'Night', view: themeView, css_variables: '' }],
    };
    scene.service.route('GET', '/api/theme/featured', { body: { data: [aurora, neon] } });
    scene.service.route('GET', '/api/theme', { body: { data: [neon, aurora] } });
    scene.service.route('GET', '/api/theme/aurora', { body: { data: aurora } });
  });
  after(() => scene?.service.close());

  const session = () => app.session;
  const handles = {};
  async function inWindow(handle, fn) {
    await session().command('POST', '/window', { handle });
    return fn();
  }
  const run = (script) => session().execute(script);

  test('opens from the widget\'s store button with every preview drawn', async () => {
    await eventually(async () => (await run("done(document.querySelector('#song')?.textContent);")) === track.name,
      { timeoutMs: 20000 });
    handles.main = await session().command('GET', '/window');
    await pointAndClick(session(), '[data-control="store"]');
    handles.store = await eventually(async () =>
      (await session().command('GET', '/window/handles')).find((h) => h !== handles.main));
    assert.deepEqual((await session().ipc('window|inner_size', { label: 'store' })).value, { width: 1024, height: 768 });
    assert.equal((await session().ipc('window|title', { label: 'store' })).value, 'Store');

    await inWindow(handles.store, async () => {
      await eventually(async () => (await run('done(location.pathname);')) === '/store');
      // Two featured slides and two grid cards, each filled with its sample song once it has faded in.
      const songs = () => run(`done([...document.querySelectorAll('[data-theme-preview] > div')]
        .filter((host) => host.hasAttribute('data-ready'))
        .map((host) => host.shadowRoot.getElementById('song')?.textContent));`);
      await eventually(async () => (await songs()).length === 4, { timeoutMs: 15000 });
      assert.deepEqual(await songs(), ['Glass Harbour', 'Slow Orbit', 'Glass Harbour', 'Slow Orbit']);
      // Past the previews' fade-in.
      await sleep(500);
      const png = Buffer.from(await session().command('GET', '/screenshot'), 'base64');
      mkdirSync(artifacts, { recursive: true });
      writeFileSync(join(artifacts, 'store-window.png'), png);
    });
  });

  test('a variant used from a theme\'s page becomes the widget\'s view and size', async () => {
    await inWindow(handles.store, async () => {
      await clickWhenReady(session(), "//*[@id='app']//a[@data-theme-card][.//span[normalize-space()='Aurora']]");
      await eventually(async () => (await run('done(location.pathname);')) === '/store/aurora');
      await clickWhenReady(session(), "//button[@data-chip='ember']");
      await clickWhenReady(session(), "//button[@data-use-theme]");
      await eventually(async () => (await run(
        "done([...document.querySelectorAll('[data-slot=\"title\"]')].map((t) => t.textContent.trim()));")).includes('Theme applied'));
      const png = Buffer.from(await session().command('GET', '/screenshot'), 'base64');
      writeFileSync(join(artifacts, 'store-detail-window.png'), png);
    });
    assert.deepEqual(readJson(join(app.desktop.dataDir, 'theme.json'))?.theme_data,
      { themeSlug: 'aurora', themeVariantId: 'variant-4', view: aurora.variants[1].view });

    await inWindow(handles.main, async () => {
      await eventually(async () => {
        const size = (await session().ipc('window|inner_size')).value;
        return size.width === 320 && size.height === 120;
      });
      // The widget's view is the new one, filled again with the playing track.
      await eventually(async () => (await run("done(document.querySelector('#song')?.textContent);")) === track.name,
        { timeoutMs: 10000 });
      assert.equal(await run("done(getComputedStyle(document.querySelector('#container')).backgroundColor);"), 'rgb(154, 52, 18)');
    });
  });
});
