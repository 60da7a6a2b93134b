// The wizard's appearance step: the themes it offers, the tile and swatch
// rules, applying a variant and a save the core refuses, and the list that
// fails or is still coming.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { ThemeData } from '../../src/bridge';
import { deferred } from '../support/deferred';
import type { AccountRoute } from './support/accountService';
import { settled } from './settingsScene';
import { openWizard, type Wizard } from './wizardScene';

const COLOURS = ['#7c2d12', '#1e3a8a', '#14532d', '#581c87', '#831843', '#134e4a', '#713f12', '#312e81'];
const variant = (theme: string, n: number, extra: Record<string, unknown> = {}) => ({
  id: n,
  slug: `${theme}-${n}`,
  name: `${theme} ${n}`,
  view: `<div id="container">${theme} ${n}</div>`,
  css_variables: `--container-background: ${COLOURS[(n % 10) - 1]};`,
  ...extra,
});

// The service lists one theme the wizard has no picture for.
const THEMES = [
  { id: 1, slug: 'neon', name: 'Neon', is_new: false, variants: [variant('neon', 11), variant('neon', 12)] },
  { id: 2, slug: 'square', name: 'Square', is_new: false, variants: [variant('square', 21)] },
  { id: 3, slug: 'classical', name: 'Classical', is_new: true, variants: [1, 2, 3, 4, 5, 6, 7, 8].map((n) => variant('classical', 30 + n)) },
  {
    id: 4,
    slug: 'quavely',
    name: 'Quavely',
    is_new: false,
    variants: [variant('quavely', 41, { image: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=' }), variant('quavely', 42, { css_variables: '' })],
  },
];
const stored = (theme: string, id: number): ThemeData => ({ themeSlug: theme, themeVariantId: String(id), view: `<div>${theme}</div>` });

interface Shows {
  tiles: string[];
  lit: string[];
  discover: boolean;
  /** Each swatch's name, with "*" when it is the lit one. */
  swatches: string[] | null;
  spinner: boolean;
}

function shows(page: Page): Promise<Shows> {
  return page.locator('[data-wizard-theme]').evaluate((root) => {
    const tiles = [...root.querySelectorAll('[data-tile]')];
    const swatchRow = root.querySelector('[data-swatches]');
    return {
      tiles: tiles.map((tile) => tile.textContent?.trim() ?? ''),
      lit: tiles.filter((tile) => tile.getAttribute('aria-pressed') === 'true').map((tile) => tile.textContent?.trim() ?? ''),
      discover: root.querySelector('[data-discover]') !== null,
      swatches: swatchRow
        ? [...swatchRow.querySelectorAll('[data-swatch]')].map(
            (s) => `${s.getAttribute('aria-label')}${s.getAttribute('aria-pressed') === 'true' ? '*' : ''}`,
          )
        : null,
      spinner: root.querySelector('.animate-spin') !== null,
    };
  });
}

async function openTheme(o: { stored?: ThemeData; themes?: AccountRoute; saveFails?: boolean } = {}): Promise<Wizard & { /** The analytics events "theme" so far. */ events(): Promise<unknown[]> }> {
  const wizard = await openWizard({
    route: '/wizard/step-4',
    stored: o.stored,
    accountSetup: (service) => service.route('GET', '/api/theme', o.themes ?? { body: { data: THEMES } }),
    setup: (core) => {
      if (o.saveFails) core.reply('save_theme_store', { error: 'the theme file cannot be written' });
    },
  });
  await wizard.page.evaluate(() => {
    const w = window as unknown as { events: unknown[]; quavelyAnalytics: (name: string, options: { props: unknown }) => void };
    w.events = [];
    w.quavelyAnalytics = (name, options) => w.events.push([name, options.props]);
  });
  return {
    ...wizard,
    events: () => wizard.page.evaluate(() => (window as unknown as { events: [string, unknown][] }).events.filter(([name]) => name === 'theme')),
  };
}

const saves = (w: Wizard) => w.app.calls({ cmd: 'save_theme_store' }).map((c) => c.args);
const tile = (page: Page, name: string) => page.locator('[data-tile]', { hasText: name });
const swatch = (page: Page, name: string) => page.locator(`[data-swatch][aria-label="${name}"]`);
const OFFERED = ['Square', 'Classical', 'Quavely'];

describe('the offer', () => {
  it.each<[string, ThemeData | undefined, Partial<Shows>]>([
    ['nothing stored: the offered themes, none lit, no swatches', undefined, { lit: [], swatches: null }],
    [
      'a theme of eight variants, the seventh stored: the first four swatches and the seventh, lit',
      stored('classical', 37),
      { lit: ['Classical'], swatches: ['classical 31', 'classical 32', 'classical 33', 'classical 34', 'classical 37*'] },
    ],
    ['a theme of one variant: no swatch row', stored('square', 21), { lit: ['Square'], swatches: null }],
    ['a stored theme that is not offered: nothing lit', stored('neon', 12), { lit: [], swatches: null }],
    ['a stored variant its theme no longer has: the tile lit, no swatch', stored('quavely', 49), { lit: ['Quavely'], swatches: ['quavely 41', 'quavely 42'] }],
  ])('%s', async (_name, choice, expected) => {
    const { page, app } = await openTheme({ stored: choice });
    await expect.poll(() => shows(page)).toMatchObject({ tiles: OFFERED, discover: true, spinner: false, ...expected });
    await settled(page);
    expect(await shows(page)).toMatchObject(expected);
    expect(app.account.received('GET', '/api/theme')).toHaveLength(1);
  });

  it('draws each tile\'s picture in grey, each swatch in its variant\'s picture or colour', async () => {
    const { page } = await openTheme({ stored: stored('quavely', 42) });
    await expect.poll(() => shows(page)).toMatchObject({ swatches: ['quavely 41', 'quavely 42*'] });
    const pictures = await page.locator('[data-tile] img').evaluateAll((imgs) =>
      imgs.map((img) => [img.getAttribute('alt'), new URL((img as HTMLImageElement).src).pathname, getComputedStyle(img).filter, (img as HTMLImageElement).naturalWidth]),
    );
    expect(pictures).toEqual([
      ['Square', '/wizard/theme-square.webp', 'grayscale(1)', 400],
      ['Classical', '/wizard/theme-classical.webp', 'grayscale(1)', 676],
      ['Quavely', '/wizard/theme-quavely.webp', 'grayscale(1)', 896],
    ]);
    // An image when the variant has one; else the colour its variables give, none here.
    expect(await swatch(page, 'quavely 41').locator('img').count()).toBe(1);
    expect(await swatch(page, 'quavely 42').evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgba(0, 0, 0, 0)');

    await tile(page, 'Classical').click();
    await expect.poll(() => swatch(page, 'classical 32').evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(30, 58, 138)');
  });
});

describe('choosing', () => {
  it('a tile stores its theme\'s first variant, whatever variant of it was stored; the lit tile stores nothing', async () => {
    const w = await openTheme({ stored: stored('classical', 33) });
    await expect.poll(() => shows(w.page)).toMatchObject({ lit: ['Classical'] });

    await tile(w.page, 'Classical').click();
    await settled(w.page);
    expect(saves(w)).toEqual([]);

    await tile(w.page, 'Quavely').click();
    await expect.poll(() => shows(w.page)).toMatchObject({ lit: ['Quavely'], swatches: ['quavely 41*', 'quavely 42'] });
    await tile(w.page, 'Classical').click();
    await expect.poll(() => shows(w.page)).toMatchObject({ lit: ['Classical'], swatches: expect.arrayContaining(['classical 31*']) });
    await expect.poll(() => saves(w)).toEqual([
      { themeSlug: 'quavely', themeVariantId: '41', view: '<div id="container">quavely 41</div>' },
      { themeSlug: 'classical', themeVariantId: '31', view: '<div id="container">classical 31</div>' },
    ]);
    await expect.poll(() => w.events()).toEqual([
      ['theme', { theme: 'quavely', variant: 'quavely-41' }],
      ['theme', { theme: 'classical', variant: 'classical-31' }],
    ]);
    expect(w.core.theme).toMatchObject({ themeSlug: 'classical', themeVariantId: '31' });
  });

  it('a swatch applies its variant, the selected one included', async () => {
    const w = await openTheme({ stored: stored('classical', 37) });
    await expect.poll(() => shows(w.page)).toMatchObject({ lit: ['Classical'] });
    await swatch(w.page, 'classical 32').click();
    await expect.poll(() => shows(w.page)).toMatchObject({
      swatches: ['classical 31', 'classical 32*', 'classical 33', 'classical 34', 'classical 35'],
    });
    await swatch(w.page, 'classical 32').click();
    await expect.poll(() => saves(w).map((s) => s.themeVariantId)).toEqual(['32', '32']);
    await expect.poll(async () => (await w.events()).length).toBe(2);
  });

  it('a theme the stored choice names but the wizard does not offer is replaced by the tile chosen', async () => {
    const w = await openTheme({ stored: stored('neon', 11) });
    await expect.poll(() => shows(w.page)).toMatchObject({ tiles: OFFERED, lit: [] });
    await tile(w.page, 'Square').click();
    await expect.poll(() => saves(w)).toEqual([{ themeSlug: 'square', themeVariantId: '21', view: '<div id="container">square 21</div>' }]);
    expect(await shows(w.page)).toMatchObject({ lit: ['Square'], swatches: null });
  });

  it('"Discover more themes" opens the web site\'s themes in the browser', async () => {
    const w = await openTheme();
    await w.page.locator('[data-discover]').click();
    await expect.poll(() => w.app.calls({ cmd: 'opener|open_url' }).map((c) => c.args.url)).toEqual([
      expect.stringMatching(/^https:\/\/[^/]+\/themes$/),
    ]);
    expect(saves(w)).toEqual([]);
  });
});

describe('a save the core refuses', () => {
  it.each<[string, ThemeData | undefined, Partial<Shows>]>([
    ['from a stored variant, another tile: the stored tile and swatch lit again', stored('classical', 33), {
      lit: ['Classical'],
      swatches: ['classical 31', 'classical 32', 'classical 33*', 'classical 34', 'classical 35'],
    }],
    ['from nothing stored, a tile: nothing lit again', undefined, { lit: [], swatches: null }],
  ])('%s, the toast of the settings, no event', async (_name, choice, back) => {
    const w = await openTheme({ stored: choice, saveFails: true });
    await expect.poll(() => shows(w.page)).toMatchObject({ tiles: OFFERED, ...back });
    await tile(w.page, 'Quavely').click();

    await w.page.locator('[data-slot="title"]', { hasText: 'Theme not applied' }).waitFor();
    expect(await w.page.locator('[data-slot="description"]', { hasText: 'The theme could not be saved. Please try again.' }).count()).toBe(1);
    await expect.poll(() => shows(w.page)).toMatchObject(back);
    expect(saves(w)).toHaveLength(1);
    expect(await w.events()).toEqual([]);
  });

  it('a swatch whose save fails: the swatch stored before is lit again', async () => {
    const w = await openTheme({ stored: stored('classical', 34), saveFails: true });
    await expect.poll(() => shows(w.page)).toMatchObject({ lit: ['Classical'] });
    await swatch(w.page, 'classical 31').click();
    await w.page.locator('[data-slot="title"]', { hasText: 'Theme not applied' }).waitFor();
    expect(await shows(w.page)).toMatchObject({ swatches: ['classical 31', 'classical 32', 'classical 33', 'classical 34*', 'classical 35'] });
  });
});

describe('the theme list', () => {
  it('failing: neither tiles nor the discover tile, only the texts', async () => {
    const { page } = await openTheme({ themes: { status: 500, body: {} } });
    await expect.poll(() => shows(page)).toEqual({ tiles: [], lit: [], discover: false, swatches: null, spinner: false });
    expect(await page.locator('[data-wizard-page] h1').textContent()).toBe('Select a theme and an accent color');
  });

  it('still coming: a spinner, then the tiles', async () => {
    const held = deferred();
    const { page } = await openTheme({
      themes: async () => {
        await held.promise;
        return { body: { data: THEMES } };
      },
    });
    await expect.poll(() => shows(page)).toMatchObject({ tiles: [], spinner: true });
    held.resolve();
    await expect.poll(() => shows(page)).toMatchObject({ tiles: OFFERED, spinner: false });
  });
});
