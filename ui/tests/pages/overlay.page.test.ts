// The overlay page's duties: its start, the window fitted to the theme, the
// music source followed, the theme refreshed and replaced, the new-themes
// bell, the wizard while no theme is set, and the control bar.

import { describe, expect, it } from 'vitest';

import {
  FULL_VIEW,
  NOW,
  PROVIDER,
  SETTINGS,
  showingView,
  startOverlay,
  track,
  waitForStart,
  type Overlay,
} from './overlayScene';
import { inBridge } from './support/app';

const HOUR = 3_600_000;
const CATALOG = { 'GET /api/theme/catalog-updated-at': { body: { data: { updated_at: '2030-05-09T00:00:00Z' } } } };
const POLLING = /^(init_music|stop_music|pause_native_providers)$/;
const NOTHING = { themeSlug: null, themeVariantId: null, view: null };

const sizes = (o: Overlay) => o.calls(/^window\|set_size$/);
const size = (width: number, height: number) => `window|set_size {"label":"main","width":${width},"height":${height}}`;
const boxView = (width: number, height: number) =>
  `<style>#container { width: ${width}px; height: ${height}px; background: #222; }</style><div id="container"></div>`;

/** The controls of the bar, as `data-control` names, per group. */
function bar(o: Overlay) {
  return o.page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll<HTMLElement>('[data-group]')].map((g) => [
        g.dataset.group,
        [...g.querySelectorAll<HTMLElement>('[data-control]')].map((b) => b.dataset.control),
      ]),
    ),
  );
}

async function replaceView(o: Overlay, view: string): Promise<void> {
  await o.app.emit('theme-store-changed', { themeSlug: 'minimalist', themeVariantId: 'v2', view });
}

describe('the first start with nothing stored', () => {
  it('shows the placeholder, rings the bell without asking, polls Spotify and opens the wizard', async () => {
    const o = await startOverlay({ stored: NOTHING, seenCatalog: false });
    await expect.poll(() => o.core.windows.has('wizard')).toBe(true);
    await expect.poll(() => o.page.locator('#container-app').innerText()).toContain('Waiting for music & theme');
    expect(await o.page.locator('[data-theme-view]').count()).toBe(0);
    expect(await bar(o)).toMatchObject({ store: ['new-themes'] });
    expect(o.app.account.requests).toEqual([]);
    expect(o.calls(POLLING)).toEqual(['init_music {"provider":"Spotify"}']);
    expect(sizes(o)).toEqual([size(334, 124)]);
    expect(o.core.windows.get('wizard')).toMatchObject({ url: '/wizard/step-1', width: 800, height: 660 });
  });
});

describe('a start with a theme applied', () => {
  it('shows it, polls, captures and logs no error', async () => {
    const o = await showingView();
    const errors: string[] = [];
    o.app.context.on('console', (m) => void (m.type() === 'error' && errors.push(m.text())));
    // Loaded again with the console watched from the start.
    await o.page.reload();
    await o.page.locator('[data-theme-view]').waitFor({ state: 'attached' });
    await expect.poll(() => o.calls(/^init_music$/)).toHaveLength(2);
    await o.app.emit('listenMusic', track());
    await o.app.emit('audioSpectrum', Array(24).fill(100));
    await o.app.clock!.runFor(3_000);
    await expect.poll(() => o.calls(/^start_audio_capture$/)).toHaveLength(1);
    expect(errors).toEqual([]);
    expect(o.core.pageErrors).toEqual([]);
  });

  it('reads each stored value once per duty, and none again when another theme is applied', async () => {
    const o = await showingView();
    const reads = () => ({
      provider: o.calls(/^store\|get$/).filter((c) => c.includes('"key":"provider"')).length,
      alwaysOnTop: o.calls(/^store\|get$/).filter((c) => c.includes('"key":"always-on-top"')).length,
      theme: o.calls(/^get_theme_store$/).length,
    });
    // Provider: the polling and the wizard check. Theme: the view, its refresh before saving, the wizard check.
    const once = { provider: 2, alwaysOnTop: 1, theme: 3 };
    await expect.poll(() => o.calls(/^save_theme_store$/)).toHaveLength(1);
    await expect.poll(reads).toEqual(once);

    await replaceView(o, boxView(300, 100));
    // Answered after anything the page asked while it took the event.
    await inBridge(o.page, (b) => b.app.getName());
    expect(reads()).toEqual(once);
  });
});

describe('the theme at start', () => {
  it('is the stored variant as the account service has it now, saved back; the stored copy is never shown', async () => {
    const o = await showingView({ view: boxView(300, 100) });
    expect(await o.page.locator('[data-theme-view]').innerHTML()).toContain('width: 300px');
    expect(await o.page.locator('#container-app').innerText()).not.toContain('older copy');
    expect(o.calls(/^save_theme_store$/)).toEqual([
      `save_theme_store ${JSON.stringify({ themeSlug: 'minimalist', themeVariantId: 'v1', view: boxView(300, 100) })}`,
    ]);
    expect(o.app.account.received('GET', '/api/theme/minimalist')).toHaveLength(1);
    expect(o.core.windows.has('wizard')).toBe(false);
  });

  it('that answers after another theme was chosen leaves that choice alone', async () => {
    let answer!: () => void;
    const answered = new Promise<void>((resolve) => (answer = resolve));
    const o = await startOverlay({
      account: {
        'GET /api/theme/minimalist': async () => {
          await answered;
          return { body: { data: { variants: [{ id: 'v1', view: boxView(300, 100) }] } } };
        },
      },
    });
    await expect.poll(() => o.app.account.received('GET', '/api/theme/minimalist').length).toBe(1);
    await waitForStart(o);
    // Applied elsewhere meanwhile: the core has stored it and tells every window.
    const chosen = { themeSlug: 'square', themeVariantId: 's2', view: boxView(200, 80) };
    o.theme = chosen;
    await o.app.emit('theme-store-changed', chosen);
    await expect.poll(() => sizes(o)).toEqual([size(334, 124), size(200, 80)]);

    const themeCalls = () => o.calls(/^(get|save)_theme_store$/).length;
    const before = themeCalls();
    answer();
    // The page has read the reply once it turns to the core about the theme again.
    await expect.poll(themeCalls).toBeGreaterThan(before);
    expect(o.calls(/^save_theme_store$/)).toEqual([]);
    expect(o.theme).toEqual(chosen);
    expect(await o.page.locator('[data-theme-view]').innerHTML()).toContain('width: 200px');
    expect(sizes(o)).toEqual([size(334, 124), size(200, 80)]);
  });

  it('leaves the placeholder when the theme no longer lists the variant, and opens no wizard while a view is stored', async () => {
    const o = await startOverlay({
      account: { 'GET /api/theme/minimalist': { body: { data: { variants: [{ id: 'v9', view: FULL_VIEW }] } } } },
    });
    await waitForStart(o);
    await expect.poll(() => o.app.account.received('GET', '/api/theme/minimalist').length).toBe(1);
    expect(await o.page.locator('#container-app').innerText()).toContain('Waiting for music & theme');
    expect(o.calls(/^save_theme_store$/)).toEqual([]);
    expect(o.core.windows.has('wizard')).toBe(false);
  });
});

describe('the window', () => {
  it('is 334 × 124, then the size of the theme container, following each new view', async () => {
    const o = await showingView({ view: boxView(360, 140) });
    await expect.poll(() => sizes(o)).toEqual([size(334, 124), size(360, 140)]);

    await replaceView(o, '');
    await replaceView(o, boxView(300, 100.4));
    await expect.poll(() => sizes(o)).toEqual([size(334, 124), size(360, 140), size(300, 100)]);

    // The container itself growing is followed too.
    await o.page.evaluate(() => (document.getElementById('container')!.style.width = '320.6px'));
    await expect.poll(() => sizes(o)).toHaveLength(4);
    expect(sizes(o)[3]).toBe(size(321, 100));

    await replaceView(o, '<p id="song">no container</p>');
    await o.page.locator('#song').waitFor({ state: 'attached' });
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(sizes(o)).toHaveLength(4);
  });

  it('takes the styled size of a theme whose CSS holds "<" in a comment and a string', async () => {
    const view =
      '<style>/* <img id="cover"> on the left */ #container { width: 360px; height: 140px; } #song::after { content: "<3"; }</style>' +
      '<div id="container"><img id="cover" alt=""><span id="song">Title</span></div>';
    const o = await showingView({ view });
    await expect.poll(() => sizes(o)).toEqual([size(334, 124), size(360, 140)]);
  });

  it('is kept on top as stored, and the pin stores the opposite, which the window then follows', async () => {
    const o = await showingView({ settings: { 'always-on-top': true } });
    await expect.poll(() => o.core.windows.get('main')?.alwaysOnTop).toBe(true);
    expect(await bar(o)).toMatchObject({ window: ['pinned', 'wizard', 'settings'] });
    await o.page.hover('#container-app');
    await o.page.click('[data-control="pinned"]');
    await expect.poll(() => o.core.windows.get('main')?.alwaysOnTop).toBe(false);
    expect(o.core.store(SETTINGS).data.get('always-on-top')).toBe(false);
    expect(await bar(o)).toMatchObject({ window: ['pin', 'wizard', 'settings'] });
  });
});

describe('the music source', () => {
  it('"Other" with a browser and a domain starts polling that session, after stopping and pausing the native players', async () => {
    const o = await showingView({
      provider: { provider: 'Other', 'selected-source': 'com.google.Chrome', 'selected-domain': 'youtube.com' },
    });
    await expect.poll(() => o.calls(POLLING)).toEqual([
      'stop_music',
      'pause_native_providers',
      'init_music {"provider":"exact:com.google.Chrome:youtube.com"}',
    ]);
    expect(await bar(o)).not.toHaveProperty('playback');
  });

  it('changed to "Apple" restarts polling; the bar keeps its playback group and sends "Apple"', async () => {
    const o = await showingView({ provider: { provider: 'Spotify' } });
    o.core.storeSet(PROVIDER, 'provider', 'Apple');
    await expect.poll(() => o.calls(POLLING)).toEqual([
      'init_music {"provider":"Spotify"}',
      'stop_music',
      'init_music {"provider":"Apple"}',
    ]);
    await o.app.emit('listenMusic', track({ is_playing: true }));
    expect(await bar(o)).toMatchObject({ playback: ['previous', 'pause', 'next'] });
    await o.page.hover('#container-app');
    await o.page.click('[data-control="pause"]');
    await o.page.click('[data-control="next"]');
    await expect.poll(() => o.calls(/_music$/).filter((c) => !/init|stop/.test(c))).toEqual([
      'pause_music {"provider":"Apple"}',
      'next_music {"provider":"Apple"}',
    ]);
  });

  it('changed to "Other" restarts nothing here and hides the playback group', async () => {
    const o = await showingView({ provider: { provider: 'Spotify' } });
    o.core.storeSet(PROVIDER, 'provider', 'Other');
    await expect.poll(() => bar(o)).not.toHaveProperty('playback');
    expect(o.calls(POLLING)).toEqual(['init_music {"provider":"Spotify"}']);
  });
});

describe('the new-themes check', () => {
  it.each([
    [23, 0],
    [25, 1],
  ])('with the last check %s hours ago makes %s request', async (hours, requests) => {
    const o = await showingView({
      settings: { 'theme-catalog-checked-at': new Date(NOW - hours * HOUR).toISOString() },
      account: CATALOG,
    });
    expect(o.app.account.received('GET', '/api/theme/catalog-updated-at')).toHaveLength(requests);
    expect(await bar(o)).toMatchObject({ store: [requests === 1 ? 'new-themes' : 'store'] });
  });

  it('the store button opens the store and, while no catalogue time is kept, turns the bell off', async () => {
    const o = await showingView({ seenCatalog: false, account: CATALOG });
    expect(await bar(o)).toMatchObject({ store: ['new-themes'] });
    await o.page.click('[data-control="new-themes"]');
    await expect.poll(() => bar(o)).toMatchObject({ store: ['store'] });
    expect(o.core.windows.get('store')).toMatchObject({ url: '/store' });
    expect(o.core.store(SETTINGS).data.get('theme-catalog-last-fetch')).toBe('2030-05-09T00:00:00Z');
  });

  it('the store button asks nothing and leaves the bell off while a catalogue time is kept', async () => {
    const o = await showingView({ account: CATALOG });
    await o.page.hover('#container-app');
    await o.page.click('[data-control="store"]');
    await expect.poll(() => o.core.windows.has('store')).toBe(true);
    await expect.poll(() => o.calls(/^store\|get$/).filter((c) => c.includes('theme-catalog-last-fetch'))).toHaveLength(2);
    expect(o.app.account.received('GET', '/api/theme/catalog-updated-at')).toEqual([]);
    expect(await bar(o)).toMatchObject({ store: ['store'] });
  });
});

describe('the control bar', () => {
  it('shows while the pointer is over the widget; the window buttons open their windows and hide it', async () => {
    const o = await showingView();
    const shownGroups = () =>
      o.page.evaluate(() => [...document.querySelectorAll('[data-group]')].map((g) => g.classList.contains('opacity-100')));
    expect(await shownGroups()).toEqual([false, false, false]);
    await o.page.hover('#container-app');
    expect(await shownGroups()).toEqual([true, true, true]);
    await o.page.mouse.move(700, 500);
    await expect.poll(shownGroups).toEqual([false, false, false]);

    for (const [control, label, url] of [
      ['settings', 'settings', '/settings/global'],
      ['wizard', 'wizard', '/wizard/step-1'],
    ]) {
      await o.page.hover('#container-app');
      await o.page.click(`[data-control="${control}"]`);
      await expect.poll(() => o.core.windows.get(label!)?.url).toBe(url);
      await expect.poll(shownGroups).toEqual([false, false, false]);
    }
  });

  it.each([
    ['square', true],
    ['minimalist', false],
  ])('for the theme %j is centred with the playback group on its own row: %s', async (slug, centred) => {
    const o = await showingView({
      stored: { themeSlug: slug, themeVariantId: 'v1', view: 'x' },
      view: boxView(360, 140),
    });
    await expect.poll(() => sizes(o)).toHaveLength(2);
    const boxes = await o.page.evaluate(() => {
      const box = (el: Element) => el.getBoundingClientRect().toJSON() as DOMRect;
      return {
        app: box(document.getElementById('container-app')!),
        nav: box(document.querySelector('nav')!),
        playback: box(document.querySelector('[data-group="playback"]')!),
        store: box(document.querySelector('[data-group="store"]')!),
      };
    });
    const middle = (b: DOMRect) => b.x + b.width / 2;
    expect(Math.abs(middle(boxes.nav) - middle(boxes.app)) < 1).toBe(centred);
    expect(boxes.nav.y - boxes.app.y).toBe(12);
    expect(boxes.playback.bottom <= boxes.store.top).toBe(centred);
    if (!centred) expect(boxes.app.right - boxes.nav.right).toBe(12);
  });
});

describe("the theme view's pseudo-elements", () => {
  const VIEW =
    '<style>#container { width: 360px; height: 140px; }' +
    ' #a::before { content: ""; border-width: 3px; padding: 2px; }' +
    ' @media (min-width: 1px) { #b:after { content: "x"; } }' +
    ' #c { &::before { content: "y"; } }</style>' +
    '<div id="container"><span id="a"></span><span id="b"></span><span id="c"></span></div>';

  /** The box of a pseudo-element: sizing, border style and width, margin and padding at the top. */
  function boxes(o: Overlay, targets: [string, string][]) {
    return o.page.evaluate((list) => list.map(([selector, pseudo]) => {
      const s = getComputedStyle(document.querySelector(selector)!, pseudo);
      return [s.boxSizing, s.borderTopStyle, s.borderTopWidth, s.marginTop, s.paddingTop].join(' ');
    }), targets);
  }

  it('keep the base reset under the view\'s own rules, as every pseudo-element of the page does', async () => {
    const o = await showingView({ view: VIEW });
    await o.page.evaluate(() => {
      const style = document.createElement('style');
      style.textContent = '#outside::after { content: ""; } #outside { margin: 4px; }';
      const outside = document.createElement('p');
      outside.id = 'outside';
      document.body.append(style, outside);
    });
    expect(await boxes(o, [['#a', '::before'], ['#b', '::after'], ['#c', '::before'], ['#outside', '::after']])).toEqual([
      'border-box solid 3px 0px 2px',
      'border-box solid 0px 0px 0px',
      'border-box solid 0px 0px 0px',
      'border-box solid 0px 0px 0px',
    ]);
  });

  it('take their reset away with the view', async () => {
    const o = await showingView({ view: VIEW });
    const adopted = () => o.page.evaluate(() => document.adoptedStyleSheets.length);
    expect(await adopted()).toBe(1);
    await replaceView(o, boxView(300, 100));
    await expect.poll(() => sizes(o)).toContainEqual(size(300, 100));
    expect(await adopted()).toBe(0);
    await replaceView(o, VIEW);
    await expect.poll(() => sizes(o)).toContainEqual(size(360, 140));
    expect(await adopted()).toBe(1);
  });
});
