// The settings window's frame in real pages: the account area and what it
// does with the account (sign-out, a refused token, Twitch linking), the
// navigation, the header, the sign-in page and the e-mail verification alert.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Router } from 'vue-router';

import fr from '../../src/locales/fr.json';
import { goTo } from './settingsScene';
import { inAccount, storedToken, storeToken } from './support/account';
import type { AccountAnswer, AccountRoute } from './support/accountService';
import { consoleLines, mounted, startApp, type App, type AppOptions } from './support/app';
import type { PageCore } from './support/pageCore';
import { textsIn } from './support/texts';

const TOKEN = '9|frameKq2Lz';
const USER = { data: { name: 'Mira Vale', email_verified_at: null } };
const SETTINGS = 'settings.json';
const FRENCH = fr as Record<string, string>;

interface Start extends AppOptions {
  /** A token stored by an earlier sign-in. */
  token?: boolean;
  /** How the service answers GET /app/me. */
  me?: AccountRoute;
}

/** The settings window at `route` (default the sign-in page), 800 × 660 as its opener makes it. */
async function openSettings({ token = false, me = { status: 401, body: {} }, ...options }: Start = {}): Promise<App> {
  const app = await startApp({
    label: 'settings',
    route: '/login',
    ...options,
    setup: async (core) => {
      if (token) storeToken(core, TOKEN);
      // Read by the theme page as it opens.
      core.reply('get_theme_store', { value: { themeSlug: null, themeVariantId: null, view: null } });
      await options.setup?.(core);
    },
    accountSetup: (service) => {
      service.route('GET', '/api/theme', { body: { data: [] } });
      options.accountSetup?.(service);
    },
  });
  app.account.route('GET', '/api/app/me', me);
  await app.page().setViewportSize({ width: 800, height: 660 });
  await mounted(app.page());
  return app;
}

// Only the frame's own pieces are looked at, whatever a page puts beside them.
const accountArea = (page: Page) => page.locator('[data-account]');
const sidebar = (page: Page) => page.locator('aside');

interface AreaButton {
  label: string;
  outlined: boolean;
}

interface Area {
  placeholder: boolean;
  avatar: string | null;
  buttons: AreaButton[];
}

/** What the account area shows: the placeholder, the avatar's initials and its buttons and links. */
async function shownArea(page: Page): Promise<Area> {
  return accountArea(page).evaluate((area) => ({
    placeholder: area.querySelector('.animate-pulse.rounded-full') !== null,
    avatar: area.querySelector('[data-slot="fallback"]')?.textContent ?? null,
    buttons: [...area.querySelectorAll('button, a')].map((el) => ({
      label: el.textContent?.trim() ?? '',
      // Outlined neutral buttons carry the ring of the pages' theme; ghost ones do not.
      outlined: el.classList.contains('ring-inset'),
    })),
  }));
}

const SIGNED_OUT: Area = { placeholder: false, avatar: null, buttons: [{ label: 'Log in', outlined: true }] };
const NOT_CONFIRMED: Area = {
  placeholder: false,
  avatar: null,
  buttons: [
    { label: 'Retry', outlined: true },
    { label: 'Log in', outlined: false },
  ],
};
const SIGNED_IN: Area = { placeholder: false, avatar: 'MV', buttons: [{ label: 'Log out', outlined: false }] };

/**
 * The sidebar's entries as they are drawn: lit is light (the colour of the
 * section headings) and medium-weight, muted is neither. Under the pointer an
 * entry lights up too, but keeps its regular weight.
 */
function drawnEntries(page: Page): Promise<{ label: string; lit: boolean; muted: boolean; hovered: boolean }[]> {
  return sidebar(page)
    .locator('nav')
    .evaluate((nav) => {
      const light = getComputedStyle(nav.querySelector('h2')!).color;
      return [...nav.querySelectorAll('a, button')].map((el) => {
        const { color, fontWeight } = getComputedStyle(el);
        return {
          label: el.textContent?.trim() ?? '',
          lit: color === light && fontWeight === '500',
          muted: color !== light && fontWeight === '400',
          hovered: el.matches(':hover'),
        };
      });
    });
}

/** The labels of the sidebar's highlighted entries. */
async function activeEntries(page: Page): Promise<string[]> {
  return (await drawnEntries(page)).filter((e) => e.lit).map((e) => e.label);
}

const toast = (page: Page, title: string) => page.locator('[data-slot="title"]', { hasText: title });

describe('the account area', () => {
  it.each<[string, Start, Area]>([
    ['no token: the outlined "Log in"', {}, SIGNED_OUT],
    ['a token the service confirms: the avatar and "Log out"', { token: true, me: { body: USER } }, SIGNED_IN],
    ['a token the service could not confirm: "Retry" and a ghost "Log in"', { token: true, me: { status: 500, body: {} } }, NOT_CONFIRMED],
  ])('shows %s', async (_name, start, expected) => {
    const app = await openSettings(start);
    await expect.poll(() => shownArea(app.page())).toEqual(expected);
  });

  it('shows the round placeholder while the user is loading, then the user', async () => {
    let answer!: () => void;
    const held = new Promise<void>((resolve) => (answer = resolve));
    const app = await openSettings({
      token: true,
      me: async () => {
        await held;
        return { body: USER };
      },
    });
    await expect.poll(() => app.account.received('GET', '/api/app/me').length).toBe(1);
    expect(await shownArea(app.page())).toEqual({ placeholder: true, avatar: null, buttons: [] });
    answer();
    await expect.poll(() => shownArea(app.page())).toEqual(SIGNED_IN);
  });

  it('says "Connected" beside the avatar at once when pointed at', async () => {
    const app = await openSettings({ token: true, me: { body: USER } });
    const page = app.page();
    await expect.poll(() => shownArea(page)).toEqual(SIGNED_IN);
    await accountArea(page).locator('[data-slot="fallback"]').hover();
    await page.getByRole('tooltip').filter({ hasText: 'Connected' }).waitFor({ state: 'attached' });
  });

  it('gives "Log in" the way to the sign-in page', async () => {
    const app = await openSettings();
    const page = app.page();
    await goTo(page, '/settings/global');
    await expect.poll(() => shownArea(page)).toEqual(SIGNED_OUT);
    await accountArea(page).getByRole('link', { name: 'Log in' }).click();
    await expect.poll(() => page.evaluate(() => location.pathname)).toBe('/login');
  });

  it.each([
    ['known', '3.5.0', 'v3.5.0'],
    ['unknown', null, null],
  ])('ends with the version line when the version is %s', async (_name, version, line) => {
    const app = await openSettings({
      setup: (core) => void (version === null && core.reply('app|version', { error: 'no version' })),
    });
    const shown = async () => (await sidebar(app.page()).locator(':scope > p').allTextContents()).map((t) => t.trim());
    await expect.poll(() => shownArea(app.page())).toEqual(SIGNED_OUT);
    await expect.poll(shown).toEqual(line === null ? [] : [line]);
  });
});

describe('a token the service refuses', () => {
  it('is forgotten on a 401: the vault record goes and the area offers "Log in"', async () => {
    const app = await openSettings({ token: true, me: { status: 401, body: {} } });
    await expect.poll(() => storedToken(app.core)).toBeUndefined();
    await expect.poll(() => shownArea(app.page())).toEqual(SIGNED_OUT);
    expect(await inAccount(app.page(), (a) => a.token.value)).toBeUndefined();
    expect(app.account.received('GET', '/api/app/me')[0]!.headers.authorization).toBe(`Bearer ${TOKEN}`);
  });

  it('is kept through any other failure, and "Retry" asks again', async () => {
    let status = 503;
    const app = await openSettings({ token: true, me: () => (status === 200 ? { body: USER } : { status, body: {} }) });
    const page = app.page();
    await expect.poll(() => shownArea(page)).toEqual(NOT_CONFIRMED);
    expect(storedToken(app.core)).toBe(TOKEN);
    const before = app.account.received('GET', '/api/app/me').length;

    status = 200;
    await accountArea(page).getByRole('button', { name: 'Retry' }).click();
    await expect.poll(() => shownArea(page)).toEqual(SIGNED_IN);
    expect(app.account.received('GET', '/api/app/me')).toHaveLength(before + 1);
    expect(storedToken(app.core)).toBe(TOKEN);
  });

  it('is not at stake when the vault was busy and the request went out without it', async () => {
    const busy = { error: 'the vault is busy' };
    const app = await openSettings({
      token: true,
      me: (request) => (request.headers.authorization === undefined ? { status: 401, body: {} } : { body: USER }),
      setup: (core) => void core.replyOnce('vault|get_store_record', busy).replyOnce('vault|get_store_record', busy),
    });
    const page = app.page();
    await expect.poll(() => app.account.received('GET', '/api/app/me').length).toBe(1);
    await expect.poll(() => shownArea(page)).toEqual(SIGNED_OUT);
    expect(app.account.received('GET', '/api/app/me')[0]!.headers.authorization).toBeUndefined();
    expect(storedToken(app.core)).toBe(TOKEN);

    // The vault answers again: the next page's frame finds the token, and the user.
    await goTo(page, '/settings/global');
    await expect.poll(() => shownArea(page)).toEqual(SIGNED_IN);
  });
});

describe('signing out', () => {
  it.each<[string, AccountAnswer, boolean]>([
    ['accepted', { status: 204 }, false],
    ['refused with 401', { status: 401, body: {} }, true],
    ['left without a reply', { noReply: true }, true],
  ])('with the logout request %s, forgets the token and the Twitch status and says so', async (_name, answer, logged) => {
    const app = await openSettings({
      token: true,
      me: (request) => (request.headers.authorization === undefined ? { status: 401, body: {} } : { body: USER }),
    });
    const page = app.page();
    const lines = consoleLines(page);
    app.account
      .route('POST', '/api/app/logout', answer)
      .route('GET', '/api/app/twitch/status', { body: { data: { status: 'connected', twitch_username: 'mira' } } });
    await expect.poll(() => shownArea(page)).toEqual(SIGNED_IN);
    await inAccount(page, (a) => a.useTwitch().fetchTwitchStatus());

    await accountArea(page).getByRole('button', { name: 'Log out' }).click();

    await toast(page, 'Signed out').waitFor();
    expect(await page.getByText('You have been logged out of your account.', { exact: true }).count()).toBe(1);
    await expect.poll(() => shownArea(page)).toEqual(SIGNED_OUT);
    expect(storedToken(app.core)).toBeUndefined();
    expect(app.account.received('POST', '/api/app/logout')[0]!.headers.authorization).toBe(`Bearer ${TOKEN}`);
    expect(app.account.received('GET', '/api/app/me').at(-1)!.headers.authorization).toBeUndefined();
    expect(
      await inAccount(page, (a) => {
        const twitch = a.useTwitch();
        return [twitch.twitchAccount.value, twitch.fetchStatus.value];
      }),
    ).toEqual([undefined, 'idle']);
    expect(lines.some((line) => line.startsWith('Logout request failed:'))).toBe(logged);
    expect(lines.filter((line) => line.includes(TOKEN))).toEqual([]);
  });
});

describe('a sign-out the vault refuses', () => {
  it.each<[string, (core: PageCore) => void]>([
    ['cannot remove the record', (core) => void core.reply('vault|remove_store_record', { error: 'the vault is locked' })],
    ['cannot write the file', (core) => void core.reply('vault|save', { error: 'no space left on the device' })],
  ])('when it %s: says so and stays signed in, in the file, the open vault and the service', async (name, fail) => {
    const app = await openSettings({
      token: true,
      me: (request) => (request.headers.authorization === undefined ? { status: 401, body: {} } : { body: USER }),
    });
    const page = app.page();
    const lines = consoleLines(page);
    app.account.route('POST', '/api/app/logout', { status: 204 });
    await expect.poll(() => shownArea(page)).toEqual(SIGNED_IN);
    fail(app.core);

    await accountArea(page).getByRole('button', { name: 'Log out' }).click();

    await toast(page, 'Sign-out failed').waitFor();
    expect(
      await page
        .getByText('Your sign-in could not be removed from this computer, so you are still signed in. Please try again.', { exact: true })
        .count(),
    ).toBe(1);
    expect(await toast(page, 'Signed out').count()).toBe(0);
    expect(await shownArea(page)).toEqual(SIGNED_IN);
    // The token still signs the user in: nothing told the service otherwise, and the next read finds it.
    expect(app.account.received('POST', '/api/app/logout')).toEqual([]);
    expect(storedToken(app.core)).toBe(TOKEN);
    expect(await inAccount(page, (a) => a.loadToken())).toBe(TOKEN);
    expect(lines.some((line) => line.startsWith('Failed to remove the stored sign-in:'))).toBe(true);
    expect(lines.filter((line) => line.includes(TOKEN))).toEqual([]);
    const artifacts = process.env.QUAVELY_ARTIFACTS;
    if (artifacts && name.includes('file')) {
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, 'settings-sign-out-failed.png') });
    }
  });
});

describe('Twitch linking reported on the sign-in page', () => {
  it.each([
    ['success', 'Twitch linked', 'Your Twitch account has been successfully linked.', ['idle']],
    ['denied', 'Twitch connection failed', 'Something went wrong while connecting your Twitch account. Please try again.', ['success']],
  ])('a callback with status %s shows "%s"', async (status, title, text, twitchAfter) => {
    const app = await openSettings({ token: true, me: { body: USER } });
    const page = app.page();
    app.account.route('GET', '/api/app/twitch/status', { body: { data: { status: 'pending', twitch_username: 'mira' } } });
    await expect.poll(() => shownArea(page)).toEqual(SIGNED_IN);
    await inAccount(page, (a) => a.useTwitch().fetchTwitchStatus());

    await app.emit('twitch-callback', `quavely://twitch/callback?status=${status}`);

    await toast(page, title).waitFor();
    expect(await page.getByText(text, { exact: true }).count()).toBe(1);
    // A link changes the Twitch status, so the cached one goes; the user comes from its cache.
    expect(await inAccount(page, (a) => [a.useTwitch().fetchStatus.value])).toEqual(twitchAfter);
    expect(app.account.received('GET', '/api/app/me')).toHaveLength(1);
  });
});

describe('the navigation', () => {
  it('highlights the entry of the page shown, across pages, with one user request for the window', async () => {
    const app = await openSettings({ token: true, me: { body: USER } });
    const page = app.page();
    await expect.poll(() => shownArea(page)).toEqual(SIGNED_IN);
    expect(await activeEntries(page)).toEqual([]);

    for (const [path, entry] of [
      ['/settings/global', 'Global settings'],
      ['/settings/faq', 'FAQ'],
      ['/settings/provider', 'Music provider'],
      ['/settings/theme', 'Player theme'],
      ['/login', null],
      ['/settings/data', 'Data'],
    ] as const) {
      await goTo(page, path);
      await expect.poll(() => activeEntries(page)).toEqual(entry === null ? [] : [entry]);
      // The others are muted, unless under the pointer.
      expect((await drawnEntries(page)).filter((e) => !e.lit && !e.muted && !e.hovered)).toEqual([]);
      expect(await shownArea(page)).toEqual(SIGNED_IN);
    }
    expect(app.account.received('GET', '/api/app/me')).toHaveLength(1);
  });

  it('opens the theme store window from "Theme store", acknowledges the catalogue and never highlights it', async () => {
    const app = await openSettings();
    const page = app.page();
    app.account.route('GET', '/api/theme/catalog-updated-at', { body: { data: { updated_at: '2030-05-09T00:00:00Z' } } });
    await goTo(page, '/settings/theme');

    await sidebar(page).getByRole('button', { name: 'Theme store' }).click();

    await expect.poll(() => app.core.store(SETTINGS).data.get('theme-catalog-last-fetch')).toBe('2030-05-09T00:00:00Z');
    expect(app.core.windows.get('store')).toMatchObject({ url: '/store', title: 'Store', width: 1024, height: 768 });
    expect(app.account.received('GET', '/api/theme/catalog-updated-at')).toHaveLength(1);
    expect(await activeEntries(page)).toEqual(['Player theme']);
    expect(page.url()).toMatch(/\/settings\/theme$/);
  });
});

describe('the header', () => {
  it('opens the wizard, the social profile in the browser, and closes the window', async () => {
    const app = await openSettings();
    const page = app.page();
    const header = page.locator('header');
    expect(await header.getByRole('img', { name: 'X' }).count()).toBe(1);

    await header.getByRole('button', { name: 'Follow us on X!' }).click();
    await expect.poll(() => app.calls({ cmd: 'opener|open_url' }).map((c) => c.args)).toEqual([{ url: 'https://x.com/quavelyapp' }]);

    await header.getByRole('button', { name: 'Open wizard setup' }).click();
    await expect.poll(() => app.core.windows.get('wizard')?.url).toBe('/wizard/step-1');

    await header.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => app.calls({ cmd: 'window|close' }).map((c) => c.args)).toEqual([{ label: 'settings' }]);
  });
});

describe('the sign-in page', () => {
  it.each([
    ['Forgot password?', 'https://quavely.vantorelworks.fr/forgot-password'],
    ['Sign up', 'https://quavely.vantorelworks.fr/signup'],
  ])('"%s" opens %s in the browser and stays on the page', async (label, url) => {
    const app = await openSettings();
    const page = app.page();
    await page.getByRole('button', { name: 'Authenticate' }).waitFor();
    await page.getByRole('button', { name: label }).click();
    await expect.poll(() => app.calls({ cmd: 'opener|open_url' }).map((c) => c.args)).toEqual([{ url }]);
    expect(new URL(page.url()).pathname).toBe('/login');
  });

  // Every text of the frame and the sign-in page, by key.
  const SHOWN_KEYS = [
    'Follow us on X!',
    'Open wizard setup',
    'Widget',
    'Global settings',
    'Music provider',
    'Appearance',
    'Player theme',
    'Theme store',
    'Streaming',
    'Twitch',
    'Help',
    'FAQ',
    'Advanced',
    'Data',
    'Log in',
    'Authenticate',
    'Forgot password?',
    'or',
    'Sign up',
  ];

  it.each([
    ['en', (key: string) => key],
    ['fr', (key: string) => FRENCH[key]!],
  ])('fits the 800 × 660 window in %s, every text translated and nothing cut off', async (language, text) => {
    const app = await openSettings({ stores: { [SETTINGS]: { language } } });
    const page = app.page();
    await page.getByRole('button', { name: text('Authenticate') }).waitFor();
    await expect.poll(async () => (await sidebar(page).locator(':scope > p').textContent())?.trim()).toBe('v3.5.0');
    await expect.poll(() => shownArea(page)).toEqual({ ...SIGNED_OUT, buttons: [{ label: text('Log in'), outlined: true }] });

    const texts = await textsIn(page.locator('#app'));
    // Besides them: the logo's word, the X mark's own title and the version.
    expect(texts.sort()).toEqual([...SHOWN_KEYS.map(text), 'quavely', 'X', 'v3.5.0'].sort());

    const overflow = await page.evaluate(() => {
      const view = { width: window.innerWidth, height: window.innerHeight };
      const outside = [...document.querySelectorAll('#app *')].filter((el) => {
        const box = el.getBoundingClientRect();
        if (box.width === 0 && box.height === 0) return false;
        return box.left < 0 || box.top < 0 || box.right > view.width || box.bottom > view.height;
      });
      // A text cut by its box is wider than the box shows.
      const clipped = [...document.querySelectorAll('#app *')].filter(
        (el) => el instanceof HTMLElement && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1,
      );
      return [...outside, ...clipped].map((el) => `${el.tagName} ${el.textContent?.trim().slice(0, 30)}`);
    });
    expect(overflow).toEqual([]);

    const artifacts = process.env.QUAVELY_ARTIFACTS;
    if (artifacts) {
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `settings-login-${language}.png`) });
    }
  });
});

describe('the e-mail verification alert', () => {
  interface Probe {
    user?: Record<string, unknown>;
    userStatus: string;
  }

  /** Shows the alert alone on a page of its own with these properties. */
  async function showAlert(page: Page, props: Probe): Promise<void> {
    await inAccount(
      page,
      async (a, given) => {
        const root = document.getElementById('app') as unknown as {
          __vue_app__: { config: { globalProperties: { $router: Router } } };
        };
        const router = root.__vue_app__.config.globalProperties.$router;
        const path = `/alert-${Math.random().toString(36).slice(2)}`;
        router.addRoute({ path, component: a.EmailVerificationAlert, props: given });
        await router.push(path);
      },
      props,
    );
  }

  const title = (page: Page) => page.getByText('Email not verified!', { exact: true });

  it.each<[string, Probe, boolean]>([
    ['null', { user: { name: 'Mira', email_verified_at: null }, userStatus: 'success' }, true],
    ['absent', { user: { name: 'Mira' }, userStatus: 'success' }, true],
    ['the empty text', { user: { name: 'Mira', email_verified_at: '' }, userStatus: 'success' }, true],
    ['a date', { user: { name: 'Mira', email_verified_at: '2030-01-02T03:04:05Z' }, userStatus: 'success' }, false],
    ['null while the user is loading', { user: { name: 'Mira', email_verified_at: null }, userStatus: 'pending' }, false],
    ['of no user, the request failed', { userStatus: 'error' }, false],
  ])('with the verification date %s, shows: %s', async (_name, props, shown) => {
    const app = await openSettings({ route: '/nowhere' });
    const page = app.page();
    await showAlert(page, props);
    // The probe's page is in, alone: the alert has had its chance.
    await expect.poll(() => page.locator('aside').count()).toBe(0);
    await expect.poll(() => title(page).count()).toBe(shown ? 1 : 0);
    if (shown) {
      expect(
        await page
          .getByText(
            'Please verify your email address to access all features. You should reopen settings window to see the changes when verification is completed.',
          )
          .count(),
      ).toBe(1);
    }
  });

  const UNVERIFIED: Probe = { user: { name: 'Mira', email_verified_at: null }, userStatus: 'success' };

  it.each<[string, AccountAnswer, string, string, boolean]>([
    ['accepted', { status: 202 }, 'Verification email sent', 'Please check your inbox to verify your email address.', false],
    ['refused', { status: 500, body: {} }, 'Error', 'Failed to send verification email. Please try again.', true],
  ])('resending, %s, shows a spinner, then says so', async (_name, answer, heading, text, logged) => {
    const app = await openSettings({ route: '/nowhere', token: true });
    const page = app.page();
    const lines = consoleLines(page);
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    app.account.route('POST', '/api/app/email/verification-notification', async () => {
      await held;
      return answer;
    });
    await inAccount(page, (a) => a.loadToken());
    await showAlert(page, UNVERIFIED);

    const button = page.getByRole('button', { name: 'Resend verification email' });
    await button.click();
    await expect.poll(() => button.locator('.animate-spin').count()).toBe(1);
    release();

    await toast(page, heading).waitFor();
    expect(await page.getByText(text, { exact: true }).count()).toBe(1);
    await expect.poll(() => button.locator('.animate-spin').count()).toBe(0);
    expect(await title(page).count()).toBe(1);
    const [sent] = app.account.received('POST', '/api/app/email/verification-notification');
    expect(sent!.headers.authorization).toBe(`Bearer ${TOKEN}`);
    expect(lines.some((line) => line.startsWith('error'))).toBe(logged);
  });

  it('sends nothing and shows nothing without a token in memory', async () => {
    const app = await openSettings({ route: '/nowhere', token: true });
    const page = app.page();
    app.account.route('POST', '/api/app/email/verification-notification', { status: 202 });
    // A token in the vault that this window has not read yet.
    await showAlert(page, UNVERIFIED);
    await page.getByRole('button', { name: 'Resend verification email' }).click();
    expect(await inAccount(page, (a) => a.token.value)).toBeUndefined();
    expect(app.account.received('POST', '/api/app/email/verification-notification')).toEqual([]);
    expect(await page.locator('[data-slot="title"]').filter({ hasText: /sent|Error/ }).count()).toBe(0);
  });
});

describe('the settings pages', () => {
  const PAGES = [
    ['/settings/global', 'Global settings', 'Always on top', 'Global settings'],
    ['/settings/provider', 'Provider settings', 'Other sources', 'Music provider'],
    ['/settings/theme', 'Theme settings', 'Theme list', 'Player theme'],
    ['/settings/streaming', 'Streaming', 'What you unlock by sharing your listens', 'Twitch'],
    ['/settings/data', 'Reset', 'Factory reset', 'Data'],
    ['/settings/faq', 'Frequently Asked Questions', 'How do I configure the widget?', 'FAQ'],
  ] as const;

  it.each(
    PAGES.flatMap(([path, title, content, entry]) =>
      (['en', 'fr'] as const).map((language) => ({ path, title, content, entry, language })),
    ),
  )('$path in $language: its title, its content, its entry lit, nothing cut off', async ({ path, title, content, entry, language }) => {
    const text = (key: string) => (language === 'fr' ? FRENCH[key]! : key);
    // Opened on the page itself, as the window opens on its first route.
    const app = await openSettings({ route: path, token: true, me: { body: USER }, stores: { [SETTINGS]: { language } } });
    const page = app.page();

    // The page's own title: a sidebar section may bear the same name.
    await page.getByRole('heading', { name: text(title), level: 1 }).waitFor();
    await page.getByText(text(content), { exact: true }).first().waitFor();
    await expect.poll(() => activeEntries(page)).toEqual([text(entry)]);
    // The e-mail alert belongs to the global settings page alone.
    // It waits for the user's answer, which may come after the page is drawn.
    await expect.poll(() => page.getByText(text('Email not verified!')).count()).toBe(path === '/settings/global' ? 1 : 0);

    const cut = await page.evaluate(() =>
      [...document.querySelectorAll('#app *')]
        .filter((el) => {
          if (!(el instanceof HTMLElement) || el.clientWidth === 0) return false;
          const box = el.getBoundingClientRect();
          // Only the content area scrolls, and only downwards.
          return el.scrollWidth > el.clientWidth + 1 || box.left < 0 || box.right > window.innerWidth;
        })
        .map((el) => `${el.tagName} ${el.textContent?.trim().slice(0, 30)}`),
    );
    // Taken before judging, so a failure can be looked at.
    const artifacts = process.env.QUAVELY_ARTIFACTS;
    if (artifacts) {
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `settings-${path.split('/').pop()}-${language}.png`) });
    }
    expect(cut).toEqual([]);
  });
});
