// What every window's page shell does, seen across real pages: the
// launch-at-login sync, the shared language, window dragging in the panel
// layouts, and the once-per-load analytics events.

import type { ConsoleMessage, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Router } from 'vue-router';

import fr from '../../src/locales/fr.json';
import { inBridge, mounted, startApp, type App } from './support/app';
import { scriptCore } from './overlayScene';

type LayoutName = 'dialog' | 'window';

const SETTINGS = 'settings.json';

// The windows pages open, with what their openers pass the shell.
const OPENED = [
  { label: 'settings', route: '/settings/global', title: 'Settings', width: 800, height: 660 },
  { label: 'wizard', route: '/wizard/step-1', title: 'Wizard', width: 800, height: 660 },
  { label: 'store', route: '/store', title: 'Store', width: 1024, height: 768 },
  { label: 'updater', route: '/updater?mode=update', title: 'Update', width: 440, height: 220, alwaysOnTop: true },
] as const;

const FRENCH = fr as Record<string, string>;

/** Opens `entries` from the window `from` as the openers do: one web-view window each. */
async function openWindows(app: App, entries: readonly (typeof OPENED)[number][], from = 'main'): Promise<void> {
  // An update window without an update to offer closes itself at once; main's own check finds none.
  const update = { rid: 0, available: true, currentVersion: '3.5.0', version: '3.5.1', date: null, body: null };
  app.core.reply('updater|check', (_args, { label }) => (label === 'updater' ? update : null));
  for (const { label, route, ...options } of entries) {
    await inBridge(
      app.page(from),
      (b, [name, url, rest]) =>
        b.createWindow(name, { ...rest, url, decorations: false, resizable: false, shadow: false, transparent: true }),
      [label, route, options] as const,
    );
    await mounted(app.page(label));
  }
}

/** A request through the page's bridge: every shell call the page sent before it has been answered. */
async function roundTrip(page: Page): Promise<void> {
  await inBridge(page, (b) => b.os.platform());
}

/**
 * Shows the not-found page inside `layout` in the page's own router: the route
 * table has no page of that layout yet, and the root component picks the
 * layout from the route.
 */
async function showInLayout(page: Page, layout: LayoutName): Promise<void> {
  await mounted(page);
  await page.evaluate(async (name) => {
    const root = document.getElementById('app') as unknown as {
      __vue_app__: { config: { globalProperties: { $router: Router } } };
    };
    const router = root.__vue_app__.config.globalProperties.$router;
    const path = `/in-layout/${name}`;
    if (!router.hasRoute(path)) {
      const notFound = router.getRoutes().find((r) => r.name === 'not-found')!;
      router.addRoute({ path, name: path, component: notFound.components!.default!, meta: { layout: name } });
    }
    await router.push(path);
  }, layout);
  await page.locator('.not-found').waitFor();
}

async function storeLanguage(page: Page, value: unknown): Promise<void> {
  await inBridge(
    page,
    async (b, [file, v]) => {
      const store = await b.Store.load(file);
      if (v === undefined) await store.delete('language');
      else await store.set('language', v);
      await store.save();
    },
    [SETTINGS, value] as const,
  );
}

interface Shown {
  lang: string;
  close: string | null;
  text: string;
}

/** The document language, the window layout's close label and a message of the page's own table. */
function shown(page: Page): Promise<Shown> {
  return page.evaluate(() => {
    const root = document.getElementById('app') as unknown as {
      __vue_app__: { config: { globalProperties: { $t: (key: string) => string } } };
    };
    return {
      lang: document.documentElement.lang,
      close: document.querySelector('header button')?.getAttribute('aria-label') ?? null,
      text: root.__vue_app__.config.globalProperties.$t('Global settings'),
    };
  });
}

const ENGLISH_SHOWN: Shown = { lang: 'en', close: 'Close', text: 'Global settings' };
const FRENCH_SHOWN: Shown = { lang: 'fr', close: 'Fermer', text: FRENCH['Global settings']! };

function titles(app: App): Record<string, string> {
  return Object.fromEntries([...app.core.windows].map(([label, state]) => [label, state.title]));
}

/** The console errors of every page of `app` from now on, windows opened later included. */
function consoleErrors(app: App): string[] {
  const errors: string[] = [];
  // The browser's own line for an HTTP failure is no page error: the settings frame asks
  // the account service for the user, which these tests leave unanswered.
  app.context.on('console', (m: ConsoleMessage) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource:')) errors.push(m.text());
  });
  return errors;
}

describe('launch at login with no settings.json', () => {
  it('on macOS, the first window turns it on and stores start-at-login = true; later windows only follow it', async () => {
    const app = await startApp({ platform: 'macos' });
    const { rid } = app.core.store(SETTINGS);
    const sync = (label: string) =>
      app
        .calls({ label })
        .filter((c) => c.cmd.startsWith('autostart|') || (c.args.rid === rid && /^store\|(set|save)$/.test(c.cmd)))
        .map(({ cmd, args }) => ({ cmd, args }));

    await expect.poll(() => sync('main')).toEqual([
      { cmd: 'autostart|enable', args: {} },
      { cmd: 'store|set', args: { rid, key: 'start-at-login', value: true } },
      { cmd: 'store|save', args: { rid } },
    ]);
    expect(app.core.autostart).toBe(true);
    expect(app.core.store(SETTINGS).data.get('start-at-login')).toBe(true);

    await openWindows(app, OPENED.slice(0, 1));
    await expect.poll(() => sync('settings')).toEqual([{ cmd: 'autostart|enable', args: {} }]);
    await roundTrip(app.page('settings'));
    expect(app.calls({ cmd: 'store|set' }).filter((c) => c.args.key === 'start-at-login')).toHaveLength(1);
  });

  it('elsewhere than macOS, no window reads the key, calls the service or stores anything', async () => {
    const app = await startApp({ platform: 'linux' });
    await openWindows(app, OPENED.slice(0, 1));
    for (const [label, asked] of [['main', 2], ['settings', 3]] as const) {
      // One platform question is the sync's, one the os event's; the global settings page asks too.
      await expect.poll(() => app.calls({ cmd: 'os|platform', label }).length).toBe(asked);
      await roundTrip(app.page(label));
    }

    expect(app.calls({ cmd: /^autostart\|/ })).toEqual([]);
    expect(app.calls({ cmd: /^store\|(set|save)$/ })).toEqual([]);
    expect(app.calls({ cmd: 'store|get' }).filter((c) => c.args.key === 'start-at-login')).toEqual([]);
    expect(app.core.store(SETTINGS).data.has('start-at-login')).toBe(false);
    expect(app.core.autostart).toBe(false);
  });
});

describe('the language of every window', () => {
  it.each([
    ['"de"', 'de'],
    ['"FR"', 'FR'],
    ['"fr-FR"', 'fr-FR'],
    ['a number', 1],
    ['the key removed', undefined],
  ])('a stored "de" shows English, and a later change to %s changes nothing', async (_name, later) => {
    // The widget's own start answered, with a theme applied, so the wizard stays shut.
    const app = await startApp({
      stores: { [SETTINGS]: { language: 'de' } },
      setup: (core) => scriptCore(core, { theme: { themeSlug: null, themeVariantId: null, view: '<p>theme</p>' } }, 'synthetic'),
    });
    const errors = consoleErrors(app);
    await openWindows(app, OPENED.slice(0, 1));
    const pages = [app.page('main'), app.page('settings')];
    for (const page of pages) await showInLayout(page, 'window');
    for (const page of pages) expect(await shown(page)).toEqual(ENGLISH_SHOWN);

    await storeLanguage(app.page('settings'), later);
    await app.core.flush();
    for (const page of pages) await roundTrip(page);

    for (const page of pages) expect(await shown(page)).toEqual(ENGLISH_SHOWN);
    expect(app.calls({ cmd: 'window|set_title' })).toEqual([]);
    expect(errors).toEqual([]);

    // The windows still follow the store: the change above was heard and passed over.
    await storeLanguage(app.page('settings'), 'fr');
    for (const page of pages) await expect.poll(() => shown(page)).toEqual(FRENCH_SHOWN);
    await expect.poll(() => app.calls({ cmd: 'window|set_title' }).map((c) => c.args)).toEqual([
      { label: 'settings', title: FRENCH.Settings },
    ]);
  });

  it('"fr" stored in one window switches every open window and retitles all but main; "en" from another switches back', async () => {
    const app = await startApp();
    await openWindows(app, OPENED);
    const labels = ['main', ...OPENED.map((o) => o.label)];
    for (const label of labels) await showInLayout(app.page(label), 'window');
    for (const label of labels) expect(await shown(app.page(label))).toEqual(ENGLISH_SHOWN);
    const english = titles(app);
    expect(english).toEqual({ main: '', settings: 'Settings', wizard: 'Wizard', store: 'Store', updater: 'Update' });

    await storeLanguage(app.page('settings'), 'fr');

    for (const label of labels) await expect.poll(() => shown(app.page(label))).toEqual(FRENCH_SHOWN);
    const french = Object.fromEntries(OPENED.map((o) => [o.label, FRENCH[o.title]]));
    await expect.poll(() => titles(app)).toEqual({ main: '', ...french });
    for (const { label, title } of OPENED) expect(FRENCH[title], label).not.toBe(title);

    await storeLanguage(app.page('store'), 'en');

    for (const label of labels) await expect.poll(() => shown(app.page(label))).toEqual(ENGLISH_SHOWN);
    await expect.poll(() => titles(app)).toEqual(english);
    // Each window retitles itself, once per switch; main never.
    const retitled = app.calls({ cmd: 'window|set_title' }).map((c) => [c.label, c.args.label, c.args.title]);
    expect(retitled.sort()).toEqual(
      OPENED.flatMap(({ label, title }) => [
        [label, label, FRENCH[title]],
        [label, label, title],
      ]).sort(),
    );
  });
});

describe('window dragging', () => {
  // Pressed controls; the switch is no button, so only its role keeps it from dragging.
  const FIXTURE = `
    <div role="switch" aria-checked="false" tabindex="0" class="t-switch"><span class="t-thumb">o</span></div>
    <button type="button" class="t-button">Play</button>
    <label class="t-label"><span class="t-caption">Always on top</span></label>
    <a href="#faq" class="t-link">FAQ</a>
    <div data-no-drag class="t-no-drag"><p class="t-inside">Drop zone</p></div>`;

  interface Press {
    /** What is pressed: its middle, or `at` from its top left corner. */
    selector: string;
    at?: { x: number; y: number };
  }

  async function press(page: Page, { selector, at }: Press): Promise<void> {
    await page.locator(selector).first().hover(at === undefined ? {} : { position: at });
    await page.mouse.down();
    // Released elsewhere, so no click follows (the close button would close the window).
    await page.mouse.move(1, 1);
    await page.mouse.up();
  }

  const COMMON: [string, number, Press][] = [
    ['a switch, on its thumb', 0, { selector: '.t-thumb' }],
    ['a button', 0, { selector: '.t-button' }],
    ['a label, on its text', 0, { selector: '.t-caption' }],
    ['a link', 0, { selector: '.t-link' }],
    ['inside a data-no-drag element', 0, { selector: '.t-inside' }],
    ['empty panel space', 1, { selector: '.not-found', at: { x: 12, y: 12 } }],
  ];

  describe.each<[LayoutName, [string, number, Press][]]>([
    ['dialog', COMMON],
    [
      'window',
      [
        ...COMMON,
        ['the close button', 0, { selector: 'header button' }],
        ['the icon of the close button', 0, { selector: 'header button svg' }],
        ['the header between the logo and the close button', 1, { selector: 'header' }],
        ['the logo', 1, { selector: 'header img' }],
      ],
    ],
  ])('in the %s layout', (layout, cases) => {
    let app: App;
    beforeAll(async () => {
      // The not-found page alone never drags (below): what drags here is the layout.
      app = await startApp({ route: '/nowhere' });
      await showInLayout(app.page(), layout);
      await app
        .page()
        .evaluate((html) => document.querySelector('.not-found')!.insertAdjacentHTML('beforeend', html), FIXTURE);
    });
    afterAll(() => app.close());

    it.each(cases)('pressing %s starts %i drags', async (_name, drags, target) => {
      const before = app.calls({ cmd: 'window|start_dragging' }).length;
      await press(app.page(), target);
      await roundTrip(app.page());
      expect(app.calls({ cmd: 'window|start_dragging' }).slice(before)).toEqual(
        Array.from({ length: drags }, () => ({ cmd: 'window|start_dragging', args: { label: 'main' }, label: 'main' })),
      );
    });
  });

  // The settings frame turns dragging on by itself: its page is opened first, in a page context of its own.
  describe('in the settings layout', () => {
    let app: App;
    beforeAll(async () => {
      app = await startApp({ route: '/settings/global', label: 'settings' });
      await mounted(app.page('settings'));
      await app.page('settings').locator('[role="switch"]').first().waitFor();
      await app
        .page('settings')
        .evaluate(() =>
          document.querySelector('h1, h2')!.insertAdjacentHTML('afterend', '<div data-no-drag class="t-no-drag"><p class="t-inside">Drop zone</p></div>'),
        );
    });
    afterAll(() => app.close());

    it.each<[string, number, Press]>([
      ["the page's heading", 1, { selector: 'h1, h2' }],
      ['the header between the logo and its buttons', 1, { selector: 'header', at: { x: 200, y: 30 } }],
      ['a switch of the page', 0, { selector: '[role="switch"]' }],
      ['inside a data-no-drag element', 0, { selector: '.t-inside' }],
    ])('pressing %s starts %i drags', async (_name, drags, target) => {
      const page = app.page('settings');
      const before = app.calls({ cmd: 'window|start_dragging' }).length;
      await press(page, target);
      await roundTrip(page);
      expect(app.calls({ cmd: 'window|start_dragging' }).slice(before)).toEqual(
        Array.from({ length: drags }, () => ({ cmd: 'window|start_dragging', args: { label: 'settings' }, label: 'settings' })),
      );
    });
  });

  it("a press that moves the window starts no drag of the page's own: an image, a selection", async () => {
    const app = await startApp({ route: '/nowhere' });
    await showInLayout(app.page(), 'dialog');
    const page = app.page();
    await page.evaluate(() => {
      const picture = '<svg xmlns="http://www.w3.org/2000/svg" width="60" height="60"><rect width="60" height="60" fill="red"/></svg>';
      document.querySelector('.not-found')!.insertAdjacentHTML(
        'beforeend',
        `<img class="t-cover" width="60" height="60" src="data:image/svg+xml,${encodeURIComponent(picture)}">` +
          '<p class="t-text" style="user-select: text">Some words a press could select</p>',
      );
      const seen: string[] = [];
      (window as unknown as { __dragged: string[] }).__dragged = seen;
      document.addEventListener('dragstart', (e) => seen.push(e.target instanceof Element ? e.target.localName : 'text'));
    });
    await page.locator('.t-cover').evaluate((img: HTMLImageElement) => img.decode());
    for (const selector of ['.t-cover', '.t-text']) {
      const box = (await page.locator(selector).boundingBox())!;
      await page.mouse.move(box.x + 5, box.y + box.height / 2);
      await page.mouse.down();
      for (let step = 1; step <= 5; step++) await page.mouse.move(box.x + 5 + step * 30, box.y + box.height / 2 + step * 10);
      await page.mouse.up();
    }
    await roundTrip(page);
    expect(app.calls({ cmd: 'window|start_dragging' })).toHaveLength(2);
    expect(await page.evaluate(() => (window as unknown as { __dragged: string[] }).__dragged)).toEqual([]);
    expect(await page.evaluate(() => window.getSelection()?.toString() ?? '')).toBe('');
    await app.close();
  });

  it('is off in the default layout, and one panel layout after another still drags once per press', async () => {
    const app = await startApp({ route: '/nowhere' });
    await mounted(app.page());
    const space: Press = { selector: '.not-found', at: { x: 12, y: 12 } };

    await press(app.page(), space);
    await roundTrip(app.page());
    expect(app.calls({ cmd: 'window|start_dragging' })).toEqual([]);

    await showInLayout(app.page(), 'dialog');
    await showInLayout(app.page(), 'window');
    await press(app.page(), space);
    await roundTrip(app.page());
    expect(app.calls({ cmd: 'window|start_dragging' })).toHaveLength(1);
  });
});

describe('analytics', () => {
  // No analytics endpoint in this build, so the pages install no analytics
  // function: a recording one stands in for it, in place before the bundle runs.
  const RECORDER = `window.quavelyAnalytics = (name, options) =>
    (window.__sentEvents ??= []).push({ name, props: options.props });`;

  const sent = (page: Page) =>
    page.evaluate(() => (window as unknown as { __sentEvents?: unknown[] }).__sentEvents ?? []);

  it.each([
    ['macos', '3.5.0'],
    ['linux', '4.0.1'],
  ])('each window sends os and app_version once per page load (%s, %s)', async (platform, version) => {
    const app = await startApp({ platform, version, route: '/nowhere' });
    await app.context.addInitScript({ content: RECORDER });
    await app.page().reload();
    const once = [
      { name: 'os', props: { os: platform } },
      { name: 'app_version', props: { version } },
    ];
    const inAnyOrder = expect.arrayContaining(once);

    await expect.poll(() => sent(app.page())).toEqual(inAnyOrder);
    // Moving between layouts keeps the page load: nothing is sent again.
    await showInLayout(app.page(), 'window');
    await showInLayout(app.page(), 'dialog');
    await openWindows(app, OPENED);

    for (const label of ['main', ...OPENED.map((o) => o.label)]) {
      const page = app.page(label);
      await expect.poll(() => sent(page)).toEqual(inAnyOrder);
      await roundTrip(page);
      expect(await sent(page), label).toHaveLength(once.length);
    }
  });
});
