// The theme settings page: the stored choice put back on opening, the
// warning for a theme not applied, applying a variant, a save the core
// refuses, lists that fail or come late; then the page as the window shows it.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { ThemeData } from '../../src/bridge';
import fr from '../../src/locales/fr.json';
import { deferred } from '../support/deferred';
import type { AccountRoute, AccountService } from './support/accountService';
import { consoleLines, mounted, startApp, type App } from './support/app';
import { contentTexts, cutOff, goTo, settled } from './settingsScene';

const THEMES = [
  { id: 1, slug: 'minimalist', name: 'Minimalist', is_new: false, variants: [{ id: 11 }, { id: 12 }] },
  { id: 2, slug: 'neon', name: 'Neon', is_new: true, variants: [{ id: 21 }] },
];
const VARIANTS: Record<string, { id: number; slug: string; name: string; view: string; css_variables: object }[]> = {
  minimalist: [
    { id: 11, slug: 'dark', name: 'Dark', view: '<p>dark</p>', css_variables: {} },
    { id: 12, slug: 'light', name: 'Light', view: '<p>light</p>', css_variables: {} },
  ],
  neon: [{ id: 21, slug: 'pink', name: 'Pink', view: '<p>pink</p>', css_variables: {} }],
};

const NOTHING: ThemeData = { themeSlug: null, themeVariantId: null, view: null };
const MINIMALIST_DARK: ThemeData = { themeSlug: 'minimalist', themeVariantId: '11', view: '<p>dark</p>' };
const FRENCH = fr as Record<string, string>;

interface Start {
  /** What `get_theme_store` answers. */
  stored?: ThemeData;
  /** Holds the answer to `get_theme_store` back until it settles. */
  read?: Promise<ThemeData>;
  /** How the service answers GET /theme and GET /theme/{slug}, by slug; the fixtures unless given. */
  themes?: AccountRoute;
  variants?: Record<string, AccountRoute>;
  language?: string;
}

interface Opened {
  app: App;
  page: Page;
  /** The core's choice, as the saves left it. */
  core: { theme: ThemeData };
  saves(): Record<string, unknown>[];
  /** The analytics events "theme" recorded so far. */
  events(): Promise<unknown[]>;
}

function routeThemes(service: AccountService, start: Start): void {
  service.route('GET', '/api/app/me', { status: 401, body: {} });
  service.route('GET', '/api/theme', start.themes ?? { body: { data: THEMES } });
  for (const theme of THEMES) {
    const route = start.variants?.[theme.slug] ?? { body: { data: { ...theme, variants: VARIANTS[theme.slug] } } };
    service.route('GET', `/api/theme/${theme.slug}`, route);
  }
}

/** The settings window on the theme page, 800 × 660, its analytics events recorded. */
async function openTheme(start: Start = {}): Promise<Opened> {
  const core = { theme: start.stored ?? NOTHING };
  const app = await startApp({
    label: 'settings',
    route: '/settings/theme',
    stores: { 'settings.json': { 'start-at-login': false, ...(start.language ? { language: start.language } : {}) } },
    accountSetup: (service) => routeThemes(service, start),
    setup: (c) => {
      c.reply('get_theme_store', () => start.read ?? core.theme).reply('save_theme_store', (args) => {
        core.theme = { themeSlug: args.themeSlug, themeVariantId: args.themeVariantId, view: args.view } as ThemeData;
        return null;
      });
    },
  });
  const page = app.page();
  await page.setViewportSize({ width: 800, height: 660 });
  await mounted(page);
  await page.evaluate(() => {
    const w = window as unknown as { events: unknown[]; quavelyAnalytics: (name: string, options: { props: unknown }) => void };
    w.events = [];
    w.quavelyAnalytics = (name, options) => w.events.push([name, options.props]);
  });
  return {
    app,
    page,
    core,
    saves: () => app.calls({ cmd: 'save_theme_store' }).map((c) => c.args),
    events: () => page.evaluate(() => (window as unknown as { events: [string, unknown][] }).events.filter(([name]) => name === 'theme')),
  };
}

interface Shows {
  /** The theme cards' labels; the lit one in `selected`. */
  themes: string[];
  selected: string | null;
  warning: boolean;
  /** The variant buttons' labels, null while no variant section shows. */
  variants: string[] | null;
  highlighted: string[];
  /** The sections showing their spinner. */
  loading: string[];
}

function shows(page: Page): Promise<Shows> {
  return page.locator('#app').evaluate((root) => {
    const text = (el: Element) => el.textContent?.trim() ?? '';
    const themeList = root.querySelector('[data-theme-list]');
    const variantList = root.querySelector('[data-variant-list]');
    const radios = themeList ? [...themeList.querySelectorAll('[role="radio"]')] : [];
    const buttons = variantList ? [...variantList.querySelectorAll('button')] : [];
    const label = (radio: Element) => text(radio.closest('[data-slot="item"]') ?? radio);
    return {
      themes: radios.map(label),
      selected: radios.filter((r) => r.getAttribute('aria-checked') === 'true').map(label)[0] ?? null,
      warning: root.querySelector('[data-not-applied]') !== null,
      variants: variantList ? buttons.map(text) : null,
      highlighted: buttons.filter((b) => b.getAttribute('aria-pressed') === 'true').map(text),
      loading: [themeList, variantList].flatMap((section, i) =>
        section?.querySelector('.animate-spin') ? [i === 0 ? 'themes' : 'variants'] : [],
      ),
    };
  });
}

const pickTheme = (page: Page, name: string) => page.locator('[data-theme-list] [data-slot="item"]', { hasText: name }).click();
const applyVariant = (page: Page, name: string) => page.locator('[data-variant-list] button', { hasText: name }).click();
const toast = (page: Page, title: string) => page.locator('[data-slot="title"]', { hasText: title });
const NOT_APPLIED_TOAST = 'Theme not applied';
const NOT_APPLIED_TEXT = 'The theme could not be saved. Please try again.';


const ALL_THEMES = ['Minimalist', 'Neon'];

describe('opening the theme page', () => {
  it.each<[string, ThemeData, Partial<Shows>, string[]]>([
    ['nothing stored: no theme picked, no warning, no variants', NOTHING, { selected: null, warning: false, variants: null }, []],
    [
      'a stored theme and variant: both lit, no warning',
      { ...MINIMALIST_DARK, themeVariantId: '12' },
      { selected: 'Minimalist', warning: false, variants: ['Dark', 'Light'], highlighted: ['Light'] },
      ['minimalist'],
    ],
    [
      'a stored theme the list no longer has: nothing picked',
      { themeSlug: 'retired', themeVariantId: '91', view: '<p>old</p>' },
      { selected: null, warning: false, variants: null },
      [],
    ],
    [
      'a stored variant its theme no longer lists: the theme picked, the warning, nothing lit',
      { ...MINIMALIST_DARK, themeVariantId: '19' },
      { selected: 'Minimalist', warning: true, variants: ['Dark', 'Light'], highlighted: [] },
      ['minimalist'],
    ],
  ])('%s', async (_name, stored, expected, asked) => {
    const { app, page, saves } = await openTheme({ stored });
    await expect.poll(() => shows(page)).toMatchObject({ themes: ALL_THEMES, loading: [], ...expected });
    await settled(page);
    expect(await shows(page)).toMatchObject(expected);
    expect(app.calls({ cmd: 'get_theme_store' })).toHaveLength(1);
    expect(app.account.received('GET', '/api/theme')).toHaveLength(1);
    const variantRequests = THEMES.flatMap((t) => app.account.received('GET', `/api/theme/${t.slug}`).map(() => t.slug));
    expect(variantRequests).toEqual(asked);
    expect(saves()).toEqual([]);
  });

  it('keeps a theme picked before the stored choice was read', async () => {
    const read = deferred<ThemeData>();
    const { page } = await openTheme({ read: read.promise });
    await expect.poll(() => shows(page)).toMatchObject({ themes: ALL_THEMES, loading: [] });
    await pickTheme(page, 'Neon');
    await expect.poll(() => shows(page)).toMatchObject({ selected: 'Neon', variants: ['Pink'], warning: true });

    read.resolve(MINIMALIST_DARK);
    await settled(page);
    expect(await shows(page)).toMatchObject({ selected: 'Neon', variants: ['Pink'], highlighted: [], warning: true });
  });
});

describe('picking and applying', () => {
  it('another theme shows the warning until one of its variants is applied; the stored one shows none', async () => {
    const { page } = await openTheme({ stored: MINIMALIST_DARK });
    await expect.poll(() => shows(page)).toMatchObject({ selected: 'Minimalist', highlighted: ['Dark'], warning: false });

    await pickTheme(page, 'Neon');
    await expect.poll(() => shows(page)).toMatchObject({ selected: 'Neon', variants: ['Pink'], highlighted: [], warning: true });
    await pickTheme(page, 'Minimalist');
    await expect.poll(() => shows(page)).toMatchObject({ variants: ['Dark', 'Light'], highlighted: ['Dark'], warning: false });

    await pickTheme(page, 'Neon');
    await expect.poll(() => shows(page)).toMatchObject({ variants: ['Pink'], warning: true });
    await applyVariant(page, 'Pink');
    await expect.poll(() => shows(page)).toMatchObject({ highlighted: ['Pink'], warning: false });
    // The theme stored at opening is now the one not applied.
    await pickTheme(page, 'Minimalist');
    await expect.poll(() => shows(page)).toMatchObject({ variants: ['Dark', 'Light'], highlighted: [], warning: true });
  });

  it.each<[string, ThemeData, string | null, string, ThemeData, Record<string, string>]>([
    ['nothing stored, a picked theme', NOTHING, 'Neon', 'Pink', { themeSlug: 'neon', themeVariantId: '21', view: '<p>pink</p>' }, { theme: 'neon', variant: 'pink' }],
    ['another variant of the stored theme', MINIMALIST_DARK, null, 'Light', { themeSlug: 'minimalist', themeVariantId: '12', view: '<p>light</p>' }, { theme: 'minimalist', variant: 'light' }],
    ['the stored variant again', MINIMALIST_DARK, null, 'Dark', MINIMALIST_DARK, { theme: 'minimalist', variant: 'dark' }],
  ])('%s: the click saves the variant, lights it, hides the warning and records "theme"', async (_name, stored, theme, variant, saved, event) => {
    const { page, saves, events, core } = await openTheme({ stored });
    await expect.poll(() => shows(page)).toMatchObject({ themes: ALL_THEMES, loading: [] });
    if (theme !== null) {
      await pickTheme(page, theme);
      await expect.poll(() => shows(page)).toMatchObject({ warning: true, loading: [] });
    }
    await expect.poll(() => shows(page)).toMatchObject({ variants: expect.arrayContaining([variant]) });

    await applyVariant(page, variant);

    await expect.poll(() => saves()).toEqual([saved]);
    await expect.poll(() => events()).toEqual([['theme', event]]);
    expect(core.theme).toEqual(saved);
    expect(await shows(page)).toMatchObject({ highlighted: [variant], warning: false });
    expect(await toast(page, NOT_APPLIED_TOAST).count()).toBe(0);
  });
});

describe('a save the core refuses', () => {
  it.each<[string, ThemeData, string | null, string, Partial<Shows>]>([
    ['the stored variant lit again', MINIMALIST_DARK, null, 'Light', { highlighted: ['Dark'], warning: false }],
    ['nothing lit and the warning back', NOTHING, 'Neon', 'Pink', { highlighted: [], warning: true }],
  ])('leaves %s, says so, records nothing, and a new click can still apply', async (_name, stored, theme, variant, restored) => {
    const { app, page, saves, events, core } = await openTheme({ stored });
    const lines = consoleLines(page);
    await expect.poll(() => shows(page)).toMatchObject({ themes: ALL_THEMES, loading: [] });
    if (theme !== null) await pickTheme(page, theme);
    await expect.poll(() => shows(page)).toMatchObject({ variants: expect.arrayContaining([variant]) });
    const refusal = deferred();
    app.core.replyOnce('save_theme_store', async () => {
      await refusal.promise;
      throw new Error('the theme store could not be written');
    });

    await applyVariant(page, variant);
    // Shown as applied while the core has not answered.
    await expect.poll(() => shows(page)).toMatchObject({ highlighted: [variant], warning: false });
    refusal.resolve();

    await toast(page, NOT_APPLIED_TOAST).waitFor();
    expect(await page.getByText(NOT_APPLIED_TEXT, { exact: true }).count()).toBe(1);
    await expect.poll(() => shows(page)).toMatchObject(restored);
    expect(await events()).toEqual([]);
    expect(core.theme).toEqual(stored);
    expect(lines.filter((line) => line.startsWith('Failed to apply the theme:'))).toHaveLength(1);

    await applyVariant(page, variant);
    await expect.poll(() => events()).toHaveLength(1);
    expect(saves()).toHaveLength(2);
    expect(await shows(page)).toMatchObject({ highlighted: [variant], warning: false });
  });

  it('puts the applied variant back even when another theme was picked meanwhile', async () => {
    const { app, page } = await openTheme({ stored: MINIMALIST_DARK });
    await expect.poll(() => shows(page)).toMatchObject({ highlighted: ['Dark'] });
    await pickTheme(page, 'Neon');
    await expect.poll(() => shows(page)).toMatchObject({ variants: ['Pink'] });
    const refusal = deferred();
    app.core.replyOnce('save_theme_store', async () => {
      await refusal.promise;
      throw new Error('the theme store could not be written');
    });
    await applyVariant(page, 'Pink');
    await expect.poll(() => app.calls({ cmd: 'save_theme_store' })).toHaveLength(1);
    await pickTheme(page, 'Minimalist');
    // Pink counts as applied while its save is pending.
    await expect.poll(() => shows(page)).toMatchObject({ variants: ['Dark', 'Light'], highlighted: [], warning: true });

    refusal.resolve();
    await toast(page, NOT_APPLIED_TOAST).waitFor();
    await expect.poll(() => shows(page)).toMatchObject({ highlighted: ['Dark'], warning: false });
    await pickTheme(page, 'Neon');
    await expect.poll(() => shows(page)).toMatchObject({ variants: ['Pink'], highlighted: [], warning: true });
  });
});

describe('the lists', () => {
  it('show their spinners while pending; a late reply for a theme left meanwhile fills nothing', async () => {
    const themes = deferred();
    const neon = deferred();
    const { app, page } = await openTheme({
      stored: MINIMALIST_DARK,
      themes: async () => {
        await themes.promise;
        return { body: { data: THEMES } };
      },
      variants: {
        neon: async () => {
          await neon.promise;
          return { body: { data: { ...THEMES[1], variants: [{ id: 29, slug: 'late', name: 'Late', view: '<p>late</p>' }] } } };
        },
      },
    });
    await expect.poll(() => shows(page)).toMatchObject({ themes: [], loading: ['themes'], variants: null });
    themes.resolve();
    await expect.poll(() => shows(page)).toMatchObject({ selected: 'Minimalist', variants: ['Dark', 'Light'], loading: [] });

    await pickTheme(page, 'Neon');
    await expect.poll(() => shows(page)).toMatchObject({ selected: 'Neon', variants: [], loading: ['variants'], warning: true });
    await expect.poll(() => app.account.received('GET', '/api/theme/neon').length).toBe(1);
    await pickTheme(page, 'Minimalist');
    await expect.poll(() => shows(page)).toMatchObject({ selected: 'Minimalist', variants: ['Dark', 'Light'], loading: [] });

    neon.resolve();
    await settled(page);
    expect(await shows(page)).toMatchObject({ selected: 'Minimalist', variants: ['Dark', 'Light'], highlighted: ['Dark'], loading: [] });
    expect(await page.getByText('Late', { exact: true }).count()).toBe(0);
  });

  it.each<[string, Start, Partial<Shows>, string[]]>([
    ['the theme list', { themes: { status: 404, body: {} } }, { themes: [], selected: null, variants: null }, ['Theme list']],
    [
      "the stored theme's variants",
      { variants: { minimalist: { status: 404, body: {} } } },
      { selected: 'Minimalist', variants: [] },
      ['Theme list\n\nMinimalist\n\nNeon', 'Theme variant'],
    ],
  ])('a failure of %s leaves its section empty, with no error text', async (_name, start, expected, sections) => {
    const { page } = await openTheme({ stored: MINIMALIST_DARK, ...start });
    await expect.poll(() => shows(page)).toMatchObject({ loading: [], warning: false, ...expected });
    await settled(page);
    expect(await shows(page)).toMatchObject({ loading: [], warning: false, ...expected });
    expect(await page.locator('[data-theme-list], [data-variant-list]').allInnerTexts()).toEqual(sections);
  });
});

describe('the stored choice', () => {
  it('is not followed while the page is open, and is read again when the page is opened again', async () => {
    const { app, page, core } = await openTheme({ stored: MINIMALIST_DARK });
    await expect.poll(() => shows(page)).toMatchObject({ selected: 'Minimalist', highlighted: ['Dark'] });

    // The store window applies another theme.
    core.theme = { themeSlug: 'neon', themeVariantId: '21', view: '<p>pink</p>' };
    await app.emit('theme-store-changed', core.theme);
    await settled(page);
    expect(await shows(page)).toMatchObject({ selected: 'Minimalist', highlighted: ['Dark'], warning: false });

    await goTo(page, '/settings/global');
    await goTo(page, '/settings/theme');
    await expect.poll(() => shows(page)).toMatchObject({ selected: 'Neon', variants: ['Pink'], highlighted: ['Pink'], warning: false });
    expect(app.calls({ cmd: 'get_theme_store' })).toHaveLength(2);
    expect(app.account.received('GET', '/api/theme')).toHaveLength(2);
  });
});

describe('the theme settings page', () => {
  const HEAD = [
    'Theme settings',
    'Customize the appearance of your widget by picking a theme layout and a color variant that matches your style.',
    'Theme list',
    'Theme variant',
  ];
  const WARNING = ['This theme is not applied yet', 'Select one of its variants below to switch your widget to it.'];

  async function screenshot(page: Page, name: string): Promise<void> {
    const artifacts = process.env.QUAVELY_ARTIFACTS;
    if (!artifacts) return;
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, name) });
  }

  it.each(['en', 'fr'])('in %s, its theme lit, then another picked: every text translated, nothing cut off', async (language) => {
    const text = (key: string) => (language === 'fr' ? FRENCH[key]! : key);
    // The service's names stand as they are.
    const names = ['Minimalist', 'Neon'];
    const { page } = await openTheme({ stored: { ...MINIMALIST_DARK, themeVariantId: '12' }, language });
    await page.getByRole('heading', { name: text('Theme settings') }).waitFor();
    await expect.poll(() => shows(page)).toMatchObject({ selected: 'Minimalist', highlighted: ['Light'], loading: [] });

    // Taken before judging, so a failure can be looked at.
    await screenshot(page, `settings-theme-variants-${language}.png`);
    expect((await contentTexts(page)).sort()).toEqual([...HEAD.map(text), ...names, 'Dark', 'Light'].sort());
    expect(await cutOff(page)).toEqual([]);

    await pickTheme(page, 'Neon');
    await expect.poll(() => shows(page)).toMatchObject({ selected: 'Neon', variants: ['Pink'], warning: true });
    await screenshot(page, `settings-theme-warning-${language}.png`);
    expect((await contentTexts(page)).sort()).toEqual([...HEAD.map(text), ...WARNING.map(text), ...names, 'Pink'].sort());
    expect(await cutOff(page)).toEqual([]);
  });
});
