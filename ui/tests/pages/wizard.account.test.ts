// The wizard's sign-in step: its states in their order of precedence, the
// Twitch status once signed in, a sign-in that stays on the step, linking
// with its 120 s wait, the bot, and leaving the step mid-wait.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { deferred } from '../support/deferred';
import { settled } from './settingsScene';
import { storedToken, storeToken } from './support/account';
import type { AccountAnswer, AccountRoute } from './support/accountService';
import { watchWaits } from './support/waits';
import { openWizard, type Wizard } from './wizardScene';

const TOKEN = '7|wizardKq2';
const AUTH_URL = 'https://auth.example.test/twitch/authorize?state=w1';
const STATUS_PATH = '/api/app/twitch/status';
const WAIT_MS = 120_000;
const twitch = (status: string, username = 'mira_plays'): AccountAnswer => ({ body: { data: { status, twitch_username: username } } });

interface Open {
  /** Signed in as this user; null: no token and the service refuses. */
  user?: Record<string, unknown> | null;
  me?: AccountRoute;
  twitch?: AccountRoute;
  authUrl?: AccountRoute;
  connect?: AccountRoute;
  signin?: AccountRoute;
  clock?: boolean;
}

async function openAccount(o: Open = {}): Promise<Wizard> {
  const signedIn = o.user !== null;
  return openWizard({
    route: '/wizard/step-7',
    clock: o.clock,
    setup: (core) => {
      if (signedIn) storeToken(core, TOKEN);
    },
    accountSetup: (service) => {
      service
        .route('GET', '/api/app/me', o.me ?? (signedIn ? { body: { data: o.user ?? { name: 'Mira Vale' } } } : { status: 401, body: {} }))
        .route('GET', STATUS_PATH, o.twitch ?? twitch('auth_revoked'))
        .route('GET', '/api/app/twitch/auth-url', o.authUrl ?? { body: { url: AUTH_URL } })
        .route('POST', '/api/app/twitch/connect', o.connect ?? { status: 204 })
        .route('POST', '/api/app/signin', o.signin ?? { body: { token: TOKEN } });
    },
  });
}

interface Shows {
  state: string | null;
  /** The step's texts, whitespace folded. */
  texts: string[];
  buttons: string[];
  placeholder: boolean;
  spinner: boolean;
}

function shows(page: Page): Promise<Shows> {
  return page.locator('[data-wizard-account]').evaluate((root) => {
    const box = root.firstElementChild;
    const fold = (text: string | null | undefined) => text?.replace(/\s+/g, ' ').trim() ?? '';
    return {
      state: box?.getAttribute('data-state') ?? null,
      texts: [...root.querySelectorAll('p')].map((p) => fold((p as HTMLElement).innerText)),
      buttons: [...root.querySelectorAll<HTMLElement>('button')].map((b) => fold(b.innerText)),
      placeholder: root.querySelector('[data-twitch-placeholder]') !== null,
      spinner: root.querySelector('.animate-spin') !== null,
    };
  });
}

const SIGNED_IN = 'Signed in as Mira Vale';
const CONNECT_TWITCH = { state: 'signed-in', texts: [SIGNED_IN], buttons: ['Connect Twitch'], placeholder: false, spinner: false };
const BOT_NOTE = 'Connecting the bot requires permissions on your channel so it can respond to quavely commands in your chat.';
const LEFT_CHAT = {
  state: 'signed-in',
  texts: [SIGNED_IN, 'Twitch linked as mira_plays', BOT_NOTE],
  buttons: ['Connect the bot'],
  placeholder: false,
};
const IN_CHAT = {
  state: 'signed-in',
  texts: [SIGNED_IN, 'Twitch linked as mira_plays', 'Bot has joined your channel. Type !quavely in your chat to get the current song.'],
  buttons: [],
  placeholder: false,
};
const twitchButton = (page: Page) => page.locator('[data-connect-twitch]');

/**
 * The Twitch status requests so far, once the step's start has settled: the
 * token read and the sign-in both ask for it, so what counts is what an
 * action adds.
 */
async function statusAsked(w: Wizard): Promise<() => number> {
  await settled(w.page);
  await new Promise((resolve) => setTimeout(resolve, 300));
  const before = w.app.account.received('GET', STATUS_PATH).length;
  return () => w.app.account.received('GET', STATUS_PATH).length - before;
}

describe('the states', () => {
  it('a spinner until the user is read, then the sign-in form and "Sign up"', async () => {
    const held = deferred();
    const { page } = await openAccount({
      user: null,
      me: async () => {
        await held.promise;
        return { status: 401, body: {} };
      },
    });
    await expect.poll(() => shows(page)).toMatchObject({ state: 'loading', spinner: true });
    held.resolve();
    await expect.poll(() => shows(page)).toMatchObject({
      state: 'signed-out',
      texts: ['No account yet? Sign up'],
      buttons: ['Authenticate', 'Sign up'],
    });
    expect(await page.getByPlaceholder('Enter your email address').count()).toBe(1);
  });

  it.each<[string, AccountRoute, Partial<Shows>]>([
    ['the status request failed: "Connect Twitch"', { status: 500, body: {} }, CONNECT_TWITCH],
    ['"auth_revoked": "Connect Twitch"', twitch('auth_revoked'), CONNECT_TWITCH],
    ['"pending": linked, "Connect the bot" and its note', twitch('pending'), LEFT_CHAT],
    ['"disconnected": linked, "Connect the bot" and its note', twitch('disconnected'), LEFT_CHAT],
    ['"connected": linked, the bot in the chat', twitch('connected'), IN_CHAT],
  ])('signed in, %s', async (_name, route, expected) => {
    const { app, page } = await openAccount({ twitch: route });
    await expect.poll(() => shows(page)).toMatchObject(expected);
    expect(app.account.received('GET', STATUS_PATH).at(-1)!.headers.authorization).toBe(`Bearer ${TOKEN}`);
  });

  it('signed in, a placeholder while the Twitch status is coming', async () => {
    const held = deferred<AccountAnswer>();
    const { page } = await openAccount({ twitch: () => held.promise });
    await expect.poll(() => shows(page)).toMatchObject({ state: 'signed-in', texts: [SIGNED_IN], buttons: [], placeholder: true });
    expect(await page.locator('[data-twitch-placeholder]').evaluate((el) => [el.clientWidth, el.clientHeight])).toEqual([160, 40]);
    held.resolve(twitch('connected'));
    await expect.poll(() => shows(page)).toMatchObject(IN_CHAT);
  });

  it('"Sign up" opens the web site\'s sign-up page', async () => {
    const { app, page } = await openAccount({ user: null });
    await page.locator('[data-sign-up]').click();
    await expect.poll(() => app.calls({ cmd: 'opener|open_url' }).map((c) => c.args.url)).toEqual([
      expect.stringMatching(/^https:\/\/[^/]+\/signup$/),
    ]);
  });
});

describe('signing in on the step', () => {
  it('turns the step to the signed-in state and asks for the Twitch status, without leaving it', async () => {
    const { app, page } = await openAccount({ user: null });
    await expect.poll(() => shows(page)).toMatchObject({ state: 'signed-out' });
    expect(app.account.received('GET', STATUS_PATH)).toHaveLength(0);
    // From now on the service knows the user.
    app.account.route('GET', '/api/app/me', { body: { data: { name: 'Mira Vale' } } });

    await page.getByPlaceholder('Enter your email address').fill('mira@example.test');
    await page.getByPlaceholder('Type your password').fill('correct horse');
    await page.getByRole('button', { name: 'Authenticate' }).click();

    await expect.poll(() => shows(page)).toMatchObject(CONNECT_TWITCH);
    expect(await page.evaluate(() => location.pathname)).toBe('/wizard/step-7');
    expect(storedToken(app.core)).toBe(TOKEN);
    expect(app.account.received('GET', STATUS_PATH)[0]!.headers.authorization).toBe(`Bearer ${TOKEN}`);
  });
});

describe('linking Twitch', () => {
  it('opens the authorisation page and waits; a successful callback ends the wait and asks for the status', async () => {
    const w = await openAccount();
    const { app, page } = w;
    await expect.poll(() => shows(page)).toMatchObject(CONNECT_TWITCH);
    const asked = await statusAsked(w);
    await twitchButton(page).click();
    await expect.poll(() => app.calls({ cmd: 'opener|open_url' }).map((c) => c.args.url)).toEqual([AUTH_URL]);
    await expect.poll(() => shows(page)).toMatchObject({ buttons: ['Waiting for Twitch...'], spinner: true });
    expect(await twitchButton(page).isDisabled()).toBe(true);

    app.account.route('GET', STATUS_PATH, twitch('pending'));
    await app.emit('twitch-callback', 'quavely://twitch/callback?status=success');
    await expect.poll(() => shows(page)).toMatchObject(LEFT_CHAT);
    expect(asked()).toBe(1);
  });

  it.each([
    ['a refusal', 'quavely://twitch/callback?status=denied'],
    ['a payload that is no URL', 'twitch callback'],
  ])('a callback with %s only ends the wait', async (_name, payload) => {
    const w = await openAccount();
    const { app, page } = w;
    await expect.poll(() => shows(page)).toMatchObject(CONNECT_TWITCH);
    const asked = await statusAsked(w);
    await twitchButton(page).click();
    await expect.poll(() => shows(page)).toMatchObject({ buttons: ['Waiting for Twitch...'] });
    await app.emit('twitch-callback', payload);
    await expect.poll(() => shows(page)).toMatchObject(CONNECT_TWITCH);
    await settled(page);
    expect(asked()).toBe(0);
  });

  it('waits 120 s, then offers "Connect Twitch" again', async () => {
    const { app, page } = await openAccount({ clock: true });
    await expect.poll(() => shows(page)).toMatchObject(CONNECT_TWITCH);
    await twitchButton(page).click();
    await expect.poll(() => shows(page)).toMatchObject({ buttons: ['Waiting for Twitch...'] });
    await app.clock!.runFor(WAIT_MS - 1_000);
    expect((await shows(page)).buttons).toEqual(['Waiting for Twitch...']);
    await app.clock!.runFor(1_000);
    await expect.poll(() => shows(page)).toMatchObject(CONNECT_TWITCH);
  });

  it.each<[string, AccountRoute]>([
    ['no address can be had', { status: 403, body: {} }],
    ['the address is not a web page', { body: { url: 'javascript:alert(1)' } }],
  ])('when %s: no wait, no message, "Connect Twitch" stays', async (_name, route) => {
    const { page } = await openAccount({ authUrl: route });
    await expect.poll(() => shows(page)).toMatchObject(CONNECT_TWITCH);
    const waits = await watchWaits(page, WAIT_MS);
    await twitchButton(page).click();
    await settled(page);
    await expect.poll(() => shows(page)).toMatchObject(CONNECT_TWITCH);
    expect(await waits()).toEqual({ set: 0, pending: 0 });
    expect(await page.locator('[data-slot="title"]').count()).toBe(0);
  });

  it('leaving the step mid-wait clears the timer and the callback listener', async () => {
    const w = await openAccount({ clock: true });
    const { app, page } = w;
    await expect.poll(() => shows(page)).toMatchObject(CONNECT_TWITCH);
    const asked = await statusAsked(w);
    const waits = await watchWaits(page, WAIT_MS);
    await twitchButton(page).click();
    await expect.poll(() => shows(page)).toMatchObject({ buttons: ['Waiting for Twitch...'] });
    expect(await waits()).toEqual({ set: 1, pending: 1 });

    await page.locator('[data-next]').click();
    await page.locator('[data-wizard-account]').waitFor({ state: 'detached' });
    expect(await waits()).toEqual({ set: 1, pending: 0 });

    const errors: string[] = [];
    page.on('pageerror', (err) => errors.push(err.message));
    await app.emit('twitch-callback', 'quavely://twitch/callback?status=success');
    await app.clock!.runFor(WAIT_MS);
    await settled(page);
    // Only a listener left behind would have asked for the status again.
    expect(asked()).toBe(0);
    expect(errors).toEqual([]);
  });
});

describe('the bot', () => {
  it.each<[string, AccountAnswer, Partial<Shows>]>([
    ['accepted: the bot-joined text, with no new status request', { status: 204 }, IN_CHAT],
    ['refused: the button stops spinning and stays', { status: 500, body: {} }, LEFT_CHAT],
  ])('"Connect the bot" %s', async (_name, answer, after) => {
    const held = deferred();
    const w = await openAccount({
      twitch: twitch('pending'),
      connect: async () => {
        await held.promise;
        return answer;
      },
    });
    const { app, page } = w;
    await expect.poll(() => shows(page)).toMatchObject(LEFT_CHAT);
    const asked = await statusAsked(w);
    await page.locator('[data-connect-bot]').click();
    await expect.poll(() => shows(page)).toMatchObject({ spinner: true });
    held.resolve();
    await expect.poll(() => shows(page)).toMatchObject({ ...after, spinner: false });
    expect(app.account.received('POST', '/api/app/twitch/connect')[0]!.headers.authorization).toBe(`Bearer ${TOKEN}`);
    await settled(page);
    expect(asked()).toBe(0);
  });
});
