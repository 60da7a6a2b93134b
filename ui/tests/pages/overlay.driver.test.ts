// The theme view driver on the real page: what each element of a theme view
// gets from the track events, the spectrum, the settings and the frames.

import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { FULL_VIEW, PROVIDER, run, SETTINGS, showingView, shown, track, type Overlay } from './overlayScene';

/** Replaces the view as applying another theme would. */
async function applyView(o: Overlay, view: string): Promise<void> {
  await o.page.evaluate(() => document.querySelector('[data-theme-view]')!.setAttribute('data-replaced', ''));
  await o.app.emit('theme-store-changed', { themeSlug: 'minimalist', themeVariantId: 'v2', view });
  await o.page.locator('[data-theme-view]:not([data-replaced])').waitFor({ state: 'attached' });
}

/** The title's horizontal offset in pixels, from its transform. */
function titleOffset(page: Page): Promise<number | null> {
  return page.evaluate(() => {
    const match = /translate3d\((-?[\d.e-]+)px, 0px, 0px\)/.exec(document.getElementById('song')!.style.transform);
    return match === null ? null : Number(match[1]);
  });
}

describe('the track written into the view', () => {
  it('fills every element and shows the button for the other play state; empty fields keep what is shown', async () => {
    const o = await showingView();
    const before = await shown(o.page);
    expect([before.song, before.artist, before.play, before.pause]).toEqual(['Theme title', 'Theme artist', '', '']);

    await o.app.emit(
      'listenMusic',
      track({ artist: 'Nova Lyre \u2014 Blue Hour Records', thumbnail: 'data:image/png;base64,iVBORw0KGgo=' }),
    );
    await run(o, 16);
    expect(await shown(o.page)).toMatchObject({
      song: 'Blue Hour',
      artist: 'Nova Lyre',
      cover: 'data:image/png;base64,iVBORw0KGgo=',
      play: 'none',
      pause: 'inline',
    });

    await o.app.emit('listenMusic', track({ title: '', artist: '\u2014 Label only', thumbnail: '', is_playing: false }));
    expect(await shown(o.page)).toMatchObject({
      song: 'Blue Hour',
      artist: '\u2014 Label only',
      cover: 'data:image/png;base64,iVBORw0KGgo=',
      play: 'inline',
      pause: 'none',
    });
  });

  it('writes titles as text: markup in a title stays text', async () => {
    const o = await showingView();
    await o.app.emit('listenMusic', track({ title: '<b id="bold">x</b>' }));
    expect(await o.page.evaluate(() => [document.getElementById('bold'), document.getElementById('song')!.textContent])).toEqual([
      null,
      '<b id="bold">x</b>',
    ]);
  });

  it('loads a cover once per address and lays a new one out afresh once it has loaded', async () => {
    const o = await showingView();
    await o.page.evaluate(() => {
      const w = window as unknown as { loads: number; changes: string[] };
      w.loads = 0;
      w.changes = [];
      const cover = document.getElementById('cover')!;
      cover.addEventListener('load', () => w.loads++);
      new MutationObserver((records) => {
        for (const r of records) w.changes.push(`${r.attributeName} was ${r.oldValue}`);
      }).observe(cover, { attributes: true, attributeOldValue: true, attributeFilter: ['src', 'style'] });
    });
    const red = 'data:image/gif;base64,R0lGODdhAQABAIAAAP8AAAAAACwAAAAAAQABAAACAkQBADs=';
    for (let i = 0; i < 3; i++) await o.app.emit('listenMusic', track({ thumbnail: red }));
    await expect.poll(() => o.page.evaluate(() => (window as unknown as { loads: number }).loads)).toBe(1);
    await run(o, 500);
    expect(await o.page.evaluate(() => (window as unknown as { loads: number; changes: string[] }).changes)).toEqual([
      'src was data:image/gif;base64,R0lGODlhAQABAAAAACw=',
      // Hidden for one forced layout once loaded, then handed back to the theme.
      'style was null',
      'style was display: none;',
    ]);
  });

  it('lets go of a cover that does not load: the next one is laid out once', async () => {
    const o = await showingView();
    await o.page.evaluate(() => {
      const w = window as unknown as { failed: number; changes: string[] };
      w.failed = 0;
      w.changes = [];
      const cover = document.getElementById('cover')!;
      cover.addEventListener('error', () => w.failed++);
      new MutationObserver((records) => {
        for (const r of records) if (r.attributeName === 'style') w.changes.push(`style was ${r.oldValue}`);
      }).observe(cover, { attributes: true, attributeOldValue: true, attributeFilter: ['style'] });
    });
    for (const [i, broken] of ['data:image/png;base64,AAAA', 'data:image/png;base64,BBBB'].entries()) {
      await o.app.emit('listenMusic', track({ thumbnail: broken }));
      await expect.poll(() => o.page.evaluate(() => (window as unknown as { failed: number }).failed)).toBe(i + 1);
    }
    await o.app.emit('listenMusic', track({ thumbnail: 'data:image/gif;base64,R0lGODdhAQABAIAAAP8AAAAAACwAAAAAAQABAAACAkQBADs=' }));
    await expect.poll(() => o.page.evaluate(() => (window as unknown as { changes: string[] }).changes.length)).toBeGreaterThan(0);
    await run(o, 500);
    expect(await o.page.evaluate(() => (window as unknown as { changes: string[] }).changes)).toEqual([
      'style was null',
      'style was display: none;',
    ]);
  });
});

describe('progress', () => {
  it.each([
    ['playing, 1.5 s on', {}, '0.158', '0:31', '3:20'],
    ['paused, 1.5 s on', { is_playing: false }, '0.15', '0:30', '3:20'],
    ['beyond its end', { position: 250 }, '1', '3:20', '3:20'],
    ['over an hour long', { position: 3725, duration: 7200 }, '0.518', '1:02:06', '2:00:00'],
    ['without a duration', { duration: null }, '0', '0:00', '0:00'],
    ['with a duration of 0', { duration: 0 }, '0', '0:00', '0:00'],
  ])('of a track %s: --progress %s, %s of %s', async (_name, fields, progress, position, duration) => {
    const o = await showingView();
    await o.app.emit('listenMusic', track(fields));
    await run(o, 1500);
    expect(await shown(o.page)).toMatchObject({ progress, position, duration });
  });

  it('follows hide-progress-bar and hide-progress-time; with the bar hidden the times still follow the track', async () => {
    // The end-to-end tests' theme: its times lie in a row of their own below the bar, not in it.
    const view = readFileSync(new URL('../../../tests/e2e/fixtures/theme.html', import.meta.url), 'utf8');
    const o = await showingView({ view, settings: { 'hide-progress-bar': true, 'hide-progress-time': true } });
    await o.app.emit('listenMusic', track());
    await run(o, 100);
    expect(await shown(o.page)).toMatchObject({ barDisplay: 'none', timeDisplay: ['none', 'none'], progress: '' });

    // They show and move on their own.
    o.core.storeSet(SETTINGS, 'hide-progress-time', false);
    await run(o, 100);
    expect(await shown(o.page)).toMatchObject({ barDisplay: 'none', timeDisplay: ['', ''], position: '0:30', duration: '3:20', progress: '' });
    await run(o, 2000);
    expect(await shown(o.page)).toMatchObject({ barDisplay: 'none', position: '0:32' });
    await shoot(o.page, 'widget-bar-hidden.png');
    await o.app.emit('listenMusic', track({ position: 95 }));
    await run(o, 100);
    expect((await shown(o.page)).position).toBe('1:35');
    await shoot(o.page, 'widget-bar-hidden-later.png');

    o.core.storeSet(SETTINGS, 'hide-progress-bar', false);
    o.core.storeSet(SETTINGS, 'hide-progress-time', 'yes');
    o.core.storeSet(SETTINGS, 'hide-progress-time', true);
    await run(o, 100);
    expect(await shown(o.page)).toMatchObject({ barDisplay: '', timeDisplay: ['none', 'none'], progress: '0.476' });
  });
});

describe('the title scroll', () => {
  const titleView = (width: number) =>
    `<style>#track { width: 300px; overflow: hidden; } #song { display: inline-block; width: ${width}px; }</style>` +
    '<div id="footer" style="display: flex"><div id="track"><span id="song">t</span></div></div>';

  it.each([
    [150, false],
    [151, true],
  ])('in a 300 px track, a %s px title scrolls: %s', async (width, scrolls) => {
    const o = await showingView({ view: titleView(width) });
    await run(o, 500);
    const offset = await titleOffset(o.page);
    expect(offset !== null && offset < 0).toBe(scrolls);
    const align = await o.page.evaluate(() => [
      document.getElementById('footer')!.style.alignItems,
      document.getElementById('song')!.style.alignItems,
    ]);
    expect(align).toEqual(scrolls ? ['unset', 'start'] : ['center', 'center']);
  });

  it('moves 70 px a second and comes back in from the right once past its own width and 50 px', async () => {
    const o = await showingView({ view: titleView(200) });
    await run(o, 16);
    const start = await titleOffset(o.page);
    await run(o, 1000);
    const moved = (await titleOffset(o.page))! - start!;
    expect(moved).toBeGreaterThanOrEqual(-70 - 0.07 * 16);
    expect(moved).toBeLessThanOrEqual(-70 + 0.07 * 16);
    // Past -250 px after 250 / 0.07 ≈ 3571 ms: back at 300 + 50.
    await run(o, 2500);
    expect(await titleOffset(o.page)).toBeLessThan(-240);
    await run(o, 150);
    const wrapped = (await titleOffset(o.page))!;
    expect(wrapped).toBeGreaterThan(330);
    expect(wrapped).toBeLessThanOrEqual(350);
  });
});

describe('a still view', () => {
  /** Counts the animation frames the page asks for from now on. */
  const countFrames = (page: Page) =>
    page.evaluate(() => {
      const w = window as unknown as { asked?: number };
      if (w.asked === undefined) {
        const request = window.requestAnimationFrame.bind(window);
        window.requestAnimationFrame = (callback) => (w.asked!++, request(callback));
      }
      w.asked = 0;
    });
  const asked = (page: Page) => page.evaluate(() => (window as unknown as { asked: number }).asked);
  /**
   * Waits for the page to render once: resize notifications come with rendering, not with the
   * test's clock, and one still on its way could wake the title behind the test's back.
   */
  const rendered = (page: Page) =>
    page.evaluate(
      () =>
        new Promise<void>((resolve) => {
          const probe = new ResizeObserver(() => (probe.disconnect(), resolve()));
          probe.observe(document.body);
        }),
    );
  // Every box the driver watches keeps its size whatever the title says: a new title can only wake the loop itself.
  const view =
    '<style>#track { width: 300px; height: 40px; overflow: hidden; } #song { display: inline-block; width: 120px; height: 20px; white-space: nowrap; }</style>' +
    '<div id="footer" style="display: flex"><div id="track"><span id="song">t</span></div></div>' +
    '<div id="progress-bar"></div><span id="progress-position"></span><span id="progress-duration"></span>';

  it('asks for no frames over a paused track whose title fits, and moves again when the title outgrows its box', async () => {
    const o = await showingView({ view });
    await o.app.emit('listenMusic', track({ title: 'Short', is_playing: false }));
    await run(o, 500);
    await countFrames(o.page);
    await run(o, 2000);
    expect(await asked(o.page)).toBe(0);
    expect(await titleOffset(o.page)).toBeNull();

    // Wider than half the box by a style change alone: a resize wakes the title.
    await o.page.evaluate(() => document.getElementById('song')!.style.setProperty('min-width', '200px'));
    await expect.poll(async () => (await run(o, 100), await titleOffset(o.page) ?? 0)).toBeLessThan(0);
    await o.page.evaluate(() => document.getElementById('song')!.style.removeProperty('min-width'));
    // Fitting again, it goes back to sleep.
    await expect
      .poll(async () => {
        await countFrames(o.page);
        await run(o, 500);
        await rendered(o.page);
        return [await asked(o.page), await titleOffset(o.page)];
      })
      .toEqual([0, null]);

    // A long title from the player scrolls too, the track still paused.
    await o.app.emit('listenMusic', track({ title: 'A title far too long to fit in half of its box', is_playing: false }));
    await run(o, 1000);
    expect((await titleOffset(o.page)) ?? 0).toBeLessThan(-50);
  });
});

describe('the bars', () => {
  const full = Array.from({ length: 24 }, () => 255);

  it('become 24 new spans in a visualizer with another count, from the first spectrum frame', async () => {
    const o = await showingView({
      view: `<div id="visualizer"><p>legend</p>${'<i data-visualizer-bar></i>'.repeat(12)}</div>`,
    });
    await run(o, 100);
    expect(await o.page.evaluate(() => document.getElementById('visualizer')!.children.length)).toBe(13);
    await o.app.emit('audioSpectrum', full);
    await run(o, 16);
    const bars = await o.page.evaluate(() =>
      [...document.getElementById('visualizer')!.children].map((c) => `${c.tagName} ${c.getAttribute('data-visualizer-bar')}`),
    );
    expect(bars).toEqual(Array(24).fill('SPAN '));
  });

  it('ease towards the levels by 0.35 a frame and fall to zero once frames stop for 500 ms', async () => {
    const o = await showingView();
    const half = Array.from({ length: 24 }, (_, i) => (i % 2 === 0 ? 255 : 51));
    await o.app.emit('audioSpectrum', half);
    const seen: string[][] = [];
    for (let i = 0; i < 3; i++) {
      await run(o, 16);
      seen.push((await shown(o.page)).levels.slice(0, 2));
    }
    expect(seen).toEqual([
      ['0.35', '0.07'],
      ['0.58', '0.12'],
      ['0.73', '0.15'],
    ]);
    await run(o, 400);
    expect((await shown(o.page)).levels[0]).toBe('1');
    await run(o, 1000);
    expect((await shown(o.page)).levels).toEqual(Array(24).fill('0'));
  });

  it('follow hide-visualizer', async () => {
    const o = await showingView();
    o.core.storeSet(SETTINGS, 'hide-visualizer', true);
    await o.app.emit('audioSpectrum', full);
    await run(o, 100);
    expect(await shown(o.page)).toMatchObject({ visualizerDisplay: 'none', levels: Array(24).fill('') });
    o.core.storeSet(SETTINGS, 'hide-visualizer', false);
    await run(o, 16);
    expect((await shown(o.page)).visualizerDisplay).toBe('');
  });
});

describe('writes to the document', () => {
  it('happen only when a rounded value changes', async () => {
    const o = await showingView();
    await o.app.emit('listenMusic', track({ position: 30.1, duration: 200 }));
    await o.app.emit('audioSpectrum', Array(24).fill(255));
    await run(o, 1000);
    // Counted from here: a track that goes on playing, bars at rest.
    await o.page.evaluate(() => {
      const w = window as unknown as { writes: Record<string, number> };
      w.writes = {};
      new MutationObserver((records) => {
        for (const r of records) {
          const target = r.target instanceof Element ? r.target : r.target.parentElement!;
          const key = `${target.id || target.tagName} ${r.type}`;
          w.writes[key] = (w.writes[key] ?? 0) + 1;
        }
      }).observe(document.getElementById('container')!, { subtree: true, attributes: true, childList: true, characterData: true });
    });
    // The next polling cycle reports where the page had counted to already.
    await o.app.emit('listenMusic', track({ position: 31.1, duration: 200 }));
    await run(o, 1800);
    // 31.1 s → 32.9 s of 200: --progress 0.156 → 0.164 in four 1/500 steps, the elapsed text once (0:32).
    expect(await o.page.evaluate(() => (window as unknown as { writes: Record<string, number> }).writes)).toEqual({
      'progress-bar attributes': 4,
      'progress-position childList': 1,
    });
  });
});

describe('the view buttons', () => {
  it('send one command each with the playback target, read again at each press', async () => {
    const o = await showingView({ provider: { provider: 'Spotify' } });
    await o.page.evaluate(() => {
      const w = window as unknown as { events: unknown[]; quavelyAnalytics: (n: string, o: unknown) => void };
      w.events = [];
      w.quavelyAnalytics = (name, options) => w.events.push([name, options]);
    });
    await applyView(o, `${FULL_VIEW}<!-- another variant -->`);
    await o.page.click('#play');
    // The press reads the provider on its way to the core: changed only once it has arrived.
    await expect.poll(() => o.calls(/^play_music$/).length).toBe(1);
    o.core.storeSet(PROVIDER, 'provider', 'Apple');
    await expect.poll(() => o.calls(/^init_music$/).length).toBe(2);
    await o.page.click('#next');
    await o.page.click('#prev');
    await expect.poll(() => o.calls(/^(play|pause|next|previous)_music$/)).toEqual([
      'play_music {"provider":"Spotify"}',
      'next_music {"provider":"Apple"}',
      'previous_music {"provider":"Apple"}',
    ]);
    expect(await o.page.evaluate(() => (window as unknown as { events: unknown[] }).events)).toEqual([
      ['controls', { props: { action: 'play', provider: 'Spotify' } }],
      ['controls', { props: { action: 'next', provider: 'Apple' } }],
      ['controls', { props: { action: 'previous', provider: 'Apple' } }],
    ]);
  });
});

describe('a theme view from outside', () => {
  it('runs no script of its own and keeps its styles', async () => {
    const o = await showingView({
      view:
        '<style>#song { color: rgb(1, 2, 3); }</style>' +
        '<img id="cover" src="x" onerror="window.ran = \'onerror\'">' +
        '<script>window.ran = "script"</script>' +
        '<a id="next" href="javascript:window.ran=\'link\'">next</a>' +
        '<span id="song" style="font-size: 20px" class="title" data-x="1">t</span>',
    });
    await o.page.click('#next');
    await run(o, 100);
    const got = await o.page.evaluate(() => {
      const song = document.getElementById('song')!;
      return {
        ran: (window as unknown as { ran?: string }).ran ?? null,
        handler: document.getElementById('cover')!.getAttribute('onerror'),
        href: document.getElementById('next')!.getAttribute('href'),
        scripts: document.querySelectorAll('[data-theme-view] script').length,
        color: getComputedStyle(song).color,
        kept: [song.className, song.dataset.x],
      };
    });
    expect(got).toEqual({ ran: null, handler: null, href: null, scripts: 0, color: 'rgb(1, 2, 3)', kept: ['title', '1'] });
  });
});

describe('theme views that hold markup in CSS or try to run or navigate', () => {
  const BOX = '#container { width: 360px; height: 140px; }';
  // A "<" in CSS that does not end the style element.
  const STYLES: [string, string][] = [
    ['a tag in a CSS comment', `/* <img id="cover"> on the left */ ${BOX}`],
    ['"<3" in a CSS string', `${BOX} #container::after { content: "<3"; }`],
    ['a closing tag in a CSS string', `#container::before { content: "</p>"; } ${BOX}`],
  ];
  // Kept undefined in value: a javascript: address that yields text replaces the document with it.
  const sets = (what: string) => `void (window.ran = '${what}')`;
  const svgDocument = `<svg id="x" xmlns="http://www.w3.org/2000/svg"><image href="x" onerror="${sets('use')}"/></svg>`;
  const HOSTILE: [string, string][] = [
    ['a script', `<script>${sets('script')}</script>`],
    ['an error handler', `<img id="cover" src="x" onerror="${sets('onerror')}">`],
    ['a javascript: link', `<a id="next" href="javascript:${sets('link')}">n</a>`],
    ['a javascript: link split by a tab entity', `<a id="next" href="jav&#x09;ascript:${sets('tab')}">n</a>`],
    ['a javascript: link split by a newline entity', `<a id="next" href="java&#10;script:${sets('newline')}">n</a>`],
    ['a javascript: link spelt in entities', `<a id="next" href="&#106;&#x61;vascript:${sets('entities')}">n</a>`],
    ['an svg onload', `<svg onload="${sets('svg')}"><circle r="5"/></svg>`],
    ['an svg javascript: link', `<svg><a id="next" xlink:href="javascript:${sets('svg-link')}"><text y="20">n</text></a></svg>`],
    ['an svg use of a data document', `<svg><use href="data:image/svg+xml,${encodeURIComponent(svgDocument)}#x"/></svg>`],
    [
      'an svg animate onto a link',
      `<svg><a id="next"><animate attributeName="href" values="javascript:${sets('animate')}" fill="freeze"/><text y="20">n</text></a></svg>`,
    ],
    ['an svg animate handler', `<svg><animate onbegin="${sets('onbegin')}" attributeName="x" dur="1s"/></svg>`],
    ['an iframe srcdoc', `<iframe srcdoc="<script>parent.ran = 'srcdoc'</script>"></iframe>`],
    ['a meta refresh', '<meta http-equiv="refresh" content="0; url=/?refreshed">'],
    ['a base address', '<base href="https://evil.example/">'],
    ['an object', '<object data="/?object" type="text/html"></object>'],
    ['an embed', '<embed src="/?embed" type="text/html">'],
    ['a form action', `<form action="javascript:${sets('form')}"><button>p</button></form>`],
    ['a button formaction', `<form><button formaction="javascript:${sets('formaction')}">p</button></form>`],
    ['markup after a "</style" in CSS', `<style>/* </style><img id="cover" src=x onerror="${sets('style-end')}"> */</style>`],
    [
      'mXSS through math and a nested form',
      `<form><math><mtext></form><form><mglyph><style></math><img id="cover" src=x onerror="${sets('mglyph')}">`,
    ],
    [
      'mXSS through math, a table and a markup comment',
      '<math><mtext><table><mglyph><style><!--</style>' +
        `<img id="cover" title="--&gt;&lt;/mglyph&gt;&lt;img&Tab;src=x&Tab;onerror=${sets('comment')}&gt;">`,
    ],
    ['mXSS through noscript', `<noscript><p title="</noscript><img id=cover src=x onerror=${sets('noscript')}>"></p></noscript>`],
    ['mXSS through svg and a stray </p>', `<svg></p><style><a id="</style><img id=cover src=x onerror=${sets('svg-p')}>">`],
  ];
  // Each view is a styled box; a hostile one comes after it, so it cannot swallow the box.
  const VIEWS: [string, string][] = [
    ...STYLES.map(([name, css]): [string, string] => [name, `<style>${css}</style><div id="container"></div>`]),
    ...HOSTILE.map(([name, hostile]): [string, string] => [name, `<style>${BOX}</style><div id="container"></div>${hostile}`]),
  ];

  // One widget takes every view in turn, as applying one theme after another would.
  it('keep their styles whole, and nothing of them runs or navigates', async () => {
    const o = await showingView();
    const start = await o.page.evaluate(() => ({ url: location.href, base: document.baseURI }));
    for (const [what, view] of VIEWS) {
      await applyView(o, view);
      // A link's javascript: address would run on a click.
      await o.page.evaluate(() => {
        delete (window as unknown as { ran?: unknown }).ran;
        for (const a of document.querySelectorAll('[data-theme-view] a')) {
          a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
        }
      });
      await run(o, 100);
      const got = await o.page.evaluate(() => {
        const view = document.querySelector('[data-theme-view]')!;
        const found: string[] = [];
        for (const el of view.querySelectorAll('*')) {
          const tag = el.localName;
          if (/^(script|iframe|frame|object|embed|meta|base|link|animate|set|use)$/.test(tag)) found.push(tag);
          for (const { name, value } of el.attributes) {
            // Stricter than a URL parser, which drops tabs and newlines anywhere and blanks at the ends.
            // eslint-disable-next-line no-control-regex -- control characters are what it strips
            const scheme = value.replace(/[\u0000-\u0020]/g, '');
            if (/^on/i.test(name) || name === 'srcdoc' || /^(javascript|vbscript):/i.test(scheme)) {
              found.push(`${tag}[${name}]`);
            }
          }
        }
        const box = document.getElementById('container')?.getBoundingClientRect();
        return {
          ran: (window as unknown as { ran?: unknown }).ran ?? null,
          frames: window.frames.length,
          url: location.href,
          base: document.baseURI,
          found,
          box: box && [box.width, box.height],
        };
      });
      expect.soft(got, what).toEqual({ ran: null, frames: 0, ...start, found: [], box: [360, 140] });
    }
  });
});

async function shoot(page: Page, name: string): Promise<void> {
  const artifacts = process.env.QUAVELY_ARTIFACTS;
  if (!artifacts) return;
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, name), clip: (await page.locator('#container').boundingBox())! });
}
