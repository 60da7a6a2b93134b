// A theme's view is a picture, not a document: a real click on a link in it
// navigates nothing, in the widget (whose window the streaming software
// captures) as in a store preview.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { eventually, pointAndClick, programPids, sleep, useProgram } from './harness.mjs';
import { setUpOverlay, themeView, track } from './overlay_scene.mjs';
import { rectOf, windowAppears, xtool } from './screen.mjs';

// The fixture view under a link that covers it: "/updater" would close the last window.
const linked = themeView.replace('<img id="cover" alt="">',
  '<a id="link" href="/updater" style="position: absolute; z-index: 1; left: 0; top: 0; display: block; width: 300px; height: 90px;"></a>'
  + '<img id="cover" alt="">').replace('#container {', '#container { position: relative;');
const theme = {
  id: 'theme-1', slug: 'linked', name: 'Linked', is_new: false,
  variants: [{ id: 'variant-1', slug: 'night', name: 'Night', view: linked.replace('/updater', '/settings/global'), css_variables: '' }],
};

describe('a link in a theme view', () => {
  let scene;
  const app = useProgram(async (desktop) => {
    scene = await setUpOverlay(desktop);
    scene.service.route('GET', '/api/theme/neon', {
      body: { data: { ...theme, slug: 'neon', variants: [{ ...theme.variants[0], view: linked }] } },
    });
    scene.service.route('GET', '/api/theme/featured', { body: { data: [] } });
    scene.service.route('GET', '/api/theme', { body: { data: [theme] } });
    scene.service.route('GET', '/api/theme/linked', { body: { data: theme } });
  });
  after(() => scene?.service.close());
  const run = (script) => app.session.execute(script);
  const refusals = () => app.session.log().split('\n').filter((line) => line.includes('navigation refused')).length;

  // Clicks with the real pointer on `css` (in the shadow root of `host` when given), low
  // on its left: the widget's controls show over its top right.
  async function clickOn(title, css, host = null) {
    const { x, y } = await run(`
      const root = ${host ? `document.querySelector(${JSON.stringify(host)}).shadowRoot` : 'document'};
      const r = root.querySelector(${JSON.stringify(css)}).getBoundingClientRect();
      done({ x: Math.round(r.x + r.width / 4), y: Math.round(r.y + (r.height * 3) / 4) });`);
    const origin = rectOf(app.desktop, await windowAppears(app.desktop, title));
    xtool(app.desktop, 'xdotool', ['mousemove', String(origin.x + x), String(origin.y + y), 'click', '1']);
  }

  test('in the widget leaves the widget where it is', async () => {
    await eventually(async () => (await run("done(!!document.querySelector('#link') && document.querySelector('#song')?.textContent);"))
      === track.name, { timeoutMs: 20000 });
    const before = refusals();
    await clickOn('quavely', '#link');
    await eventually(() => refusals() > before);
    await sleep(500);
    assert.equal(await run('done(location.pathname);'), '/');
    assert.equal(await run("done(document.querySelector('#song')?.textContent);"), track.name);
    assert.ok(programPids(app.desktop).length > 0, 'the program runs on');
  });

  test('in a store preview leaves the store where it is', async () => {
    const main = await app.session.command('GET', '/window');
    await pointAndClick(app.session, '[data-control="store"]');
    const store = await eventually(async () => (await app.session.command('GET', '/window/handles')).find((h) => h !== main),
      { timeoutMs: 20000 });
    await app.session.command('POST', '/window', { handle: store });
    await eventually(async () => (await run("done(!!document.querySelector('[data-theme-card]'));")), { timeoutMs: 20000 });
    await run("document.querySelector('[data-theme-card]').click(); done(null);");
    await eventually(async () => (await run('done(location.pathname);')) === '/store/linked');
    const preview = '[data-theme-preview] > div[data-ready]';
    await eventually(async () => run(`done(!!document.querySelector(${JSON.stringify(preview)})?.shadowRoot?.querySelector('#link'));`),
      { timeoutMs: 15000 });
    await sleep(500);  // past the preview's fade-in
    const before = refusals();
    await clickOn('Store', '#link', preview);
    await eventually(() => refusals() > before);
    await sleep(500);
    assert.equal(await run('done(location.pathname);'), '/store/linked');
  });
});
