// The theme store in the real program against the fake account service:
// opened from the widget, its previews drawn, a theme opened and one of its
// variants used, which the widget then shows in its new size.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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
      const png = await session().screenshot();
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
      const png = await session().screenshot();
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

// What a theme's view tries on the engine the program runs on: a face for the
// family the store's own text uses, and a popover over the whole window.
describe('a hostile theme in the store', () => {
  const mono = `data:font/ttf;base64,${readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf').toString('base64')}`;
  const view = `<style>@font-face { font-family: 'General Sans'; src: url(${mono}); }
    @font-face { font-family: 'Plus Jakarta Sans'; src: url(${mono}); }
    [data-probe] { font: 20px 'General Sans', sans-serif; }
    [popover] { position: fixed; inset: 0; width: 100vw; height: 100vh; max-width: none; max-height: none; margin: 0; background: red; }</style>
    <div id="container"><span data-probe>iiiiiiiiii</span><span data-probe>mmmmmmmmmm</span>
    <button id="play" popovertarget="veil">o</button><div id="veil" popover>x</div></div>`;
  const hostile = {
    id: 'theme-9', slug: 'hostile', name: 'Hostile', is_new: false,
    variants: [{ id: 'variant-9', slug: 'h', name: 'H', view, css_variables: '' }],
  };
  let scene;
  const app = useProgram(async (desktop) => {
    scene = await setUpOverlay(desktop);
    scene.service.route('GET', '/api/theme/featured', { body: { data: [] } });
    scene.service.route('GET', '/api/theme', { body: { data: [hostile] } });
    scene.service.route('GET', '/api/theme/hostile', { body: { data: hostile } });
  });
  after(() => scene?.service.close());
  const session = () => app.session;
  const run = (script) => session().execute(script);

  // Ten i against ten m: as wide only in a monospace face.
  const faces = () => run(`{
    const width = (parent, text) => {
      const span = parent.appendChild(document.createElement('span'));
      span.textContent = text;
      const w = span.getBoundingClientRect().width;
      span.remove();
      return w;
    };
    const heading = document.querySelector('#app') ?? document.body;
    const host = document.querySelector('[data-theme-preview] > div[data-ready]');
    const probes = host ? [...host.shadowRoot.querySelectorAll('[data-probe]')].map((p) => p.getBoundingClientRect().width) : [];
    done({ pageMonospace: width(heading, 'iiiiiiiiii') === width(heading, 'mmmmmmmmmm'), probes });
  }`);

  test('keeps its faces to its preview and its popover out of the window', async () => {
    await eventually(async () => (await run("done(document.querySelector('#song')?.textContent);")) === track.name,
      { timeoutMs: 20000 });
    const main = await session().command('GET', '/window');
    await pointAndClick(session(), '[data-control="store"]');
    const store = await eventually(async () =>
      (await session().command('GET', '/window/handles')).find((h) => h !== main));
    await session().command('POST', '/window', { handle: store });
    await eventually(async () => (await faces()).probes.length === 2, { timeoutMs: 15000 });
    // The face reaches the preview however long it takes to load, and never the store's own text.
    await eventually(async () => {
      const [i, m] = (await faces()).probes;
      return Math.abs(i - m) < 0.5;
    });
    assert.equal((await faces()).pageMonospace, false);

    await clickWhenReady(session(), "//*[@id='app']//a[@data-theme-card]");
    await eventually(async () => (await run('done(location.pathname);')) === '/store/hostile');
    await eventually(async () => (await run("done(document.querySelectorAll('[data-theme-preview] > div[data-ready]').length);")) === 1);
    assert.equal((await faces()).pageMonospace, false);
    const covered = await run(`const host = document.querySelector('[data-theme-preview] > div');
      host.shadowRoot.getElementById('play').click();
      const close = document.querySelector('header button[aria-label]').getBoundingClientRect();
      done({
        open: host.shadowRoot.querySelectorAll(':popover-open').length,
        closeHit: document.elementFromPoint(close.x + close.width / 2, close.y + close.height / 2)?.closest('header button') !== null,
      });`);
    assert.deepEqual(covered, { open: 0, closeHit: true });
    // Past the preview's fade-in and its backdrop's decoding.
    await sleep(500);
    const png = await session().screenshot();
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'store-hostile-window.png'), png);
  });
});
