// The listening share across windows: the widget shares only what the
// streaming page shows on, for the account signed in now, and a sign-out or
// another account signing in turns the stored switch off.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import { run, SETTINGS, showingView, signIn, track, type Overlay } from './overlayScene';
import { goTo } from './settingsScene';
import type { AccountRequest, AccountRoute } from './support/accountService';
import { inBridge } from './support/app';

const TOKEN = 'token-1';
const OTHER_TOKEN = 'token-2';
const VERIFIED = { name: 'Mira Vale', email_verified_at: '2030-01-02T03:04:05Z' };
const UNVERIFIED = { name: 'Mira Vale', email_verified_at: null };
const LISTENING = '/api/user/listening';
const ME = '/api/app/me';

interface Windows {
  o: Overlay;
  settings: Page;
}

/** The widget showing its theme with a token stored, and the settings window on `route`. */
async function widgetAndSettings(me: AccountRoute, route = '/settings/streaming'): Promise<Windows> {
  const o = await showingView({
    settings: { 'share-listening': true },
    account: {
      [`POST ${LISTENING}`]: { status: 201, body: { data: null } },
      [`GET ${ME}`]: me,
      'GET /api/app/twitch/status': { body: { data: { status: 'auth_revoked', twitch_username: null } } },
      'POST /api/app/logout': { status: 204 },
      'POST /api/app/signin': { body: { token: OTHER_TOKEN } },
    },
    setup: (core) => signIn(core, TOKEN),
  });
  const settings = await o.app.openPage('settings', route);
  await settings.setViewportSize({ width: 800, height: 660 });
  return { o, settings };
}

/** The sharing switch: "on", "off", with ", disabled" when it cannot be moved; null while absent. */
const sharingSwitch = (page: Page) =>
  page.evaluate(() => {
    const toggle = document.querySelector('[role="switch"]');
    if (toggle === null) return null;
    return `${toggle.getAttribute('aria-checked') === 'true' ? 'on' : 'off'}${toggle.hasAttribute('disabled') ? ', disabled' : ''}`;
  });

const posts = (o: Overlay) => o.app.account.received('POST', LISTENING);
const songs = (o: Overlay) => posts(o).map((p) => (JSON.parse(p.body) as { song: string }).song);
const meAsked = (o: Overlay) => o.app.account.received('GET', ME).length;
const shareReads = (o: Overlay) => o.calls(/^store\|get$/).filter((c) => c.includes('"key":"share-listening"')).length;

/** Plays a new track in the widget for the 10 s a share waits, until `decided` says the widget went as far as it would. */
async function playTrack(o: Overlay, title: string, decided: () => boolean): Promise<void> {
  await o.app.emit('listenMusic', track({ title }));
  await run(o, 10_000);
  await expect.poll(decided).toBe(true);
  // Whatever it was still about to send has gone out.
  await inBridge(o.page, (b) => b.app.getName());
  await new Promise((resolve) => setTimeout(resolve, 300));
}

const byToken = (users: Record<string, unknown>) => (request: AccountRequest) => {
  const user = users[String(request.headers.authorization)];
  return user === undefined ? { status: 401, body: {} } : { body: { data: user } };
};

describe('what the streaming page shows is what the widget does', () => {
  it.each([
    ['an unverified user', 'off, disabled', [], UNVERIFIED],
    ['a verified user', 'on', ['Blue Hour'], VERIFIED],
  ])('%s with sharing stored on: the switch reads %j and the widget shares %j', async (_name, shown, shared, user) => {
    const { o, settings } = await widgetAndSettings({ body: { data: user } });
    await expect.poll(() => sharingSwitch(settings)).toBe(shown);
    const before = meAsked(o);

    await playTrack(o, 'Blue Hour', () => posts(o).length > 0 || meAsked(o) > before);

    await expect.poll(() => songs(o)).toEqual(shared);
    // The page wrote nothing: the stored switch is as it was.
    expect(o.core.store(SETTINGS).data.get('share-listening')).toBe(true);
  });

  it('asks who holds the token at each share: an account verified at the first share and not at the next shares once', async () => {
    let user: Record<string, unknown> = VERIFIED;
    const { o, settings } = await widgetAndSettings(() => ({ body: { data: user } }));
    await expect.poll(() => sharingSwitch(settings)).toBe('on');

    await playTrack(o, 'First', () => posts(o).length > 0);
    user = UNVERIFIED;
    const before = meAsked(o);
    await playTrack(o, 'Second', () => posts(o).length > 1 || meAsked(o) > before);
    expect(songs(o)).toEqual(['First']);
  });
});

describe('the stored switch is turned off', () => {
  async function signOut(settings: Page): Promise<void> {
    await settings.locator('[data-account]').getByRole('button', { name: 'Log out' }).click();
    await settings.locator('[data-slot="title"]', { hasText: 'Signed out' }).waitFor();
  }

  async function signInAsAnother(settings: Page): Promise<void> {
    await goTo(settings, '/login');
    await settings.locator('input[type="email"]').fill('lou@example.test');
    await settings.locator('input[type="password"]').fill('another-secret');
    await settings.getByRole('button', { name: 'Authenticate' }).click();
    await expect.poll(() => settings.evaluate(() => location.pathname)).toBe('/settings/global');
  }

  it.each<[string, AccountRoute, (settings: Page) => Promise<void>]>([
    ['by a sign-out', byToken({ [`Bearer ${TOKEN}`]: VERIFIED }), signOut],
    ['by another account signing in', byToken({ [`Bearer ${TOKEN}`]: VERIFIED, [`Bearer ${OTHER_TOKEN}`]: VERIFIED }), signInAsAnother],
    ['by a token the service refuses', { status: 401, body: {} }, async () => {}],
  ])('%s: the widget shares nothing and the next account finds it off', async (_name, me, act) => {
    const { o, settings } = await widgetAndSettings(me, '/settings/global');
    await expect.poll(() => meAsked(o)).toBeGreaterThan(0);

    await act(settings);
    await expect.poll(() => o.core.store(SETTINGS).data.get('share-listening')).toBe(false);

    const before = shareReads(o);
    await playTrack(o, 'Blue Hour', () => posts(o).length > 0 || shareReads(o) > before);
    expect(posts(o)).toEqual([]);

    await goTo(settings, '/settings/streaming');
    await expect.poll(() => sharingSwitch(settings)).toMatch(/^off/);
  });
});
