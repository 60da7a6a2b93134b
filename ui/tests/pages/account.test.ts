// The account client in real pages against the fake account service: the
// headers every request carries, the retries, the user cache, the token in
// the vault, and the sign-in form.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Router } from 'vue-router';

import { inAccount, storedToken, storeToken, VAULT } from './support/account';
import { AccountService, type AccountAnswer } from './support/accountService';
import { consoleLines, inBridge, mounted, startApp, type App, type AppOptions } from './support/app';

const TOKEN = '7|pageQvT3f9a';
const EMAIL = 'mira@example.com';
const PASSWORD = 'correct-horse-7';
const USER = { data: { name: 'Mira Vale', email_verified_at: null } };

/** Answers the first request with `first`, every later one with `then`. */
function firstThen(first: AccountAnswer, then: AccountAnswer = { body: { data: [] } }) {
  let count = 0;
  return () => (count++ === 0 ? first : then);
}

async function start(options: AppOptions = {}): Promise<App> {
  const app = await startApp(options);
  await mounted(app.page());
  return app;
}

describe('the account clients', () => {
  it('stamp every request with the language and version, and only the authenticated one with the bearer', async () => {
    const app = await start({ setup: (core) => storeToken(core, TOKEN) });
    const lines = consoleLines(app.page());
    app.account
      .route('GET', '/api/theme', { body: { data: [] } })
      .route('GET', '/api/app/me', { body: USER })
      .route('POST', '/api/user/listening', { status: 204 });

    await inAccount(app.page(), async (a) => {
      await a.publicApi('/theme');
      await a.authApi('/app/me');
      await a.authApi('/user/listening', { method: 'POST', body: { song: 'Song', artist: 'Artist', cover: '' } });
    });
    const [theme] = app.account.received('GET', '/api/theme');
    const [me] = app.account.received('GET', '/api/app/me');
    const [listening] = app.account.received('POST', '/api/user/listening');
    for (const request of [theme, me, listening]) {
      expect(request!.headers).toMatchObject({ 'accept-language': 'en', 'x-app-version': '3.5.0', accept: 'application/json' });
    }
    expect(theme!.headers.authorization).toBeUndefined();
    expect(me!.headers.authorization).toBe(`Bearer ${TOKEN}`);
    expect(listening!.headers).toMatchObject({ authorization: `Bearer ${TOKEN}`, 'content-type': 'application/json' });
    expect(JSON.parse(listening!.body)).toEqual({ song: 'Song', artist: 'Artist', cover: '' });

    // The language set-up follows settings.json; the next request follows the language.
    await inBridge(app.page(), async (b) => {
      const store = await b.Store.load('settings.json');
      await store.set('language', 'fr');
      await store.save();
    });
    await expect.poll(() => app.page().evaluate(() => document.documentElement.lang)).toBe('fr');
    await inAccount(app.page(), (a) => a.publicApi('/theme'));
    expect(app.account.received('GET', '/api/theme')[1]!.headers['accept-language']).toBe('fr');
    expect(lines.filter((line) => line.includes(TOKEN))).toEqual([]);
  });

  it('send the bearer to no other host, and no bearer at all without a token', async () => {
    const app = await start({ setup: (core) => storeToken(core, TOKEN) });
    const elsewhere = await AccountService.start();
    try {
      elsewhere.route('GET', '/cover.png', { body: {} });
      app.account.route('GET', '/api/app/me', { status: 401, body: {} });
      await inAccount(
        app.page(),
        async (a, other) => {
          await a.authApi(`${other}/cover.png`, { baseURL: '' });
          await a.authApi(new Request(`${other}/cover.png`));
          await a.clearToken();
          await a.authApi('/app/me').catch(() => {});
        },
        elsewhere.url,
      );
      const foreign = elsewhere.received('GET', '/cover.png');
      expect(foreign).toHaveLength(2);
      for (const request of foreign) expect(request.headers.authorization).toBeUndefined();
      const [me] = app.account.received('GET', '/api/app/me');
      expect(me!.headers.authorization).toBeUndefined();
      expect(me!.headers).toMatchObject({ 'accept-language': 'en', 'x-app-version': '3.5.0' });
    } finally {
      await elsewhere.close();
    }
  });

  it('leave the version out for the window when the shell cannot tell it, asking only once', async () => {
    const app = await start({ setup: (core) => void core.reply('app|version', { error: 'no version' }) });
    app.account.route('GET', '/api/theme', { body: { data: [] } });
    const asked = app.calls({ cmd: 'app|version' }).length;
    await inAccount(app.page(), async (a) => {
      await a.publicApi('/theme');
      await a.publicApi('/theme');
    });
    for (const request of app.account.received('GET', '/api/theme')) {
      expect(request.headers['x-app-version']).toBeUndefined();
      expect(request.headers['accept-language']).toBe('en');
    }
    expect(app.calls({ cmd: 'app|version' })).toHaveLength(asked + 1);
  });

  it('repeat a GET once on the listed failures, never on the others, and never a POST', async () => {
    const app = await start();
    const retried = [408, 409, 425, 429, 500, 502, 503, 504];
    const final = [400, 401, 404, 422];
    for (const status of [...retried, ...final]) {
      app.account.route('GET', `/api/theme/s${status}`, firstThen({ status, body: {} }));
      app.account.route('POST', `/api/user/s${status}`, firstThen({ status, body: {} }));
    }
    const outcomes = await inAccount(
      app.page(),
      (a, statuses) =>
        Promise.all(
          statuses.flatMap((status) => [
            a.publicApi(`/theme/s${status}`).then(
              () => 'ok',
              (e: { statusCode?: number }) => e.statusCode,
            ),
            a.authApi(`/user/s${status}`, { method: 'POST' }).then(
              () => 'ok',
              (e: { statusCode?: number }) => e.statusCode,
            ),
          ]),
        ),
      [...retried, ...final],
    );
    expect(outcomes).toEqual([...retried.flatMap((s) => ['ok', s]), ...final.flatMap((s) => [s, s])]);
    for (const status of retried) expect(app.account.received('GET', `/api/theme/s${status}`)).toHaveLength(2);
    for (const status of final) expect(app.account.received('GET', `/api/theme/s${status}`)).toHaveLength(1);
    for (const status of [...retried, ...final]) expect(app.account.received('POST', `/api/user/s${status}`)).toHaveLength(1);
  });

  it('repeat a GET once after a failure without a reply, which carries no status', async () => {
    const app = await start();
    app.account.route('GET', '/api/theme/featured', { noReply: true });
    const status = await inAccount(app.page(), (a) =>
      a.publicApi('/theme/featured').then(
        () => 'ok',
        (e: { statusCode?: number; name: string }) => `${e.name} ${String(e.statusCode)}`,
      ),
    );
    expect(status).toBe('FetchError undefined');
    expect(app.account.received('GET', '/api/theme/featured')).toHaveLength(2);
  });
});

describe('the user module', () => {
  it('asks for the user up to three times, half a second apart, and keeps the last failure', async () => {
    const app = await start({ setup: (core) => storeToken(core, TOKEN) });
    const times: number[] = [];
    app.account.route('GET', '/api/app/me', () => {
      times.push(Date.now());
      return { status: 503, body: {} };
    });
    const state = await inAccount(app.page(), async (a) => {
      const user = a.useUser();
      await user.fetchUser();
      return { status: user.status.value, code: user.error.value?.statusCode, authenticated: user.isAuthenticated.value };
    });
    expect(state).toEqual({ status: 'error', code: 503, authenticated: false });
    expect(times).toHaveLength(3);
    expect(times[1]! - times[0]!).toBeGreaterThanOrEqual(480);
    expect(times[2]! - times[1]!).toBeGreaterThanOrEqual(480);
  });

  it('sends one request for two asks while the cache holds the user, and a new one once it is cleared', async () => {
    const app = await start({ setup: (core) => storeToken(core, TOKEN) });
    app.account.route('GET', '/api/app/me', { body: USER });
    const states = await inAccount(app.page(), async (a) => {
      const user = a.useUser();
      const seen = [];
      await user.fetchUser();
      await user.fetchUser();
      seen.push([user.status.value, user.user.value?.name, user.isAuthenticated.value]);
      user.clearUserCache();
      seen.push([user.status.value, user.user.value?.name, user.isAuthenticated.value]);
      await user.fetchUser();
      seen.push([user.status.value, user.user.value?.name, user.isAuthenticated.value]);
      return seen;
    });
    expect(states).toEqual([
      ['success', 'Mira Vale', true],
      ['idle', undefined, false],
      ['success', 'Mira Vale', true],
    ]);
    expect(app.account.received('GET', '/api/app/me')).toHaveLength(2);
  });
});

describe('the token in the vault', () => {
  it('is read once for requests that need it at the same time', async () => {
    const app = await start({ setup: (core) => storeToken(core, TOKEN) });
    app.account.route('GET', '/api/theme/catalog-updated-at', { body: { data: { updated_at: '2030-01-01T00:00:00Z' } } });
    await inAccount(app.page(), (a) =>
      Promise.all([1, 2, 3].map(() => a.authApi('/theme/catalog-updated-at'))),
    );
    const requests = app.account.received('GET', '/api/theme/catalog-updated-at');
    expect(requests.map((r) => r.headers.authorization)).toEqual(Array(3).fill(`Bearer ${TOKEN}`));
    expect(app.calls({ cmd: 'vault|initialize' })).toHaveLength(1);
    expect(app.calls({ cmd: 'vault|get_store_record' })).toHaveLength(1);
  });

  it('is given up with a vault that fails to open twice: the file is reset and the window is signed out', async () => {
    const damaged = { error: 'vault file cannot be decrypted (wrong password or damaged file)' };
    const app = await start({
      setup: (core) => {
        storeToken(core, TOKEN);
        core.replyOnce('vault|initialize', damaged).replyOnce('vault|initialize', damaged);
        core.reply('reset_vault', (_args, { core: self }) => {
          self.vaultFiles.delete(VAULT);
          return null;
        });
      },
    });
    app.account.route('GET', '/api/app/me', { status: 401, body: {} });
    const status = await inAccount(app.page(), async (a) => {
      const user = a.useUser();
      await user.fetchUser();
      return user.status.value;
    });
    expect(status).toBe('error');
    expect(app.calls({ cmd: /^vault\|initialize$|^reset_vault$/ }).map((c) => c.cmd)).toEqual([
      'vault|initialize',
      'vault|initialize',
      'reset_vault',
      'vault|initialize',
    ]);
    expect(app.account.received('GET', '/api/app/me')[0]!.headers.authorization).toBeUndefined();
    expect(storedToken(app.core)).toBeUndefined();
  });
});

/** Shows the sign-in form in the page's own router; `success` events are counted in `window.__signedIn`. */
async function showForm(page: Page, redirectTo?: string | null): Promise<void> {
  await inAccount(
    page,
    async (a, redirect) => {
      const root = document.getElementById('app') as unknown as {
        __vue_app__: { config: { globalProperties: { $router: Router } } };
      };
      const router = root.__vue_app__.config.globalProperties.$router;
      const w = window as unknown as { __signedIn: number };
      w.__signedIn = 0;
      const props = {
        ...(redirect === undefined ? {} : { redirectTo: redirect }),
        onSuccess: () => (w.__signedIn += 1),
      };
      router.addRoute({ path: '/sign-in-form', component: a.FormLogin, props });
      await router.push('/sign-in-form');
    },
    redirectTo,
  );
  await page.getByRole('button', { name: /Authenticate|S'authentifier/ }).waitFor();
}

async function fillForm(page: Page, email: string, password: string): Promise<void> {
  await page.locator('input[type="email"]').fill(email);
  await page.locator('input[type="password"]').fill(password);
}

const signedIn = (page: Page) => page.evaluate(() => (window as unknown as { __signedIn: number }).__signedIn);

describe('FormLogin', () => {
  it.each([
    ['goes to the settings by default', undefined, '/settings/global'],
    ['stays when told not to go anywhere', null, '/sign-in-form'],
  ])('signs in, stores the token, refreshes the user and %s', async (_name, redirectTo, path) => {
    const app = await start();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    app.account
      .route('POST', '/api/app/signin', async () => {
        await held;
        return { body: { token: TOKEN } };
      })
      .route('GET', '/api/app/me', { body: USER });
    const page = app.page();
    await showForm(page, redirectTo);
    await fillForm(page, EMAIL, PASSWORD);
    await page.getByRole('button', { name: 'Authenticate' }).click();

    // While the service has not answered: a spinner, and nothing to change.
    await expect.poll(() => app.account.received('POST', '/api/app/signin').length).toBe(1);
    const button = page.getByRole('button', { name: 'Authenticate' });
    await expect.poll(() => button.isDisabled()).toBe(true);
    expect(await button.locator('.animate-spin').count()).toBe(1);
    expect(await page.locator('input[type="email"]').isDisabled()).toBe(true);
    expect(await page.locator('input[type="password"]').isDisabled()).toBe(true);
    release();

    await expect.poll(() => signedIn(page)).toBe(1);
    await expect.poll(() => page.evaluate(() => location.pathname)).toBe(path);
    const [signin] = app.account.received('POST', '/api/app/signin');
    expect(JSON.parse(signin!.body)).toEqual({ email: EMAIL, password: PASSWORD });
    expect(signin!.headers['content-type']).toBe('application/json');
    expect(signin!.headers.authorization).toBeUndefined();
    expect(storedToken(app.core)).toBe(TOKEN);
    expect(app.account.received('GET', '/api/app/me').at(-1)!.headers.authorization).toBe(`Bearer ${TOKEN}`);
    expect(await inAccount(page, (a) => a.useUser().user.value?.name)).toBe('Mira Vale');
  });

  it.each([
    ['401', { status: 401, body: { message: 'Unauthenticated.' } }, 'Invalid email or password.'],
    ['422', { status: 422, body: { message: 'The given data was invalid.' } }, 'Invalid email or password.'],
    ['500', { status: 500, body: {} }, 'Something went wrong, please try again.'],
    ['no reply', { noReply: true }, 'Something went wrong, please try again.'],
  ])('tells a failure answered %s apart, once, without retrying or leaking the password', async (_name, answer, text) => {
    const app = await start();
    const page = app.page();
    const lines = consoleLines(page);
    app.account.route('POST', '/api/app/signin', answer);
    await showForm(page);
    await fillForm(page, EMAIL, PASSWORD);
    await page.getByRole('button', { name: 'Authenticate' }).click();

    await page.getByText('Sign in failed', { exact: true }).waitFor();
    expect(await page.getByText(text, { exact: true }).count()).toBe(1);
    expect(app.account.received('POST', '/api/app/signin')).toHaveLength(1);
    expect(lines.some((line) => line.startsWith('Login error:'))).toBe(true);
    expect(lines.filter((line) => line.includes(PASSWORD))).toEqual([]);
    expect(await signedIn(page)).toBe(0);
    expect(storedToken(app.core)).toBeUndefined();
    expect(await page.getByRole('button', { name: 'Authenticate' }).isDisabled()).toBe(false);
  });

  it('ends quietly when the reply has no token: nothing stored, no message, no navigation', async () => {
    const app = await start();
    const page = app.page();
    app.account.route('POST', '/api/app/signin', { body: { message: 'ok' } });
    await showForm(page);
    await fillForm(page, EMAIL, PASSWORD);
    await page.getByRole('button', { name: 'Authenticate' }).click();

    await expect.poll(() => app.account.received('POST', '/api/app/signin').length).toBe(1);
    await expect.poll(() => page.getByRole('button', { name: 'Authenticate' }).isDisabled()).toBe(false);
    expect(await page.getByText('Sign in failed', { exact: true }).count()).toBe(0);
    expect(await signedIn(page)).toBe(0);
    expect(storedToken(app.core)).toBeUndefined();
    expect(app.account.received('GET', '/api/app/me')).toEqual([]);
    expect(await page.evaluate(() => location.pathname)).toBe('/sign-in-form');
  });

  it('fails with the generic message when the token cannot be stored', async () => {
    const app = await start({ setup: (core) => void core.reply('vault|save', { error: 'disk full' }) });
    const page = app.page();
    app.account.route('POST', '/api/app/signin', { body: { token: TOKEN } });
    await showForm(page);
    await fillForm(page, EMAIL, PASSWORD);
    await page.getByRole('button', { name: 'Authenticate' }).click();

    await page.getByText('Something went wrong, please try again.', { exact: true }).waitFor();
    expect(await signedIn(page)).toBe(0);
    expect(await inAccount(page, (a) => a.token.value)).toBeUndefined();
  });

  it.each([
    ['an e-mail address of 4 characters', 'a@bc', PASSWORD, 'email', 'Invalid email'],
    ['an e-mail address of 101 characters', `${'m'.repeat(89)}@example.com`, PASSWORD, 'email', 'Must be at most 100 characters'],
    ['a password of 7 characters', EMAIL, 'short-7', 'password', 'Must be at least 8 characters'],
    ['a password of 101 characters', EMAIL, 'p'.repeat(101), 'password', 'Must be at most 100 characters'],
  ])('sends nothing for %s and shows the rule under the field', async (_name, email, password, field, message) => {
    const app = await start();
    const page = app.page();
    app.account.route('POST', '/api/app/signin', { body: { token: TOKEN } });
    await showForm(page);
    await fillForm(page, email, password);
    await page.getByRole('button', { name: 'Authenticate' }).click();

    await page.getByText(message).waitFor();
    const input = page.locator(`input[name="${field}"]`);
    expect(await input.getAttribute('aria-invalid')).toBe('true');
    expect(await page.locator('[aria-invalid="true"]').count()).toBe(1);
    expect(app.account.received('POST', '/api/app/signin')).toEqual([]);
  });

  it('checks a field when it loses focus, then while typing 300 ms after the last key', async () => {
    const app = await startApp({ clock: true });
    const page = app.page();
    await mounted(page);
    await showForm(page);
    const email = page.locator('input[type="email"]');
    const invalid = page.getByText('Invalid email');

    await email.pressSequentially('mira@');
    await app.clock!.runFor(1000);
    expect(await invalid.count()).toBe(0);

    await email.blur();
    await invalid.waitFor();

    await email.pressSequentially('example.com');
    await app.clock!.runFor(299);
    expect(await invalid.count()).toBe(1);
    await app.clock!.runFor(1);
    await expect.poll(() => invalid.count()).toBe(0);
  });

  it('shows its texts and messages in the current language', async () => {
    const app = await start({ stores: { 'settings.json': { language: 'fr' } } });
    const page = app.page();
    await showForm(page);
    expect(await page.getByPlaceholder('Saisissez votre adresse e-mail').count()).toBe(1);
    expect(await page.getByPlaceholder('Saisissez votre mot de passe').count()).toBe(1);
    await fillForm(page, 'nope', PASSWORD);
    await page.getByRole('button', { name: "S'authentifier" }).click();
    await page.getByText('E-mail invalide').waitFor();
  });
});
