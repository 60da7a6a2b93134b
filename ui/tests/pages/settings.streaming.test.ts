// The streaming page: who may share and what the switch writes, the Twitch
// card in each state of the link, linking through the browser with its wait
// and callbacks, the bot's connect and disconnect, and leaving mid-link.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import fr from '../../src/locales/fr.json';
import { deferred } from '../support/deferred';
import type { Script } from '../support/fakeShell';
import { contentTexts, cutOff, describeWrite, goTo, settled } from './settingsScene';
import { storeToken } from './support/account';
import type { AccountAnswer, AccountRoute } from './support/accountService';
import { consoleLines, mounted, startApp, type App } from './support/app';
import type { PageCore } from './support/pageCore';
import { watchWaits } from './support/waits';

const SETTINGS = 'settings.json';
const TOKEN = '7|streamQx4Lm';
const FRENCH = fr as Record<string, string>;
const VERIFIED = { name: 'Mira Vale', email_verified_at: '2030-01-02T03:04:05Z' };
const UNVERIFIED = { name: 'Mira Vale', email_verified_at: null };
const AUTH_URL = 'https://auth.example.test/twitch/authorize?state=k2';
const STATUS_PATH = '/api/app/twitch/status';
const AUTH_PATH = '/api/app/twitch/auth-url';
const WAIT_MS = 120_000;

const twitch = (status: string, username = 'mira_plays'): AccountAnswer => ({
  body: { data: { status, twitch_username: username } },
});

interface Open {
  /** The signed-in user; null: signed out (no token, the service refuses). */
  user?: Record<string, unknown> | null;
  /** `share-listening` as stored; absent when undefined. */
  sharing?: boolean;
  twitch?: AccountRoute;
  authUrl?: AccountRoute;
  me?: AccountRoute;
  connect?: AccountRoute;
  disconnect?: AccountRoute;
  language?: string;
  clock?: boolean;
  setup?: (core: PageCore) => void;
}

interface Opened {
  app: App;
  page: Page;
  console: string[];
  /** Store writes since the page was asked for, as "set key=value" and "save". */
  writes(): string[];
}


/** The settings window at 800 × 660 on the streaming page, the account service answering as told. */
async function openStreaming(o: Open = {}): Promise<Opened> {
  const signedIn = o.user !== null;
  const app = await startApp({
    label: 'settings',
    // Nothing asks the service before its answers are scripted.
    route: '/nowhere',
    clock: o.clock,
    stores: {
      [SETTINGS]: {
        'start-at-login': false,
        ...(o.sharing === undefined ? {} : { 'share-listening': o.sharing }),
        ...(o.language === undefined ? {} : { language: o.language }),
      },
    },
    setup: (core) => {
      if (signedIn) storeToken(core, TOKEN);
      o.setup?.(core);
    },
  });
  app.account
    .route('GET', '/api/app/me', o.me ?? (signedIn ? { body: { data: o.user ?? VERIFIED } } : { status: 401, body: {} }))
    .route('GET', STATUS_PATH, o.twitch ?? twitch('connected'))
    .route('GET', AUTH_PATH, o.authUrl ?? { body: { url: AUTH_URL } })
    .route('POST', '/api/app/twitch/connect', o.connect ?? { status: 204 })
    .route('POST', '/api/app/twitch/disconnect', o.disconnect ?? { status: 204 });
  const page = app.page();
  const lines = consoleLines(page);
  await page.setViewportSize({ width: 800, height: 660 });
  await mounted(page);
  const from = app.core.calls.length;
  await goTo(page, '/settings/streaming');
  return {
    app,
    page,
    console: lines,
    writes: () =>
      app.core.calls
        .slice(from)
        .filter((c) => /^store\|(set|save|delete)$/.test(c.cmd))
        .map(describeWrite),
  };
}

const sharingSwitch = (page: Page) => page.getByRole('switch', { name: "Share what you're playing", exact: true });

/**
 * Hands `value` to the page's handler of the sharing switch, as a move of the
 * switch would, whether or not the control lets one through. Found in the
 * rendered tree from the app's root; false when there is no such switch.
 */
function moveSwitch(page: Page, value: boolean): Promise<boolean> {
  return page.evaluate((to) => {
    interface Node {
      type?: { __name?: string };
      props?: Record<string, unknown> | null;
      component?: { subTree: Node } | null;
      children?: unknown;
      suspense?: { activeBranch: Node | null } | null;
    }
    const found: ((value: boolean) => void)[] = [];
    const visit = (node: Node | null | undefined): void => {
      if (node === null || node === undefined || typeof node !== 'object') return;
      const handler = node.props?.['onUpdate:modelValue'];
      if (node.type?.__name === 'SettingsSwitch' && node.props?.label === "Share what you're playing" && typeof handler === 'function') {
        found.push(handler as (value: boolean) => void);
      }
      if (node.component) visit(node.component.subTree);
      if (node.suspense) visit(node.suspense.activeBranch);
      if (Array.isArray(node.children)) for (const child of node.children) visit(child as Node);
    };
    visit((document.getElementById('app') as unknown as { _vnode: Node })._vnode);
    for (const handler of found) handler(to);
    return found.length === 1;
  }, value);
}
const linkButton = (page: Page) => page.locator('[data-twitch-card] [data-actions] button');

interface View {
  /** "on", "off", "on, disabled", "off, disabled", or null when absent. */
  switch: string | null;
  note: boolean;
  information: boolean;
  card: boolean;
}

/** What the page shows around the Twitch card. */
async function view(page: Page): Promise<View> {
  return page.evaluate(() => {
    const toggle = document.querySelector('[role="switch"]');
    return {
      switch:
        toggle === null
          ? null
          : `${toggle.getAttribute('aria-checked') === 'true' ? 'on' : 'off'}${toggle.hasAttribute('disabled') ? ', disabled' : ''}`,
      note: document.querySelector('[data-eligibility-note]') !== null,
      information: document.querySelector('[data-information]') !== null,
      card: document.querySelector('[data-twitch-card]') !== null,
    };
  });
}

interface Card {
  line: string;
  /** Left to right: a button's label, "refresh", or "placeholder". */
  actions: string[];
  badges: string[];
}

/** What the Twitch card shows, or null without a card. */
async function card(page: Page): Promise<Card | null> {
  return page.evaluate(() => {
    const el = document.querySelector('[data-twitch-card]');
    if (el === null) return null;
    const text = (node: Element | null) => node?.textContent?.replace(/\s+/g, ' ').trim() ?? '';
    return {
      line: text(el.querySelector('[data-status-line]')),
      actions: [...el.querySelectorAll('[data-actions] > *')].map((action) => {
        if (action.hasAttribute('data-refresh')) return 'refresh';
        return action.tagName === 'BUTTON' ? text(action) : 'placeholder';
      }),
      badges: [...el.querySelectorAll('[data-badges] > *')].map(text),
    };
  });
}

interface LinkButton {
  label: string;
  disabled: boolean;
  spinning: boolean;
}

function linkState(page: Page): Promise<LinkButton> {
  return linkButton(page).evaluate((button) => ({
    label: button.textContent?.trim() ?? '',
    disabled: (button as HTMLButtonElement).disabled,
    spinning: button.querySelector('.animate-spin') !== null,
  }));
}

const LINK: LinkButton = { label: 'Link', disabled: false, spinning: false };
const WAITING: LinkButton = { label: 'Waiting...', disabled: true, spinning: true };

const NOT_LINKED: Card = { line: 'Link your Twitch account and enable !quavely command in your chat', actions: ['Link'], badges: [] };
const IN_CHAT: Card = {
  line: 'Bot has joined mira_plays channel. Type !quavely to get the current song.',
  actions: ['refresh', 'Disconnect'],
  badges: ['!quavely Current song', '!songfav Save to favorites'],
};
const LEFT_CHAT: Card = { line: 'Bot has left mira_plays', actions: ['refresh', 'Connect'], badges: [] };
const LOADING: Card = { line: 'Loading Twitch status...', actions: ['placeholder'], badges: [] };

describe('sharing', () => {
  const OFF_TO_ALL: View = { switch: 'off, disabled', note: true, information: true, card: false };

  it.each<[string, Record<string, unknown> | null, boolean | undefined, View]>([
    ['a verified user, nothing stored', VERIFIED, undefined, { switch: 'off', note: false, information: true, card: false }],
    ['a verified user, stored false', VERIFIED, false, { switch: 'off', note: false, information: true, card: false }],
    ['a verified user, stored true', VERIFIED, true, { switch: 'on', note: false, information: false, card: true }],
    ['an unverified user (null), stored true', UNVERIFIED, true, OFF_TO_ALL],
    ['a user verified at the empty text, stored true', { name: 'Mira', email_verified_at: '' }, true, OFF_TO_ALL],
    ['a user without a verification date, stored true', { name: 'Mira' }, true, OFF_TO_ALL],
    ['nobody signed in, stored true', null, true, OFF_TO_ALL],
  ])('%s: shows what that allows, writes nothing', async (_name, user, sharing, expected) => {
    const { app, page, writes } = await openStreaming({ user, sharing });
    await expect.poll(() => view(page)).toEqual(expected);
    if (expected.switch === 'off, disabled') {
      // A click on the disabled control never reaches the page: the move is handed to the page's own handler.
      expect(await moveSwitch(page, true)).toBe(true);
      await settled(page);
      expect(await view(page)).toEqual(expected);
    }
    expect(writes()).toEqual([]);
    expect(app.core.store(SETTINGS).data.get('share-listening')).toBe(sharing);
    // The status is asked for whether or not the card shows; signed out, without a token.
    await expect.poll(() => app.account.received('GET', STATUS_PATH).length).toBe(1);
    expect(app.account.received('GET', STATUS_PATH)[0]!.headers.authorization).toBe(user === null ? undefined : `Bearer ${TOKEN}`);
  });

  it('holds a placeholder in the switch\'s place while the user is loading', async () => {
    const held = deferred();
    const { page } = await openStreaming({
      me: async () => {
        await held.promise;
        return { body: { data: VERIFIED } };
      },
    });
    await page.locator('[data-sharing-placeholder]').waitFor();
    expect((await view(page)).switch).toBeNull();
    held.resolve();
    await expect.poll(() => view(page)).toEqual({ switch: 'off', note: false, information: true, card: false });
    expect(await page.locator('[data-sharing-placeholder]').count()).toBe(0);
  });

  it('turned on stores true and brings the Twitch card; turned off stores false and hides it, its state kept', async () => {
    const { app, page, writes } = await openStreaming({ sharing: false });
    await expect.poll(() => view(page)).toMatchObject({ switch: 'off', card: false });

    await sharingSwitch(page).click();
    await expect.poll(() => writes()).toEqual(['set share-listening=true', 'save']);
    await expect.poll(() => view(page)).toEqual({ switch: 'on', note: false, information: false, card: true });
    await expect.poll(() => card(page)).toEqual(IN_CHAT);

    await sharingSwitch(page).click();
    await expect.poll(() => writes()).toEqual(['set share-listening=true', 'save', 'set share-listening=false', 'save']);
    await expect.poll(() => view(page)).toEqual({ switch: 'off', note: false, information: true, card: false });
    expect(app.core.store(SETTINGS).data.get('share-listening')).toBe(false);
    // The card came and went on the status read at the page's start.
    expect(app.account.received('GET', STATUS_PATH)).toHaveLength(1);

    // The handler the disabled switch's move is handed to above is the one a click reaches.
    expect(await moveSwitch(page, true)).toBe(true);
    await expect.poll(() => writes().slice(4)).toEqual(['set share-listening=true', 'save']);
  });
});

describe('the Twitch card', () => {
  it.each<[string, AccountRoute, Card]>([
    ['the status request failed', { status: 403, body: {} }, NOT_LINKED],
    ['"auth_revoked", a username still given', twitch('auth_revoked'), NOT_LINKED],
    ['"connected"', twitch('connected'), IN_CHAT],
    ['"pending"', twitch('pending'), LEFT_CHAT],
    ['"disconnected"', twitch('disconnected'), LEFT_CHAT],
    ['a status it does not know', twitch('suspended'), { line: 'Bot has left mira_plays', actions: ['refresh'], badges: [] }],
  ])('with %s shows its row', async (_name, route, expected) => {
    const { app, page } = await openStreaming({ sharing: true, twitch: route });
    await expect.poll(() => card(page)).toEqual(expected);
    expect(app.account.received('GET', STATUS_PATH)[0]!.headers.authorization).toBe(`Bearer ${TOKEN}`);
  });

  it('shows the loading row until the status comes, and again on refresh', async () => {
    let answer = deferred<AccountAnswer>();
    const { app, page } = await openStreaming({ sharing: true, twitch: () => answer.promise });
    await expect.poll(() => card(page)).toEqual(LOADING);
    answer.resolve(twitch('connected'));
    await expect.poll(() => card(page)).toEqual(IN_CHAT);

    answer = deferred<AccountAnswer>();
    await page.locator('[data-refresh]').click();
    await expect.poll(() => card(page)).toEqual(LOADING);
    answer.resolve(twitch('disconnected'));
    await expect.poll(() => card(page)).toEqual(LEFT_CHAT);
    expect(app.account.received('GET', STATUS_PATH)).toHaveLength(2);
  });

  it.each<[string, string, 'connect' | 'disconnect', AccountAnswer, Card]>([
    ['"Disconnect" accepted', 'connected', 'disconnect', { status: 204 }, LEFT_CHAT],
    ['"Disconnect" refused', 'connected', 'disconnect', { status: 500, body: {} }, IN_CHAT],
    ['"Connect" accepted', 'pending', 'connect', { status: 204 }, IN_CHAT],
    ['"Connect" refused', 'disconnected', 'connect', { status: 500, body: {} }, LEFT_CHAT],
  ])('%s: a spinner while it runs, then the card as the answer leaves it, with no new status request', async (_name, status, action, answer, after) => {
    const held = deferred();
    const route: AccountRoute = async () => {
      await held.promise;
      return answer;
    };
    const { app, page, console: lines } = await openStreaming({
      sharing: true,
      twitch: twitch(status),
      ...(action === 'connect' ? { connect: route } : { disconnect: route }),
    });
    const button = page.locator('[data-actions] button', { hasText: action === 'connect' ? 'Connect' : 'Disconnect' });
    await button.click();
    await expect.poll(() => button.locator('.animate-spin').count()).toBe(1);
    held.resolve();

    await expect.poll(() => page.locator('[data-actions] .animate-spin').count()).toBe(0);
    expect(await card(page)).toEqual(after);
    expect(app.account.received('POST', `/api/app/twitch/${action}`)[0]!.headers.authorization).toBe(`Bearer ${TOKEN}`);
    expect(app.account.received('GET', STATUS_PATH)).toHaveLength(1);
    // A refusal is logged, not shown.
    const logged = () => lines.some((line) => line.startsWith(`[twitch] ${action}Bot failed:`));
    if (answer.status === 500) await expect.poll(logged).toBe(true);
    else expect(logged()).toBe(false);
    expect(await page.locator('[data-slot="title"]').count()).toBe(0);
  });
});

describe('linking', () => {
  it.each<[string, AccountRoute, Script | undefined, string[]]>([
    ['an https address opens in the browser and the page waits', { body: { url: AUTH_URL } }, undefined, [AUTH_URL]],
    ['an http address opens nothing', { body: { url: 'http://auth.example.test/twitch' } }, undefined, []],
    ['a script address opens nothing', { body: { url: 'javascript:alert(1)' } }, undefined, []],
    ['a reply without an address opens nothing', { body: {} }, undefined, []],
    ['a refused request opens nothing', { status: 403, body: {} }, undefined, []],
    ['a browser that cannot open the address: no wait', { body: { url: AUTH_URL } }, { error: 'no handler for the URL' }, [AUTH_URL]],
  ])('%s', async (name, route, opener, opened) => {
    const { app, page, console: lines } = await openStreaming({
      sharing: true,
      twitch: twitch('auth_revoked'),
      authUrl: route,
      setup: (core) => void (opener && core.reply('opener|open_url', opener)),
    });
    await expect.poll(() => card(page)).toEqual(NOT_LINKED);
    await linkButton(page).click();

    const waits = opened.length > 0 && opener === undefined;
    if (waits) {
      await expect.poll(() => linkState(page)).toEqual(WAITING);
    } else {
      await expect.poll(() => lines.some((line) => line.startsWith('[twitch] linking did not start:'))).toBe(true);
      await settled(page);
      expect(await linkState(page)).toEqual(LINK);
    }
    expect(app.calls({ cmd: 'opener|open_url' }).map((c) => c.args.url)).toEqual(opened);
    expect(app.account.received('GET', AUTH_PATH)[0]!.headers.authorization).toBe(`Bearer ${TOKEN}`);
    expect(await page.locator('[data-slot="title"]').count(), name).toBe(0);
  });

  it('waits 120 s for the callback, then offers "Link" again', async () => {
    const { app, page } = await openStreaming({ sharing: true, twitch: twitch('auth_revoked'), clock: true });
    await expect.poll(() => card(page)).toEqual(NOT_LINKED);
    await linkButton(page).click();
    await expect.poll(() => linkState(page)).toEqual(WAITING);

    await app.clock!.runFor(WAIT_MS - 1_000);
    expect(await linkState(page)).toEqual(WAITING);
    await app.clock!.runFor(1_000);
    await expect.poll(() => linkState(page)).toEqual(LINK);
    expect(app.account.received('GET', STATUS_PATH)).toHaveLength(1);
  });

  it.each<[string, Card]>([
    ['pending', LEFT_CHAT],
    // The service has not seen the link yet: "Link" again, not "Waiting...".
    ['auth_revoked', NOT_LINKED],
  ])('after a successful callback shows the loading row, then the fresh state (%s)', async (fresh, after) => {
    const answers = [deferred<AccountAnswer>(), deferred<AccountAnswer>()];
    let asked = 0;
    const { app, page } = await openStreaming({ sharing: true, twitch: () => answers[asked++]!.promise });
    answers[0]!.resolve(twitch('auth_revoked'));
    await expect.poll(() => card(page)).toEqual(NOT_LINKED);
    await linkButton(page).click();
    await expect.poll(() => linkState(page)).toEqual(WAITING);

    await app.emit('twitch-callback', 'quavely://twitch/callback?status=success');
    await expect.poll(() => card(page)).toEqual(LOADING);
    answers[1]!.resolve(twitch(fresh));
    await expect.poll(() => card(page)).toEqual(after);
    if (after === NOT_LINKED) expect(await linkState(page)).toEqual(LINK);
    expect(app.account.received('GET', STATUS_PATH)).toHaveLength(2);
  });

  it.each([
    ['a refusal', 'quavely://twitch/callback?status=denied'],
    ['no status', 'quavely://twitch/callback'],
    ['a payload that is no URL', 'twitch callback'],
  ])('a callback with %s ends the wait at once and leaves "Link"', async (_name, payload) => {
    const { app, page } = await openStreaming({ sharing: true, twitch: twitch('auth_revoked'), clock: true });
    await expect.poll(() => card(page)).toEqual(NOT_LINKED);
    await linkButton(page).click();
    await expect.poll(() => linkState(page)).toEqual(WAITING);

    await app.emit('twitch-callback', payload);
    // No time has passed: the callback alone ended the wait.
    await expect.poll(() => linkState(page)).toEqual(LINK);
    expect(await card(page)).toEqual(NOT_LINKED);
    expect(app.account.received('GET', STATUS_PATH)).toHaveLength(1);
  });
});

describe('leaving the page', () => {
  it('while waiting clears the wait; a callback or the end of the wait afterwards changes nothing', async () => {
    const { app, page } = await openStreaming({ sharing: true, twitch: twitch('auth_revoked'), clock: true });
    await expect.poll(() => card(page)).toEqual(NOT_LINKED);
    const waits = await watchWaits(page, WAIT_MS);
    await linkButton(page).click();
    await expect.poll(() => linkState(page)).toEqual(WAITING);
    expect(await waits()).toEqual({ set: 1, pending: 1 });

    await goTo(page, '/settings/faq');
    await page.locator('[data-twitch-card]').waitFor({ state: 'detached' });
    expect(await waits()).toEqual({ set: 1, pending: 0 });

    const errors: string[] = [];
    page.on('pageerror', (err) => errors.push(err.message));
    await app.emit('twitch-callback', 'quavely://twitch/callback?status=success');
    await app.clock!.runFor(WAIT_MS);
    await settled(page);
    // Only the page that was left would have asked for the status again.
    expect(app.account.received('GET', STATUS_PATH)).toHaveLength(1);
    expect(errors).toEqual([]);
  });

  it('while the address is fetched starts no wait once it comes', async () => {
    const held = deferred<AccountAnswer>();
    const { app, page } = await openStreaming({ sharing: true, twitch: twitch('auth_revoked'), authUrl: () => held.promise });
    await expect.poll(() => card(page)).toEqual(NOT_LINKED);
    const waits = await watchWaits(page, WAIT_MS);
    await linkButton(page).click();
    await expect.poll(() => app.account.received('GET', AUTH_PATH).length).toBe(1);
    expect((await linkState(page)).spinning).toBe(true);

    await goTo(page, '/settings/faq');
    held.resolve({ body: { url: AUTH_URL } });
    // The user asked for the page: the browser still opens it, but nobody waits.
    await expect.poll(() => app.calls({ cmd: 'opener|open_url' }).length).toBe(1);
    await settled(page);
    expect(await waits()).toEqual({ set: 0, pending: 0 });
  });
});

describe('the streaming page', () => {
  // A rich message's text pieces, its placeholders filled: odd pieces of the split are the names.
  const richPieces = (template: string, values: Record<string, string>) =>
    template
      .split(/\{(\w+)\}/)
      .map((piece, i) => (i % 2 === 1 ? values[piece]! : piece.trim()))
      .filter(Boolean);

  it.each(['en', 'fr'])('in %s, signed in with Twitch linked: every text translated, nothing cut off', async (language) => {
    const text = (key: string) => (language === 'fr' ? FRENCH[key]! : key);
    const { page } = await openStreaming({ sharing: true, language });
    await page.getByRole('heading', { name: text('Streaming'), level: 1 }).waitFor();
    await expect.poll(async () => (await card(page))?.actions).toEqual(['refresh', text('Disconnect')]);
    // The card's fade-in is over.
    await expect.poll(() => page.locator('[data-twitch-card]').evaluate((el) => getComputedStyle(el).opacity)).toBe('1');

    const texts = await contentTexts(page);
    const expected = [
      text('Streaming'),
      text("Share what you're listening to with your audience and manage the Quavely bot in your chat."),
      text("Share what you're playing"),
      text('Send your current track to the Quavely Twitch bot so your viewers can ask for it with the !quavely command.'),
      // The logo's own title, then the word.
      'Twitch',
      text('Twitch'),
      ...richPieces(text('Bot has joined {channel} channel. Type {command} to get the current song.'), {
        channel: 'mira_plays',
        command: '!quavely',
      }),
      '!quavely',
      text('Current song'),
      '!songfav',
      text('Save to favorites'),
      text('Disconnect'),
    ];
    expect(texts.sort()).toEqual(expected.sort());

    const cut = await cutOff(page);
    const artifacts = process.env.QUAVELY_ARTIFACTS;
    if (artifacts) {
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `settings-streaming-twitch-${language}.png`) });
    }
    expect(cut).toEqual([]);
  });
});
