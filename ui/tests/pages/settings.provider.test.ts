// The music source choice: its cards, the "Other" menus, what each pick
// stores and asks of the core, the stored choice put back without a write,
// and replies that come late; then the provider settings page as the window shows it.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Router } from 'vue-router';

import type { AvailableSource } from '../../src/bridge';
import en from '../../src/locales/en.json';
import fr from '../../src/locales/fr.json';
import { deferred, type Deferred } from '../support/deferred';
import type { Script } from '../support/fakeShell';
import { contentTexts, cutOff, settled, showContent, type Shown } from './settingsScene';
import { mounted, startApp } from './support/app';
import type { PageCore } from './support/pageCore';

const PROVIDER = 'provider.json';
const CHROME = 'com.google.Chrome';
const SAFARI = 'com.apple.Safari';
const VLC = 'org.videolan.vlc';
const TIDEWAVE = 'com.tidewave.Player';
const SESSIONS: AvailableSource[] = [
  { id: CHROME, name: 'Google Chrome' },
  { id: SAFARI, name: 'Safari' },
  { id: VLC, name: 'VLC media player' },
  { id: TIDEWAVE, name: 'Tidewave' },
];
const DOMAINS: Record<string, AvailableSource[]> = {
  [CHROME]: [
    { id: 'youtube.com', name: 'YouTube' },
    { id: 'music.youtube.com', name: 'YouTube Music' },
  ],
  [SAFARI]: [{ id: 'soundcloud.com', name: 'SoundCloud' }],
};
const CHROME_ON_YOUTUBE = { provider: 'Other', 'selected-source': CHROME, 'selected-domain': 'youtube.com' };

const BROWSER_IDS = [CHROME, SAFARI];
const POLLING = /^(stop_music|pause_native_providers|init_music)$/;
const REQUIRES = 'Requires the native application';

interface Start {
  /** `provider.json` before the start. */
  stored?: Record<string, unknown>;
  platform?: string;
  sessions?: AvailableSource[];
  domains?: Script;
  props?: Record<string, unknown>;
  clock?: boolean;
  setup?: (core: PageCore) => void;
}

/** The choice on its own in the settings window, as the provider page shows it unless `props` say otherwise. */
async function choice(start: Start = {}): Promise<Shown> {
  const shown = await showContent('SettingsProvider', {
    platform: start.platform,
    props: start.props ?? { withDescriptions: true },
    clock: start.clock,
    stores: { [PROVIDER]: start.stored ?? {} },
    setup: (core) => {
      core
        .reply('list_available_sessions', { value: start.sessions ?? SESSIONS })
        .reply('list_browser_domains', start.domains ?? ((args) => DOMAINS[String(args.browser)] ?? []))
        .reply('request_accessibility_permission', { value: true })
        .reply('stop_music', { value: 'Task stopped.' })
        .reply('pause_native_providers', { value: null })
        .reply('init_music', { value: 'Task started.' });
      start.setup?.(core);
    },
  });
  await shown.page.evaluate(() => {
    const w = window as unknown as { events: unknown[]; quavelyAnalytics: (name: string, options: { props: unknown }) => void };
    w.events = [];
    w.quavelyAnalytics = (name, options) => w.events.push([name, options.props]);
  });
  return shown;
}

const events = (page: Page) => page.evaluate(() => (window as unknown as { events: unknown[] }).events);

/** The polling commands since the start, an `init_music` with its selector. */
const polling = (shown: Shown) =>
  shown
    .callsSince()
    .filter((c) => POLLING.test(c.cmd))
    .map((c) => (c.cmd === 'init_music' ? `init_music ${String(c.args.provider)}` : c.cmd));

const callsOf = (shown: Shown, cmd: string) => shown.callsSince().filter((c) => c.cmd === cmd);

const WRITES = /^store\|(set|save|delete)$/;

/** The store writes and polling commands since the start, in the one order they reached the core. */
const log = (shown: Shown) =>
  shown
    .callsSince()
    .filter((c) => WRITES.test(c.cmd) || POLLING.test(c.cmd))
    .map((c) => {
      if (c.cmd === 'init_music') return `init_music ${String(c.args.provider)}`;
      if (c.cmd === 'store|set') return `set ${String(c.args.key)}=${JSON.stringify(c.args.value)}`;
      return c.cmd === 'store|save' ? 'save' : c.cmd;
    });
const stored = (shown: Shown) => Object.fromEntries(shown.app.core.store(PROVIDER).data);

interface Shows {
  cards: string[];
  chosen: string | null;
  /** Grid columns of the cards, 0 when they sit in a plain row. */
  columns: number;
  pictures: string[];
  descriptions: string[];
  notice: boolean;
  /** The source menu's text (its value or placeholder), the empty text's, or null when neither shows. */
  source: string | null;
  domain: string | null;
}

/** What the choice shows; `root` holds it (the page's `main` when shown alone). */
function shows(page: Page, root = 'main'): Promise<Shows> {
  return page.locator(root).evaluate((main) => {
    const text = (el: Element | null) => el?.textContent?.trim() ?? null;
    const menu = (name: string) => {
      const select = main.querySelector(`[data-menu="${name}"]`);
      if (select) return text(select.querySelector('[data-slot="value"], [data-slot="placeholder"]'));
      return text(main.querySelector(`[data-empty="${name}"]`));
    };
    const radios = [...main.querySelectorAll('[role="radio"]')];
    const fieldset = main.querySelector('fieldset');
    const lefts = [...main.querySelectorAll('[data-slot="item"]')].map((item) => Math.round(item.getBoundingClientRect().left));
    return {
      cards: radios.map((r) => r.getAttribute('aria-label') ?? ''),
      chosen: radios.find((r) => r.getAttribute('aria-checked') === 'true')?.getAttribute('aria-label') ?? null,
      columns: fieldset && getComputedStyle(fieldset).display === 'grid' ? new Set(lefts).size : 0,
      pictures: [...main.querySelectorAll('[data-slot="label"] :is(img, svg)')].map((el) => {
        const box = el.getBoundingClientRect();
        return `${box.width}x${box.height}`;
      }),
      descriptions: [...main.querySelectorAll('[data-descriptions] p')].map((p) => text(p) ?? ''),
      notice: main.querySelector('[data-notice]') !== null,
      source: menu('source'),
      domain: menu('domain'),
    };
  });
}

const pickCard = (page: Page, label: string) => page.locator('[data-slot="item"]', { hasText: label }).click();

async function pick(page: Page, menu: 'source' | 'domain', option: string): Promise<void> {
  await page.locator(`[data-menu="${menu}"]`).click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

/** Replies to `cmd` held back, one per call, each answered by the test. */
function hold(core: PageCore, cmd: string): Deferred<unknown>[] {
  const held: Deferred<unknown>[] = [];
  core.reply(cmd, () => {
    const reply = deferred<unknown>();
    held.push(reply);
    return reply.promise;
  });
  return held;
}

/** Resolves once the put-back of the stored choice has read its last value and gone on from it. */
async function restored(shown: Shown, stores: Record<string, unknown>): Promise<void> {
  const source = stores['selected-source'];
  const last = typeof source === 'string' && BROWSER_IDS.includes(source) ? 'selected-domain' : 'selected-source';
  await expect.poll(() => callsOf(shown, 'store|get').some((c) => c.args.key === last)).toBe(true);
  await settled(shown.page);
}

/** Takes the component off the page, as leaving the page does. */
async function leave(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const root = document.getElementById('app') as unknown as {
      __vue_app__: { config: { globalProperties: { $router: Router } } };
    };
    await root.__vue_app__.config.globalProperties.$router.push('/elsewhere');
  });
  await page.locator('[role="radiogroup"]').waitFor({ state: 'detached' });
}

describe('the cards', () => {
  it.each([
    {
      name: 'on macos, with descriptions',
      platform: 'macos',
      props: { withDescriptions: true },
      cards: ['Spotify', 'Apple Music', 'Other sources'],
      columns: 3,
      descriptions: [REQUIRES, REQUIRES, 'e.g. web browser'],
    },
    {
      name: 'on linux, with descriptions: no Apple Music',
      platform: 'linux',
      props: { withDescriptions: true },
      cards: ['Spotify', 'Other sources'],
      columns: 2,
      descriptions: [REQUIRES, 'e.g. web browser'],
    },
    {
      name: 'on macos, without descriptions: one row',
      platform: 'macos',
      props: {},
      cards: ['Spotify', 'Apple Music', 'Other sources'],
      columns: 0,
      descriptions: [],
    },
  ])('$name', async ({ platform, props, cards, columns, descriptions }) => {
    const shown = await choice({ platform, props });
    await expect.poll(() => shows(shown.page)).toEqual({
      cards,
      chosen: 'Spotify',
      columns,
      pictures: cards.map(() => '24x24'),
      descriptions,
      notice: false,
      source: null,
      domain: null,
    });
    await settled(shown.page);
    expect(shown.writes()).toEqual([]);
    expect(polling(shown)).toEqual([]);
  });

  it('picking the card already chosen changes nothing', async () => {
    const shown = await choice({ stored: { provider: 'Apple' } });
    await expect.poll(async () => (await shows(shown.page)).chosen).toBe('Apple Music');
    await pickCard(shown.page, 'Apple Music');
    await settled(shown.page);
    expect(shown.writes()).toEqual([]);
    expect(await events(shown.page)).toEqual([]);
  });

  it.each([
    ['macos', 1],
    ['linux', 0],
  ])('"Other" after "Spotify" on %s: no session shown though one is stored, nothing stored until one is picked', async (platform, asked) => {
    const shown = await choice({ platform, stored: { provider: 'Spotify', 'selected-source': VLC, 'selected-domain': null } });
    await expect.poll(async () => (await shows(shown.page)).chosen).toBe('Spotify');
    await pickCard(shown.page, 'Other sources');

    await expect.poll(() => shows(shown.page)).toMatchObject({ chosen: 'Other sources', notice: true, source: 'Select a source...', domain: null });
    await expect.poll(() => events(shown.page)).toEqual([['provider', { provider: 'Other' }]]);
    await settled(shown.page);
    // The widget reads "Other" with the old session as that session: it must not see it before one is picked.
    expect(shown.writes()).toEqual([]);
    expect(stored(shown)).toEqual({ provider: 'Spotify', 'selected-source': VLC, 'selected-domain': null });
    expect(callsOf(shown, 'request_accessibility_permission')).toHaveLength(asked);
    expect(polling(shown)).toEqual([]);
  });
});

describe('a stored provider that names none', () => {
  let unread = true;
  it.each<[string, Start]>([
    ['the empty text', { stored: { provider: '' } }],
    [
      'a read that failed',
      {
        setup: (core) =>
          void core.reply('store|load', (args, { core: c }) => {
            if (args.path === PROVIDER && unread) {
              unread = false;
              throw new Error('provider.json cannot be read');
            }
            return c.store(String(args.path)).rid;
          }),
      },
    ],
  ])('(%s) lights no card, and the first pick is stored', async (_name, start) => {
    const shown = await choice(start);
    await expect.poll(() => shows(shown.page)).toMatchObject({ cards: ['Spotify', 'Apple Music', 'Other sources'], chosen: null });
    await pickCard(shown.page, 'Apple Music');
    await expect.poll(async () => (await shows(shown.page)).chosen).toBe('Apple Music');
    await expect.poll(() => shown.writes()).toEqual(['set provider="Apple"']);
    expect(stored(shown).provider).toBe('Apple');
    expect(await events(shown.page)).toEqual([['provider', { provider: 'Apple' }]]);
  });
});

describe('a stored "Other" put back', () => {
  it.each([
    ['a browser and its domain', CHROME_ON_YOUTUBE, 'Google Chrome', 'YouTube', [{ browser: CHROME }]],
    ['a browser without a domain', { provider: 'Other', 'selected-source': CHROME }, 'Google Chrome', 'Select a domain...', [{ browser: CHROME }]],
    ['a plain source', { provider: 'Other', 'selected-source': VLC, 'selected-domain': null }, 'VLC media player', null, []],
    ['no source', { provider: 'Other' }, 'Select a source...', null, []],
  ])('with %s: shown chosen, trust asked, listed, relisted every 3 s; nothing written, no polling', async (_name, stores, source, domain, listed) => {
    const shown = await choice({ stored: stores, clock: true });
    await expect.poll(() => shows(shown.page)).toMatchObject({ chosen: 'Other sources', notice: true, source, domain });
    await restored(shown, stores);
    expect(callsOf(shown, 'request_accessibility_permission')).toHaveLength(1);
    expect(callsOf(shown, 'list_browser_domains').map((c) => c.args)).toEqual(listed);

    const before = callsOf(shown, 'list_available_sessions').length;
    expect(before).toBeGreaterThan(0);
    await shown.app.clock!.runFor(3000);
    await expect.poll(() => callsOf(shown, 'list_available_sessions').length).toBe(before + 1);
    await shown.app.clock!.runFor(3000);
    await expect.poll(() => callsOf(shown, 'list_available_sessions').length).toBe(before + 2);

    await settled(shown.page);
    expect(shown.writes()).toEqual([]);
    expect(polling(shown)).toEqual([]);
    expect(await events(shown.page)).toEqual([]);
  });

  it('"Spotify" then clears the session shown, stores itself alone and stops the listings; "Other" again shows no session', async () => {
    const shown = await choice({ stored: CHROME_ON_YOUTUBE, clock: true });
    const { page } = shown;
    await expect.poll(() => shows(page)).toMatchObject({ source: 'Google Chrome', domain: 'YouTube' });
    await restored(shown, CHROME_ON_YOUTUBE);

    await pickCard(page, 'Spotify');
    await expect.poll(() => shows(page)).toMatchObject({ chosen: 'Spotify', notice: false, source: null, domain: null });
    await expect.poll(() => shown.writes()).toEqual(['set provider="Spotify"']);
    expect(stored(shown)).toEqual({ ...CHROME_ON_YOUTUBE, provider: 'Spotify' });
    const listings = callsOf(shown, 'list_available_sessions').length;
    await shown.app.clock!.runFor(9000);
    await settled(page);
    expect(callsOf(shown, 'list_available_sessions')).toHaveLength(listings);

    await pickCard(page, 'Other sources');
    await expect.poll(() => shows(page)).toMatchObject({ chosen: 'Other sources', source: 'Select a source...', domain: null });
    expect(await events(page)).toEqual([
      ['provider', { provider: 'Spotify' }],
      ['provider', { provider: 'Other' }],
    ]);
    expect(polling(shown)).toEqual([]);
  });
});

describe('the empty texts', () => {
  it.each<[string, Start, Partial<Shows>]>([
    ['no application listed', { stored: { provider: 'Other' }, sessions: [] }, { source: 'No sources', domain: null }],
    ['no domain open in the browser', { stored: { provider: 'Other', 'selected-source': SAFARI }, domains: { value: [] } }, { domain: 'No media domains found' }],
    [
      'a failed domain listing',
      { stored: CHROME_ON_YOUTUBE, domains: { error: 'Chrome is not scriptable' } },
      { source: 'Google Chrome', domain: 'No media domains found' },
    ],
  ])('with %s', async (_name, start, expected) => {
    const shown = await choice(start);
    await expect.poll(() => shows(shown.page)).toMatchObject(expected);
    await settled(shown.page);
    expect(shown.writes()).toEqual([]);
    expect(polling(shown)).toEqual([]);
  });
});

describe('picking a session', () => {
  const FOLLOW_VLC = ['stop_music', 'pause_native_providers', `init_music exact:${VLC}`];

  it.each([
    ['answer', { value: null }],
    ['fail', { error: 'System Events got an error' }],
  ])('that is no browser stores it with no domain, then moves the polling onto it; the native players %s', async (_name, pause) => {
    const shown = await choice({ stored: { provider: 'Other' }, setup: (core) => void core.reply('pause_native_providers', pause) });
    await pick(shown.page, 'source', 'VLC media player');
    // Stored before the restart: a widget starting meanwhile follows the same session.
    await expect.poll(() => log(shown)).toEqual([`set selected-source="${VLC}"`, 'save', 'set selected-domain=null', 'save', ...FOLLOW_VLC]);
    await expect.poll(() => events(shown.page)).toEqual([['other_source', { source: VLC }]]);
    expect(callsOf(shown, 'list_browser_domains')).toEqual([]);
  });

  it('after "Other" was picked from "Spotify" stores the source, then "Other", then moves the polling', async () => {
    const shown = await choice({ stored: { provider: 'Spotify', 'selected-source': CHROME, 'selected-domain': 'youtube.com' } });
    await expect.poll(async () => (await shows(shown.page)).chosen).toBe('Spotify');
    await pickCard(shown.page, 'Other sources');
    await pick(shown.page, 'source', 'VLC media player');
    await expect.poll(() => log(shown)).toEqual([
      `set selected-source="${VLC}"`,
      'save',
      'set selected-domain=null',
      'save',
      'set provider="Other"',
      ...FOLLOW_VLC,
    ]);
    expect(stored(shown)).toEqual({ provider: 'Other', 'selected-source': VLC, 'selected-domain': null });
  });

  it('that is a browser drops the domain stored for another and follows the browser; a domain picked then narrows it', async () => {
    const shown = await choice({ stored: CHROME_ON_YOUTUBE });
    const { page } = shown;
    await expect.poll(() => shows(page)).toMatchObject({ source: 'Google Chrome', domain: 'YouTube' });
    await restored(shown, CHROME_ON_YOUTUBE);
    await pick(page, 'source', 'Safari');
    await expect.poll(() => shows(page)).toMatchObject({ source: 'Safari', domain: 'Select a domain...' });
    const FOLLOW_SAFARI = ['stop_music', 'pause_native_providers', `init_music exact:${SAFARI}`];
    await expect.poll(() => log(shown)).toEqual([`set selected-source="${SAFARI}"`, 'save', 'set selected-domain=null', 'save', ...FOLLOW_SAFARI]);
    expect(stored(shown)).toEqual({ provider: 'Other', 'selected-source': SAFARI, 'selected-domain': null });
    expect(callsOf(shown, 'list_browser_domains').map((c) => c.args)).toContainEqual({ browser: SAFARI });
    await expect.poll(() => events(page)).toEqual([['other_source', { source: SAFARI }]]);

    await pick(page, 'domain', 'SoundCloud');
    await expect.poll(() => log(shown)).toEqual([
      `set selected-source="${SAFARI}"`,
      'save',
      'set selected-domain=null',
      'save',
      ...FOLLOW_SAFARI,
      'set selected-domain="soundcloud.com"',
      'save',
      'stop_music',
      'pause_native_providers',
      `init_music exact:${SAFARI}:soundcloud.com`,
    ]);
    await expect.poll(() => events(page)).toEqual([
      ['other_source', { source: SAFARI }],
      ['other_source', { source: SAFARI, domain: 'soundcloud.com' }],
    ]);
  });

  it.each([
    ['source', 'list_available_sessions', {}],
    ['domain', 'list_browser_domains', { browser: CHROME }],
  ] as const)('opening and closing the %s menu lists again each time', async (menu, cmd, args) => {
    const shown = await choice({ stored: CHROME_ON_YOUTUBE });
    const { page } = shown;
    await expect.poll(() => shows(page)).toMatchObject({ source: 'Google Chrome', domain: 'YouTube' });
    await settled(page);
    const before = callsOf(shown, cmd).length;
    await page.locator(`[data-menu="${menu}"]`).click();
    await page.getByRole('listbox').waitFor();
    await expect.poll(() => callsOf(shown, cmd).length).toBe(before + 1);
    await page.keyboard.press('Escape');
    await page.getByRole('listbox').waitFor({ state: 'detached' });
    await expect.poll(() => callsOf(shown, cmd).length).toBe(before + 2);
    expect(callsOf(shown, cmd).at(-1)!.args).toEqual(args);
  });
});

describe('replies that come late', () => {
  it('a listing asked before "Spotify" was chosen does not fill the list for the next "Other"', async () => {
    let listings: Deferred<unknown>[] = [];
    const shown = await choice({ setup: (core) => void (listings = hold(core, 'list_available_sessions')) });
    const { page } = shown;
    await expect.poll(() => listings.length).toBe(1);
    await pickCard(page, 'Other sources');
    await expect.poll(() => listings.length).toBe(2);
    await pickCard(page, 'Spotify');
    await expect.poll(async () => (await shows(page)).chosen).toBe('Spotify');
    for (const listing of listings) listing.resolve(SESSIONS);
    await settled(page);

    await pickCard(page, 'Other sources');
    await expect.poll(() => listings.length).toBe(3);
    await settled(page);
    expect((await shows(page)).source).toBe('No sources');
    listings[2]!.resolve([{ id: VLC, name: 'VLC media player' }]);
    await expect.poll(async () => (await shows(page)).source).toBe('Select a source...');
  });

  it("a browser's domains coming after another browser was picked stay out of the domain menu", async () => {
    let listings: Deferred<unknown>[] = [];
    const shown = await choice({ stored: { provider: 'Other' }, setup: (core) => void (listings = hold(core, 'list_browser_domains')) });
    const { page } = shown;
    await pick(page, 'source', 'Google Chrome');
    await expect.poll(() => listings.length).toBe(1);
    await pick(page, 'source', 'Safari');
    await expect.poll(() => callsOf(shown, 'list_browser_domains').at(-1)?.args).toEqual({ browser: SAFARI });
    const safari = listings.at(-1)!;
    safari.resolve([]);
    await expect.poll(async () => (await shows(page)).domain).toBe('No media domains found');

    listings[0]!.resolve(DOMAINS[CHROME]);
    await settled(page);
    expect(await shows(page)).toMatchObject({ source: 'Safari', domain: 'No media domains found' });
    expect(polling(shown).at(-1)).toBe(`init_music exact:${SAFARI}`);
  });

  it.each([
    ['its save', 'store|save', ['stop_music', 'pause_native_providers', `init_music exact:${TIDEWAVE}`]],
    [
      'its stop',
      'stop_music',
      ['stop_music', 'pause_native_providers', `init_music exact:${VLC}`, 'stop_music', 'pause_native_providers', `init_music exact:${TIDEWAVE}`],
    ],
  ])('two quick picks, the first held at %s, end with the polling on the second', async (_name, cmd, expected) => {
    const held = deferred<unknown>();
    const shown = await choice({ stored: { provider: 'Other' } });
    const { page, app } = shown;
    await expect.poll(async () => (await shows(page)).source).toBe('Select a source...');
    app.core.replyOnce(cmd, async () => {
      await held.promise;
      return cmd === 'stop_music' ? 'Task stopped.' : null;
    });
    await pick(page, 'source', 'VLC media player');
    await expect.poll(() => callsOf(shown, cmd)).toHaveLength(1);
    await pick(page, 'source', 'Tidewave');
    await settled(page);
    held.resolve(null);

    await expect.poll(() => polling(shown)).toEqual(expected);
    await settled(page);
    expect(polling(shown)).toEqual(expected);
    expect(stored(shown)).toMatchObject({ 'selected-source': TIDEWAVE, 'selected-domain': null });
    expect((await events(page)).at(-1)).toEqual(['other_source', { source: TIDEWAVE }]);
  });

  it.each([
    ['"Spotify" is chosen', (page: Page) => pickCard(page, 'Spotify')],
    ['the choice leaves the page', leave],
  ])('the listing timer stops when %s, with listings still unanswered', async (_name, end) => {
    let listings: Deferred<unknown>[] = [];
    const shown = await choice({
      stored: { provider: 'Other' },
      clock: true,
      setup: (core) => void (listings = hold(core, 'list_available_sessions')),
    });
    const { page, app } = shown;
    await expect.poll(async () => (await shows(page)).chosen).toBe('Other sources');
    await expect.poll(() => listings.length).toBe(2);
    await restored(shown, { provider: 'Other' });
    // Each tick lists, whether or not the one before has been answered.
    await app.clock!.runFor(6000);
    await expect.poll(() => listings.length).toBe(4);

    await end(page);
    await app.clock!.runFor(9000);
    for (const listing of listings) listing.resolve(SESSIONS);
    await settled(page);
    await app.clock!.runFor(9000);
    await settled(page);
    expect(listings).toHaveLength(4);
  });
});

describe('the provider settings page', () => {
  const TABLES = { en, fr } as Record<string, Record<string, string>>;
  const SHOWN = [
    'Provider settings',
    'Select your preferred streaming service, choosing between Apple Music and Spotify for seamless listening.',
    'Other sources',
    REQUIRES,
    REQUIRES,
    'e.g. web browser',
    'Playback controls',
    "Playback controls are hidden for other sources — they can't be driven reliably outside the native apps.",
  ];
  // Names that stand as they are in every language.
  const AS_THEY_ARE = ['Spotify', 'Apple Music', 'Google Chrome', 'YouTube'];

  it.each(['en', 'fr'])('in %s with "Other" chosen: every text translated, nothing cut off', async (language) => {
    // The description's English text differs from its key.
    const text = (key: string) => TABLES[language]![key]!;
    const app = await startApp({
      label: 'settings',
      route: '/settings/provider',
      stores: { 'settings.json': { language, 'start-at-login': false }, [PROVIDER]: CHROME_ON_YOUTUBE },
      setup: (core) => {
        core
          .reply('list_available_sessions', { value: SESSIONS })
          .reply('list_browser_domains', { value: DOMAINS[CHROME] })
          .reply('request_accessibility_permission', { value: true });
      },
    });
    app.account.route('GET', '/api/app/me', { status: 401, body: {} });
    const page = app.page();
    await page.setViewportSize({ width: 800, height: 660 });
    await mounted(page);
    await page.getByRole('heading', { name: text('Provider settings') }).waitFor();
    await expect
      .poll(() => shows(page, '#app'))
      .toMatchObject({ chosen: text('Other sources'), notice: true, source: 'Google Chrome', domain: 'YouTube' });

    const texts = await contentTexts(page);
    expect(texts.sort()).toEqual([...SHOWN.map(text), ...AS_THEY_ARE].sort());

    const cut = await cutOff(page);
    const artifacts = process.env.QUAVELY_ARTIFACTS;
    if (artifacts) {
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `settings-provider-other-${language}.png`) });
    }
    expect(cut).toEqual([]);
  });
});
