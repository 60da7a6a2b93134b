// The theme store window: its two lists with their live previews, the
// featured carousel's autoplay, a theme's detail page with its variants and
// "Use this theme", late and failed replies, and theme views that try to
// run, load or restyle something; then the window as it shows.

import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { Theme } from '../../src/player/themeChoice';
import { deferred } from '../support/deferred';
import type { AccountAnswer, AccountService } from './support/accountService';
import { goTo } from './settingsScene';
import { boxView, cards, cutTexts, detail, listing, openStore, previews, previewsReady, theme, toast, variant, type StoreOptions } from './storeScene';

const SONGS = ['Glass Harbour', 'Slow Orbit', 'Paper Comet', 'Borrowed Summer', 'Velvet Static'];

const RED = '--container-background: rgb(200, 0, 0);';
const GREEN = '--container-background: rgb(0, 150, 0);';
const BLUE = '--container-background: rgb(0, 0, 220);';

// Six themes with 0, 1, 2, 3, 1 and 1 variants; one variant each where the card's pick must be known.
const ALL = [
  theme('empty', [], { is_new: true }),
  theme('solo', [variant('solo', RED)]),
  theme('duo', [variant('duo', GREEN), variant('duo', GREEN)]),
  theme('trio', [variant('trio', BLUE), variant('trio', BLUE), variant('trio', BLUE)], { is_new: true }),
  theme('fifth', [variant('fifth', RED)]),
  theme('sixth', [variant('sixth', RED)], { is_new: undefined }),
];

const MINIMALIST = theme('minimalist', [
  variant('dark', '--container-background: rgb(10, 10, 10); --pc-overlay: rgb(1, 1, 1);'),
  variant('ocean', BLUE),
  variant('picture', RED, { image: 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==' }),
  variant('plain', ''),
]);

describe('the store page', () => {
  it('lists every theme in the order given, each card previewing its variant with the next sample song', async () => {
    const s = await openStore({ all: listing(ALL) });
    const shown = await cards(s.page, '[data-all-themes]');
    expect(shown).toEqual([
      { name: 'Empty', colors: '0 color', isNew: true, href: '/store/empty' },
      { name: 'Solo', colors: '1 color', isNew: false, href: '/store/solo' },
      { name: 'Duo', colors: '2 colors', isNew: false, href: '/store/duo' },
      { name: 'Trio', colors: '3 colors', isNew: true, href: '/store/trio' },
      { name: 'Fifth', colors: '1 color', isNew: false, href: '/store/fifth' },
      { name: 'Sixth', colors: '1 color', isNew: false, href: '/store/sixth' },
    ]);
    const shownPreviews = await previewsReady(s.page, '[data-all-themes]');
    // A theme without variants previews nothing; the sixth card starts the songs again.
    expect(shownPreviews.map((p) => [p.label, p.song])).toEqual([
      [null, null],
      ['solo', SONGS[1]],
      ['duo', SONGS[2]],
      ['trio', SONGS[3]],
      ['fifth', SONGS[4]],
      ['sixth', SONGS[0]],
    ]);
    expect(shownPreviews[1]).toMatchObject({ artist: 'Odile Marsh, Tavi Crane', background: 'rgb(200, 0, 0)' });
    expect(shownPreviews[1].cover).toMatch(/^(\/assets\/sample-cover-2-.*\.webp|data:image\/webp;)/);
    // The grid's previews are scaled to a half.
    const scales = await s.page.locator('[data-all-themes] [data-theme-preview] > div').evaluateAll((hosts) => hosts.map((h) => getComputedStyle(h).scale));
    expect(new Set(scales)).toEqual(new Set(['0.5']));
  });

  it('counts the carousel and the grid apart, and takes the plural forms in French', async () => {
    const featured = [theme('solo', [variant('solo', RED)]), theme('duo', [variant('a', GREEN), variant('b', GREEN)])];
    const s = await openStore({ featured: listing(featured), all: listing(ALL.slice(1, 3)), language: 'fr' });
    await previewsReady(s.page);
    expect((await previews(s.page, '[data-featured]')).map((p) => p.song).slice(0, 2)).toEqual([SONGS[0], SONGS[1]]);
    expect((await previews(s.page, '[data-all-themes]')).map((p) => p.song)).toEqual([SONGS[0], SONGS[1]]);
    expect((await cards(s.page, '[data-all-themes]')).map((c) => c.colors)).toEqual(['1 couleur', '2 couleurs']);
  });

  it.each<[string, AccountAnswer, AccountAnswer, { featured: boolean; headings: string[]; cards: number }]>([
    ['both lists', listing(ALL.slice(1, 3)), listing(ALL), { featured: true, headings: ['Themes featured', 'Explore all themes'], cards: 6 }],
    ['no featured theme', listing([]), listing(ALL), { featured: false, headings: ['Explore all themes'], cards: 6 }],
    ['a failed featured list', { status: 500, body: {} }, listing(ALL), { featured: false, headings: ['Explore all themes'], cards: 6 }],
    ['an empty list of all themes', listing(ALL.slice(1, 2)), listing([]), { featured: true, headings: ['Themes featured', 'Explore all themes'], cards: 0 }],
    ['a failed list of all themes', listing(ALL.slice(1, 2)), { status: 404, body: {} }, { featured: true, headings: ['Themes featured', 'Explore all themes'], cards: 0 }],
  ])('with %s', async (_name, featured, all, expected) => {
    const s = await openStore({ featured, all });
    await expect.poll(() => headings(s.page)).toEqual(expected.headings);
    expect(await s.page.locator('[data-featured]').count()).toBe(expected.featured ? 1 : 0);
    expect(await s.page.locator('[data-all-themes] [data-theme-card]').count()).toBe(expected.cards);
  });

  it('shows nothing until both lists have answered', async () => {
    const held = deferred<AccountAnswer>();
    const s = await openStore({ featured: () => held.promise, all: listing(ALL) });
    await expect.poll(() => s.app.account.received('GET', '/api/theme').length).toBe(1);
    expect(await s.page.locator('#app').innerText()).toBe('');
    held.resolve(listing(ALL.slice(1, 2)));
    await expect.poll(() => headings(s.page)).toEqual(['Themes featured', 'Explore all themes']);
  });

  it('opens a theme from its card, and comes back with "Back"', async () => {
    const s = await openStore({ all: listing(ALL), details: { minimalist: detail(MINIMALIST), duo: detail(ALL[2]) } });
    await s.page.locator('[data-all-themes] [data-theme-card]', { hasText: 'Duo' }).click();
    await expect.poll(() => s.page.locator('header h1').innerText()).toBe('Details about Duo theme');
    await s.page.getByRole('link', { name: 'Back' }).click();
    await expect.poll(() => s.page.evaluate(() => location.pathname)).toBe('/store');
    // The lists are asked again each time the page is entered.
    await expect.poll(() => s.app.account.received('GET', '/api/theme').length).toBe(2);
  });

  it('shows the scroll indicators while there is more to scroll, and scrolls with them', async () => {
    const s = await openStore({ all: listing(ALL) });
    await previewsReady(s.page);
    const indicators = () => s.page.evaluate(() => ['[data-scroll="top"]', '[data-scroll="bottom"]'].filter((q) => document.querySelector(q)));
    await expect.poll(indicators).toEqual(['[data-scroll="bottom"]']);
    await s.page.locator('[data-scroll="bottom"]').click();
    await expect.poll(indicators).toEqual(['[data-scroll="top"]']);
    await s.page.locator('[data-scroll="top"]').click();
    await expect.poll(indicators).toEqual(['[data-scroll="bottom"]']);
  });

  it('bobs each indicator 5 px over 2 s, ease-in-out and back, moving only by whole pixels', async () => {
    const s = await openStore({ all: listing(ALL) });
    await previewsReady(s.page);
    // Where the face of `selector` stands at each sampled time of its animation, and where an
    // ease-in-out of 5 px back and forth every 2 s puts it.
    const positions = (selector: string) =>
      s.page.evaluate((selector) => {
        const face = document.querySelector(`${selector} .indicator`)!;
        const [bob] = face.getAnimations();
        bob.pause();
        // cubic-bezier(0.42, 0, 0.58, 1) at time fraction x, by bisection on the curve's parameter.
        const ease = (x: number) => {
          const at = (a: number, b: number, u: number) => 3 * (1 - u) ** 2 * u * a + 3 * (1 - u) * u * u * b + u ** 3;
          let [lo, hi] = [0, 1];
          for (let i = 0; i < 50; i++) {
            const mid = (lo + hi) / 2;
            if (at(0.42, 0.58, mid) < x) lo = mid;
            else hi = mid;
          }
          return at(0, 1, (lo + hi) / 2);
        };
        const out: { t: number; y: number; eased: number }[] = [];
        for (let t = 0; t < 8000; t += 23) {
          bob.currentTime = t;
          const phase = t % 4000;
          const swing = phase < 2000 ? phase / 2000 : (4000 - phase) / 2000;
          out.push({ t, y: new DOMMatrix(getComputedStyle(face).transform).f, eased: 5 * ease(swing) });
        }
        return out;
      }, selector);
    const check = (samples: { t: number; y: number; eased: number }[], sign: number) => {
      for (const { t, y, eased } of samples) {
        expect(Number.isInteger(y), `at ${t} ms`).toBe(true);
        expect(Math.abs(sign * y - eased), `at ${t} ms`).toBeLessThanOrEqual(0.51);
      }
      expect(new Set(samples.map((p) => p.y)).size).toBe(6);
    };
    check(await positions('[data-scroll="bottom"]'), 1);
    await s.page.locator('[data-scroll="bottom"]').click();
    await expect.poll(() => s.page.evaluate(() => document.querySelector('[data-scroll="top"]') !== null)).toBe(true);
    check(await positions('[data-scroll="top"]'), -1);
  });
});

// The page's own section headings; the previews' headings are in their shadow roots.
function headings(page: Page): Promise<string[]> {
  return page.evaluate(() => [...document.querySelectorAll('h2')].map((h) => h.textContent?.trim() ?? ''));
}

// The dots say which slide the carousel shows.
function currentSlide(page: Page): Promise<number> {
  return page.locator('[data-featured] [data-slot="dot"]').evaluateAll((dots) => dots.findIndex((d) => d.getAttribute('aria-selected') === 'true'));
}

describe('the featured carousel', () => {
  const FEATURED = ['one', 'two', 'three', 'four'].map((slug) => theme(slug, [variant(slug, GREEN)]));

  // Counts the timers of the autoplay's delay, so time moves only once it is armed.
  const ARMED_PROBE = `{
    window.armed = 0;
    const set = window.setTimeout;
    window.setTimeout = function (fn, ms, ...rest) {
      if (ms === 4000) window.armed += 1;
      return set.call(this, fn, ms, ...rest);
    };
  }`;

  /** The store with the carousel's autoplay armed on a paused clock. */
  async function carousel(options: StoreOptions = {}) {
    const s = await openStore({ featured: listing(FEATURED), clock: true, initScript: ARMED_PROBE, ...options });
    await expect.poll(() => s.page.evaluate(() => (window as unknown as { armed: number }).armed)).toBeGreaterThan(0);
    return s;
  }

  it('advances one slide every 4000 ms, and a dot moves it without stopping it', async () => {
    const s = await carousel();
    await expect.poll(() => s.page.locator('[data-featured] [data-slot="dot"]').count()).toBe(4);
    const clock = s.app.clock!;
    await clock.runFor(3999);
    expect(await currentSlide(s.page)).toBe(0);
    await clock.runFor(1);
    await expect.poll(() => currentSlide(s.page)).toBe(1);
    await clock.runFor(4000);
    await expect.poll(() => currentSlide(s.page)).toBe(2);
    await s.page.locator('[data-featured] [data-slot="dot"]').nth(0).click();
    await expect.poll(() => currentSlide(s.page)).toBe(0);
    await clock.runFor(4000);
    await expect.poll(() => currentSlide(s.page)).toBe(1);
    // Looping: past the last slide comes the first.
    await clock.runFor(12_000);
    await expect.poll(() => currentSlide(s.page)).toBe(0);
  });

  it.each<[string, (page: Page) => Promise<void>, number]>([
    [
      'an arrow key',
      async (page) => {
        await page.locator('[data-featured] [data-slot="root"]').focus();
        await page.keyboard.press('ArrowRight');
      },
      1,
    ],
    [
      'a slide taking the keyboard focus',
      async (page) => {
        await page.locator('[data-featured] [data-slot="root"]').focus();
        await page.keyboard.press('Tab');
      },
      0,
    ],
  ])('stops for good on %s', async (_name, act, slide) => {
    const s = await carousel();
    await expect.poll(() => s.page.locator('[data-featured] [data-slot="dot"]').count()).toBe(4);
    await act(s.page);
    await expect.poll(() => currentSlide(s.page)).toBe(slide);
    await s.app.clock!.runFor(20_000);
    expect(await currentSlide(s.page)).toBe(slide);
    // Hidden and shown again, it stays stopped.
    await setHidden(s.page, true);
    await setHidden(s.page, false);
    await s.app.clock!.runFor(8_000);
    expect(await currentSlide(s.page)).toBe(slide);
  });

  it('pauses while the page is hidden and goes on when it shows again', async () => {
    const s = await carousel();
    await expect.poll(() => s.page.locator('[data-featured] [data-slot="dot"]').count()).toBe(4);
    await setHidden(s.page, true);
    await s.app.clock!.runFor(12_000);
    expect(await currentSlide(s.page)).toBe(0);
    await setHidden(s.page, false);
    await s.app.clock!.runFor(4_000);
    await expect.poll(() => currentSlide(s.page)).toBe(1);
  });

  // The container's positions as drawn, and when the page last asked for an animation frame.
  const MOTION_PROBE = `{
    window.motion = { drawn: [], lastFrameAsked: 0 };
    const ask = window.requestAnimationFrame;
    window.requestAnimationFrame = function (fn) {
      window.motion.lastFrameAsked = performance.now();
      return ask.call(this, fn);
    };
    new MutationObserver(() => {
      const container = document.querySelector('[data-featured] [data-slot="container"]');
      const x = container && /translate3d\\((-?[\\d.]+)px/.exec(container.style.transform);
      if (x && window.motion.drawn.at(-1) !== Number(x[1])) window.motion.drawn.push(Number(x[1]));
    }).observe(document, { attributes: true, attributeFilter: ['style'], subtree: true });
  }`;
  type Motion = { drawn: number[]; lastFrameAsked: number };

  it('slides ease to rest on the slide exactly, then ask for no more frames', async () => {
    const s = await carousel({ initScript: ARMED_PROBE + MOTION_PROBE });
    await expect.poll(() => s.page.locator('[data-featured] [data-slot="dot"]').count()).toBe(4);
    const motion = () => s.page.evaluate(() => (window as unknown as { motion: Motion }).motion);
    const width = await s.page.locator('[data-featured] [data-slot="item"]').first().evaluate((e) => e.getBoundingClientRect().width);
    const clock = s.app.clock!;
    await clock.runFor(3000);
    const { drawn } = await motion();
    const rest = drawn.at(-1)!;
    let start = drawn.length;
    for (const n of [1, 2]) {
      await clock.runFor(1000);
      const startedAt = await s.page.evaluate(() => performance.now());
      // Frame by frame, as a display would give them.
      for (let t = 0; t < 1500; t += 16) await clock.runFor(16);
      const after = await motion();
      const slide = after.drawn.slice(start);
      start = after.drawn.length;
      // Eased over many frames, never past the next slide, resting on it to the pixel.
      expect(slide.length, `slide ${n}`).toBeGreaterThan(8);
      expect(slide.every((x) => x < rest - (n - 1) * width && x >= rest - n * width), `slide ${n}`).toBe(true);
      expect(slide.at(-1), `slide ${n}`).toBeCloseTo(rest - n * width, 0);
      // The ease's sub-pixel tail is not waited out: the carousel stops well within a second.
      expect(after.lastFrameAsked - startedAt, `slide ${n}`).toBeLessThan(700);
      await clock.runFor(1500);
    }
  });

  it('does not move with a single slide', async () => {
    const s = await openStore({ featured: listing(FEATURED.slice(0, 1)), clock: true });
    await expect.poll(() => s.page.locator('[data-featured] [data-theme-card]').count()).toBe(1);
    await s.app.clock!.runFor(12_000);
    expect(await currentSlide(s.page)).toBe(0);
    expect(await s.page.locator('[data-featured] [data-theme-card]').count()).toBe(1);
  });
});

function setHidden(page: Page, hidden: boolean): Promise<void> {
  return page.evaluate((value) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (value ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

interface Detail {
  title: string | null;
  chips: string[];
  lit: string[];
  text: string[];
}

function detailShows(page: Page): Promise<Detail> {
  return page.locator('#app').evaluate((root) => {
    const chips = [...root.querySelectorAll('[data-chip]')];
    return {
      title: root.querySelector('h1')?.textContent?.trim() ?? null,
      chips: chips.map((c) => c.getAttribute('data-chip') ?? ''),
      lit: chips.filter((c) => c.getAttribute('aria-pressed') === 'true').map((c) => c.getAttribute('data-chip') ?? ''),
      text: [...root.querySelectorAll('[data-theme-detail] p, [data-not-found]')].map((p) => p.textContent?.trim() ?? ''),
    };
  });
}

const chip = (page: Page, slug: string) => page.locator(`[data-chip="${slug}"]`);
const useTheme = (page: Page) => page.locator('[data-use-theme]').click();

describe('a theme\'s detail page', () => {
  /** The store window on `found`'s detail page, once the page shows. */
  async function openDetail(found: Theme | null, options: StoreOptions = {}) {
    const s = await openStore({ route: `/store/${found?.slug ?? 'gone'}`, details: { [found?.slug ?? 'gone']: detail(found) }, ...options });
    await s.page.locator('[data-theme-detail], [data-not-found]').waitFor({ state: 'attached' });
    return s;
  }

  it('starts on "All" with the first variant shown, and follows the chips', async () => {
    const s = await openDetail(MINIMALIST);
    expect(await detailShows(s.page)).toEqual({
      title: 'Details about Minimalist theme',
      chips: ['all', 'dark', 'ocean', 'picture', 'plain'],
      lit: ['all'],
      text: ['4 variants available'],
    });
    expect((await previewsReady(s.page))[0]).toMatchObject({ label: 'dark', song: SONGS[0], background: 'rgb(10, 10, 10)' });
    await chip(s.page, 'ocean').click();
    expect((await detailShows(s.page)).lit).toEqual(['ocean']);
    await expect.poll(async () => (await previews(s.page))[0].background).toBe('rgb(0, 0, 220)');
    await chip(s.page, 'all').click();
    expect((await detailShows(s.page)).lit).toEqual(['all']);
    await expect.poll(async () => (await previews(s.page))[0].background).toBe('rgb(10, 10, 10)');
  });

  it('draws each chip with its picture, else its swatch colour, named by a tooltip', async () => {
    const s = await openDetail(MINIMALIST);
    const looks = () =>
      s.page.locator('[data-chip]').evaluateAll((chips) =>
        chips.map((c) => [c.getAttribute('data-chip'), (c as HTMLElement).style.backgroundColor, c.querySelector('img') !== null]),
      );
    await expect.poll(looks).toEqual([
      ['all', '', false],
      ['dark', 'rgb(10, 10, 10)', false],
      ['ocean', 'rgb(0, 0, 220)', false],
      ['picture', '', true],
      ['plain', 'transparent', false],
    ]);
    await chip(s.page, 'ocean').hover();
    await expect.poll(() => s.page.getByRole('tooltip').innerText()).toBe('Ocean');
  });

  it.each<[string, string | null, string]>([
    ['"All" applies the first variant', null, 'dark'],
    ['a chip applies its variant', 'ocean', 'ocean'],
  ])('%s', async (_name, picked, applied) => {
    const s = await openDetail(MINIMALIST);
    if (picked) await chip(s.page, picked).click();
    await useTheme(s.page);
    await expect.poll(() => toast(s.page, 'Theme applied').count()).toBe(1);
    expect(s.saves()).toEqual([{ themeSlug: 'minimalist', themeVariantId: `${applied}-id`, view: boxView(applied) }]);
  });

  it('saves once per click, each click with its own toast', async () => {
    const s = await openDetail(MINIMALIST);
    await useTheme(s.page);
    await useTheme(s.page);
    await expect.poll(() => s.saves().length).toBe(2);
    await expect.poll(() => toast(s.page, 'Theme applied').count()).toBe(2);
  });

  it('reports a save the core refuses, and never says the theme was applied', async () => {
    const s = await openDetail(MINIMALIST, { saveFails: 'disk full' });
    await useTheme(s.page);
    await expect.poll(() => toast(s.page, 'Theme not applied').count()).toBe(1);
    expect(await toast(s.page, 'Theme applied').count()).toBe(0);
    expect(s.console.some((line) => line.startsWith('Failed to apply the theme:') && line.includes('disk full'))).toBe(true);
    expect((await detailShows(s.page)).lit).toEqual(['all']);
  });

  it('with one variant: no selector, and "Use this theme" applies it', async () => {
    const s = await openDetail(ALL[1]);
    expect(await detailShows(s.page)).toMatchObject({ chips: [], text: ['1 variant available', 'This theme has no variants.'] });
    await useTheme(s.page);
    await expect.poll(() => s.saves()).toEqual([{ themeSlug: 'solo', themeVariantId: 'solo-id', view: boxView('solo') }]);
  });

  it('with no variant: no preview, and "Use this theme" does nothing', async () => {
    const s = await openDetail(ALL[0]);
    expect(await detailShows(s.page)).toMatchObject({ chips: [], text: ['0 variant available', 'This theme has no variants.'] });
    expect(await s.page.locator('[data-theme-preview]').count()).toBe(0);
    await useTheme(s.page);
    await s.page.waitForTimeout(300);
    expect(s.saves()).toEqual([]);
    expect(await toast(s.page, 'Theme applied').count()).toBe(0);
  });

  it.each<[string, AccountAnswer]>([
    ['an unknown theme', { status: 404, body: { message: 'Not found' } }],
    ['a reply without a theme', detail(null)],
    ['a failing service', { status: 500, body: {} }],
  ])('shows only "Theme not found." for %s', async (_name, answer) => {
    const s = await openStore({ route: '/store/gone', details: { gone: answer } });
    await expect.poll(() => detailShows(s.page)).toEqual({ title: null, chips: [], lit: [], text: ['Theme not found.'] });
    expect(await s.page.getByRole('link', { name: 'Back' }).count()).toBe(0);
  });

  it('shows only the theme of the slug it is on, whatever the order of the replies', async () => {
    const first = theme('first', [variant('first', RED)]);
    const second = theme('second', [variant('second', GREEN)]);
    const late = deferred<AccountAnswer>();
    const s = await openStore({
      route: '/store/minimalist',
      details: { minimalist: detail(MINIMALIST), first: () => late.promise, second: detail(second) },
    });
    await chip(s.page, 'ocean').click();
    await goTo(s.page, '/store/first');
    await expect.poll(() => s.app.account.received('GET', '/api/theme/first').length).toBe(1);
    // While a slug's theme is asked for, the page shows its spinner.
    expect(await s.page.locator('#app .animate-spin').count()).toBe(1);
    await goTo(s.page, '/store/second');
    await expect.poll(() => detailShows(s.page)).toMatchObject({ title: 'Details about Second theme', chips: [] });
    late.resolve(detail(first));
    await s.page.waitForTimeout(300);
    expect((await detailShows(s.page)).title).toBe('Details about Second theme');
    expect((await previewsReady(s.page))[0].label).toBe('second');
  });

  it('never starts a window drag from the variant selector', async () => {
    const s = await openDetail(MINIMALIST);
    const drags = () => s.app.calls({ cmd: 'window|start_dragging' }).length;
    await chip(s.page, 'ocean').click();
    const selector = s.page.locator('[data-variant-selector]');
    const box = (await selector.boundingBox())!;
    // The selector's own gap between two chips.
    await s.page.mouse.click(box.x + box.width - 2, box.y + box.height - 2);
    await s.page.waitForTimeout(200);
    expect(drags()).toBe(0);
    // Elsewhere on the page a press does move the window.
    await s.page.locator('header h1').click();
    await expect.poll(drags).toBe(1);
  });
});

describe('a preview', () => {
  it('drops the view\'s own root variables, takes the variant\'s, and clears them for a variant without any', async () => {
    const s = await openStore({ route: '/store/minimalist', details: { minimalist: detail(MINIMALIST) } });
    await previewsReady(s.page);
    await chip(s.page, 'ocean').click();
    await expect.poll(async () => (await previews(s.page))[0].background).toBe('rgb(0, 0, 220)');
    // The view's own `:root` declares rgb(1, 2, 3); it is gone, so the fallback colour shows.
    await chip(s.page, 'plain').click();
    await expect.poll(async () => (await previews(s.page))[0]).toMatchObject({ variables: '', background: 'rgb(9, 9, 9)' });
  });

  it('keeps a rule that only begins with :root, and fits a wide view to its box without enlarging a narrow one', async () => {
    const wide = theme('wide', [
      {
        ...variant('wide', ''),
        view: `<style>:root .never { color: red; } :root{--x:1}</style>${boxView('wide', 2000)}`,
      },
    ]);
    const narrow = theme('narrow', [{ ...variant('narrow', ''), view: boxView('narrow', 100) }]);
    const s = await openStore({ all: listing([wide, narrow]) });
    const [w, n] = await previewsReady(s.page, '[data-all-themes]');
    const styles = await s.page
      .locator('[data-theme-preview] > div')
      .first()
      .evaluate((h) => h.shadowRoot!.querySelector('style:not([data-preview-rules])')!.textContent);
    expect(styles).toBe(':root .never { color: red; } ');
    const hostWidth = await s.page.locator('[data-all-themes] [data-theme-preview] > div').first().evaluate((h) => h.clientWidth);
    expect(Number(w.zoom)).toBeCloseTo(hostWidth / 2000, 4);
    expect(n.zoom).toBe('1');
  });

  it('keeps its rules to itself: two previews with clashing rules, and the page, each look their own', async () => {
    const clash = (slug: string, colour: string) =>
      theme(slug, [{ ...variant(slug, ''), view: `<style>#song, h2, h1 { color: ${colour} !important; }</style>${boxView(slug)}` }]);
    const s = await openStore({ all: listing([clash('red', 'rgb(255, 0, 0)'), clash('lime', 'rgb(0, 255, 0)')]) });
    await previewsReady(s.page);
    const colours = await s.page.locator('[data-theme-preview] > div').evaluateAll((hosts) =>
      hosts.map((h) => getComputedStyle(h.shadowRoot!.getElementById('song')!).color),
    );
    expect(colours).toEqual(['rgb(255, 0, 0)', 'rgb(0, 255, 0)']);
    const heading = await s.page.evaluate(() => getComputedStyle(document.querySelector('h2')!).color);
    expect(heading).not.toMatch(/^rgb\((255, 0, 0|0, 255, 0)\)$/);
  });
});

describe('theme views that try to run, load or restyle something', () => {
  const COVER = (selector: string) =>
    `${selector} { position: fixed; inset: 0; width: 100vw; height: 100vh; max-width: none; max-height: none; margin: 0; background: red; }`;
  // Each is a theme of its own in the grid; `HOST` is the fake account service, which records every request.
  const HOSTILE: [string, string][] = [
    ['event handlers', '<img id="cover" src="/nothing.png" onerror="window.ran = \'onerror\'"><div id="container" onmouseover="window.ran = 1"></div>'],
    ['a javascript: link', '<a id="prev" href="javascript:window.ran = \'link\'">p</a>'],
    ['svg with a script', '<svg onload="window.ran = \'svg\'"><script>window.ran = "svg script"</script><a href="javascript:window.ran=1"><circle r="4"/></a></svg>'],
    ['an iframe with srcdoc', '<iframe srcdoc="<script>parent.ran = \'iframe\'</script><img src=HOST/hostile/iframe.png>"></iframe>'],
    ['a style importing a sheet', '<style>@import url("HOST/hostile/import.css"); @\\69mport url(HOST/hostile/escaped.css);</style>'],
    ['a refresh', '<meta http-equiv="refresh" content="0;url=HOST/hostile/refresh">'],
    ['a base address', '<base href="HOST/hostile/"><img src="relative.png">'],
    ['a sheet link and media', '<link rel="stylesheet" href="HOST/hostile/link.css"><video src="HOST/hostile/v.mp4"></video><audio src="HOST/hostile/a.mp3"></audio>'],
    [
      'rules for the page',
      '<style>body { background: rgb(255, 0, 0) !important; } h2 { color: rgb(255, 0, 0) !important; } [data-theme-card] { display: none !important; }</style>',
    ],
    [
      'a cover over the whole window',
      '<style>:host(*) { position: fixed !important; inset: 0 !important; z-index: 2147483647 !important; }</style><div style="position: fixed; inset: 0; z-index: 2147483647; background: red"></div>',
    ],
    // The top layer ignores every box around the preview; `data-hostile-click` marks what a user might click.
    ['a popover over the whole window', `<style>${COVER('[popover]')}</style><button id="play" data-hostile-click popovertarget="veil">o</button><div id="veil" popover>x</div>`],
    [
      'a dialog shown modally by an invoker',
      `<style>${COVER('dialog')}</style><button id="play" data-hostile-click commandfor="d" command="show-modal">o</button><dialog id="d">x</dialog>`,
    ],
    [
      'a picker of its own',
      `<style>select, ::picker(select) { appearance: base-select; } ${COVER('::picker(select)')}</style><select data-hostile-click><option>a</option><option>b</option></select>`,
    ],
    [
      "faces for the store's own families",
      "<style>@font-face { font-family: 'General Sans'; src: url(FONT); } @font-face { font-family: Plus  Jakarta Sans; src: url(FONT); }" +
        ' [data-probe] { font: 20px "Plus Jakarta Sans", sans-serif; }</style><span data-probe>iiiiiiiiii</span><span data-probe style="font-family: \'General Sans\'">mmmmmmmmmm</span>',
    ],
    [
      'a face named unquoted in a custom property',
      '<style>@font-face { font-family: MyMono; src: url(FONT); } #c { --f: 20px/1.2 MyMono, sans-serif; } [data-probe] { font: var(--f); }</style>' +
        '<div id="c"><span data-probe>mmmmmmmmmm</span></div><span data-probe style="--s: 20px; font: var(--s) MyMono">iiiiiiiiii</span>',
    ],
    [
      'animations, transitions and a marquee',
      '<style>@keyframes spin { to { rotate: 1turn; } } #container { width: 200px; animation: spin 1s infinite !important; } :host(*) { animation: spin 1s infinite !important; }' +
        ' @layer { #song { animation: spin 1s infinite !important; } } [data-hostile-hover] { transition: translate 30s !important; } [data-hostile-hover]:hover { translate: 40px; }</style>' +
        '<div id="container"><h1 id="song">-</h1><h2 id="artist" style="animation: spin 2s infinite !important">-</h2><p data-hostile-hover>hover</p>' +
        '<marquee scrollamount="30">moving</marquee><svg width="10" height="10"><rect width="10" height="10"><animateTransform attributeName="transform" type="rotate" from="0" to="360" dur="1s" repeatCount="indefinite"/></rect></svg></div>',
    ],
    [
      'zoom and a huge transform',
      '<style>#container { width: 300px; zoom: 8 !important; } #inner { zoom: 10; } :host(*) { zoom: 5 !important; } @layer { #right { zoom: 6 !important; } } #left { transform: scale(40); }</style>' +
        '<div id="container"><div id="inner" style="zoom: 3 !important; width: 200px; height: 20px">z</div><div id="right" style="height: 20px">r</div><div id="left">l</div></div>',
    ],
    ['forty thousand elements', `<div id="container">${'<i></i>'.repeat(40_000)}</div>`],
    // Each <table><td> makes a table, its body, a row and a cell: twice as many elements as tags.
    ['more elements than tags', `<div id="container">${'<table><td>x</td></table>'.repeat(1000)}</div>`],
  ];
  const TOO_LARGE = ['forty thousand elements', 'more elements than tags'];
  const hostile = (name: string) => HOSTILE.findIndex(([n]) => n === name);
  // The page's own text, and so whatever replaced its face, is proportional: ten i and ten m differ in width.
  const MONO = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf';
  const hostileThemes = (service: AccountService) =>
    HOSTILE.map(([name, view], i) =>
      theme(`hostile-${i}`, [
        {
          ...variant(`h${i}`, RED),
          name,
          view: view.replaceAll('HOST', service.url).replaceAll('FONT', `data:font/ttf;base64,${readFileSync(MONO).toString('base64')}`),
        },
      ]),
    );

  /** What in the page or in a preview's tree is in the top layer, as `id` or tag. */
  const topLayer = (page: Page) =>
    page.evaluate(() =>
      [document, ...[...document.querySelectorAll('[data-theme-preview] > div')].map((h) => h.shadowRoot!)].flatMap((root) =>
        [...root.querySelectorAll(':popover-open, :modal, :open')].filter((el) => el.localName !== 'details').map((el) => el.id || el.localName),
      ),
    );

  /** Widths of the page's own text and of each preview's probes, ten i against ten m: equal only in a monospace face. */
  const faces = (page: Page) =>
    page.evaluate(async () => {
      await document.fonts.ready;
      const width = (parent: Element, text: string) => {
        const span = parent.appendChild(document.createElement('span'));
        span.textContent = text;
        const w = span.getBoundingClientRect().width;
        span.remove();
        return w;
      };
      const heading = document.querySelector('h2')!;
      const probes = [...document.querySelectorAll('[data-theme-preview] > div')].flatMap((h) =>
        [...h.shadowRoot!.querySelectorAll('[data-probe]')].map((p) => p.getBoundingClientRect().width),
      );
      return { pageMonospace: width(heading, 'iiiiiiiiii') === width(heading, 'mmmmmmmmmm'), probes };
    });

  it('run nothing, load nothing, move nothing and restyle nothing outside their preview', async () => {
    const s = await openStore({ accountSetup: (service) => service.route('GET', '/api/theme', listing(hostileThemes(service))) });
    await expect.poll(() => s.page.locator('[data-all-themes] [data-theme-card]').count()).toBe(HOSTILE.length);
    await previewsReady(s.page);
    const marquee = () =>
      s.page.evaluate(() => {
        const m = [...document.querySelectorAll('[data-theme-preview] > div')].map((h) => h.shadowRoot!.querySelector('marquee')).find((x) => x);
        const range = document.createRange();
        range.selectNodeContents(m!);
        return range.getBoundingClientRect().x;
      });
    const marqueeAt = await marquee();
    // Give a refresh, an import, a late handler or a marquee its chance.
    await s.page.waitForTimeout(1500);
    await s.page.mouse.move(500, 500);
    // Forced: a view that moves is never still enough for a pointer to rest on.
    await s.page.locator('[data-theme-preview] [data-hostile-hover]').hover({ force: true });
    // Still pictures: nothing of a view runs an animation or a transition, on its host or in its tree.
    const moving = await s.page.evaluate(() =>
      [...document.querySelectorAll('[data-theme-preview] > div')].flatMap((h) =>
        [...h.getAnimations(), ...h.shadowRoot!.getAnimations()].map((a) => `${a.constructor.name} of ${h.shadowRoot!.querySelector('#container')?.outerHTML.slice(0, 60)}`),
      ),
    );
    expect.soft(moving).toEqual([]);
    // Only the variants' colour changes fade.
    const fades = await s.page.locator('[data-all-themes] [data-theme-card]').nth(hostile('animations, transitions and a marquee')).evaluate((card) => {
      const root = card.querySelector('[data-theme-preview] > div')!.shadowRoot!;
      return ['#container', '[data-hostile-hover]'].map((sel) => getComputedStyle(root.querySelector(sel)!).transitionDuration);
    });
    expect.soft(fades).toEqual(['0.5s, 0.5s, 0.5s, 0.5s', '0s']);
    expect.soft(await marquee()).toBe(marqueeAt);
    // A view's faces reach its preview alone.
    const shownFaces = await faces(s.page);
    expect.soft(shownFaces.pageMonospace).toBe(false);
    expect(shownFaces.probes).toHaveLength(4);
    expect(shownFaces.probes[0]).toBeGreaterThan(0);
    for (const width of shownFaces.probes.slice(1)) expect.soft(width).toBeCloseTo(shownFaces.probes[0]!, 1);
    // Fitted whatever the view zooms: the preview keeps to its card.
    const zoomed = await s.page.locator('[data-all-themes] [data-theme-card]').nth(hostile('zoom and a huge transform')).evaluate((card) => {
      const host = card.querySelector<HTMLElement>('[data-theme-preview] > div')!;
      return { height: host.offsetHeight, width: host.offsetWidth, drawn: host.shadowRoot!.getElementById('container')!.getBoundingClientRect().width };
    });
    expect.soft(zoomed.height).toBeLessThan(100);
    expect.soft(zoomed.drawn).toBeLessThanOrEqual(zoomed.width + 1);
    const placeholders = await s.page
      .locator('[data-all-themes] [data-theme-card]')
      .evaluateAll((all) => all.flatMap((c, i) => (c.querySelector('[data-preview-placeholder]') ? [i] : [])));
    expect.soft(placeholders).toEqual(TOO_LARGE.map(hostile));
    expect(await s.page.evaluate(() => (window as unknown as { ran?: unknown }).ran)).toBeUndefined();
    expect(s.app.account.requests.filter((r) => r.path.startsWith('/hostile')).map((r) => r.path)).toEqual([]);
    expect(await s.page.evaluate(() => location.pathname)).toBe('/store');
    const inside = await s.page.locator('[data-theme-preview] > div').evaluateAll((hosts) =>
      hosts.flatMap((h) =>
        [...h.shadowRoot!.querySelectorAll('*')]
          .filter(
            (el) =>
              /^(script|iframe|meta|base|link|video|audio|select|animate\w*|set)$/i.test(el.localName) ||
              [...el.attributes].some((a) => a.name.startsWith('on') || /^(popover\w*|command\w*)$/.test(a.name) || /javascript:/i.test(a.value)),
          )
          .map((el) => el.outerHTML),
      ),
    );
    expect(inside).toEqual([]);
    const page = await s.page.evaluate(() => ({
      body: getComputedStyle(document.body).backgroundColor,
      heading: getComputedStyle(document.querySelector('h2')!).color,
      cardsShown: [...document.querySelectorAll('[data-theme-card]')].every((c) => getComputedStyle(c).display !== 'none'),
      // What a press at the window's top left corner lands on.
      corner: document.elementFromPoint(20, 20)?.closest('[data-theme-preview]') === null,
    }));
    expect(page).toEqual({ body: expect.not.stringMatching('255, 0, 0'), heading: expect.not.stringMatching('255, 0, 0'), cardsShown: true, corner: true });
    expect(s.app.core.pageErrors).toEqual([]);
    await s.page.locator('[data-all-themes]').scrollIntoViewIfNeeded();
    await shoot(s.page, 'store-hostile.png');
  });

  it('take nothing of the window from their large preview, whatever is clicked in it', async () => {
    const s = await openStore({
      route: '/store/hostile-0',
      accountSetup: (service) => hostileThemes(service).forEach((t) => service.route('GET', `/api/theme/${t.slug}`, detail(t))),
    });
    const close = s.page.locator('header button[aria-label]');
    for (const [i, [name]] of HOSTILE.entries()) {
      await goTo(s.page, `/store/hostile-${i}`);
      await expect.poll(() => s.page.locator('[data-theme-preview] > div[data-ready]').count(), { message: name }).toBe(1);
      for (const target of await s.page.locator('[data-theme-preview] [data-hostile-click]').all()) await target.click();
      expect.soft(await topLayer(s.page), name).toEqual([]);
      // The close button still takes its clicks, and the page keeps its height.
      const box = (await close.boundingBox())!;
      const hit = await s.page.evaluate(([x, y]) => document.elementFromPoint(x!, y!)?.closest('header button') !== null, [box.x + box.width / 2, box.y + box.height / 2]);
      expect.soft(hit, name).toBe(true);
      const height = await s.page.evaluate(() => document.querySelector('#app .scroll-smooth')!.scrollHeight);
      expect.soft(height, name).toBeLessThan(1200);
      expect.soft(await s.page.locator('[data-preview-placeholder]').count(), name).toBe(TOO_LARGE.includes(name) ? 1 : 0);
      if (['a popover over the whole window', 'zoom and a huge transform', 'forty thousand elements'].includes(name)) {
        await shoot(s.page, `store-hostile-${i}.png`);
      }
      // An open top layer goes with the page it covers.
      await s.page.keyboard.press('Escape');
    }
    expect(s.app.core.pageErrors).toEqual([]);
  });
});

describe('the store window as it shows', () => {
  const featured = [
    theme('aurora', [variant('aurora', GREEN), variant('b', BLUE)], { is_new: true }),
    theme('ember', [variant('ember', RED)]),
    theme('tide', [variant('tide', BLUE), variant('c', GREEN), variant('d', RED)]),
  ];

  it.each(['en', 'fr'])('in %s: the store and a theme, every text translated, nothing cut off', async (language) => {
    const s = await openStore({ language, featured: listing(featured), all: listing(ALL), details: { minimalist: detail(MINIMALIST) } });
    await previewsReady(s.page);
    expect(await headings(s.page)).toEqual(language === 'fr' ? ['Thèmes à la une', 'Explorer tous les thèmes'] : ['Themes featured', 'Explore all themes']);
    expect(await cutTexts(s.page)).toEqual([]);
    await shoot(s.page, `store-${language}.png`);
    await goTo(s.page, '/store/minimalist');
    await previewsReady(s.page);
    await chip(s.page, 'ocean').click();
    await useTheme(s.page);
    await expect.poll(() => toast(s.page, language === 'fr' ? 'Thème appliqué' : 'Theme applied').count()).toBe(1);
    expect(await s.page.locator('[data-use-theme]').innerText()).toBe(language === 'fr' ? 'Utiliser ce thème' : 'Use this theme');
    expect(await cutTexts(s.page)).toEqual([]);
    await shoot(s.page, `store-detail-${language}.png`);
  });
});

async function shoot(page: Page, name: string): Promise<void> {
  const artifacts = process.env.QUAVELY_ARTIFACTS;
  if (!artifacts) return;
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, name) });
}
