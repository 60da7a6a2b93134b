import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { AccountService } from '../support/account_service.mjs';
import { eventually, inModule, logOf, startDesktop, startProgram } from './harness.mjs';

// Header values go out as bytes: a real token is ASCII.
const token = '41|e2eQvT7m51c0';
const email = 'mira@example.com';
const password = 'correct-horse-7';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Runs `body` in the page with its own account modules as `account`; `body` returns the answer.
const inAccount = (session, body, args) => inModule(session, '/assets/account.js', body, args);

async function mounted(session) {
  await eventually(() => session.execute("done(document.querySelector('#app[data-v-app]') !== null);"));
}

// The sign-in form in the window's own router, as a page that shows it would.
async function showSignInForm(session) {
  await mounted(session);
  const shown = await inAccount(session, `
    const [account] = arguments;
    const router = document.getElementById('app').__vue_app__.config.globalProperties.$router;
    router.addRoute({ path: '/sign-in-form', component: account.FormLogin, props: { redirectTo: null } });
    await router.push('/sign-in-form');
    return location.pathname;`);
  assert.deepEqual(shown, { ok: true, value: '/sign-in-form' });
}

async function element(session, selector) {
  const found = await eventually(() =>
    session.command('POST', '/element', { using: 'css selector', value: selector }).catch(() => null));
  return found[ELEMENT];
}

async function type(session, selector, text) {
  await session.command('POST', `/element/${await element(session, selector)}/value`, { text });
}

describe('the account token across restarts', () => {
  let account;
  let desktop;
  let session;

  before(async () => {
    account = await AccountService.start();
    desktop = await startDesktop();
    desktop.env.QUAVELY_API_HOST = account.url;
  });
  after(async () => {
    await session?.close().catch(() => {});
    await desktop?.stop();
    await account?.close();
  });

  async function restart() {
    const log = logOf(session);
    // Ending the session ends the program; the driver may answer that the window went first.
    await session.close().catch(() => {});
    session.driver.kill();
    session = await startProgram(desktop);
    await mounted(session);
    return log;
  }

  const bearers = () => account.received('GET', '/api/app/me').map((r) => r.headers.authorization ?? null);

  test('a sign-in stores the token in vault.hold, a restarted program sends it, clearToken removes it', async () => {
    account
      .route('POST', '/api/app/signin', { body: { token } })
      .route('GET', '/api/app/me', { body: { data: { name: 'Mira Vale', email_verified_at: null } } });
    const file = join(desktop.dataDir, 'vault.hold');

    session = await startProgram(desktop);
    await showSignInForm(session);
    await type(session, 'input[type="email"]', email);
    await type(session, 'input[type="password"]', password);
    await session.command('POST', `/element/${await element(session, 'button[type="submit"]')}/click`, {});

    // Signed in: the user request that follows carries the new token. Writing
    // the vault file runs scrypt at its full work factor, which takes seconds.
    await eventually(() => bearers().includes(`Bearer ${token}`), { timeoutMs: 60000 });
    const [signin] = account.received('POST', '/api/app/signin');
    assert.deepEqual(JSON.parse(signin.body), { email, password });
    assert.equal(signin.headers['x-app-version'], '3.5.0');
    assert.equal(signin.headers.authorization, undefined);
    assert.ok(existsSync(file));
    assert.ok(!readFileSync(file).includes(Buffer.from(token)), 'the token is not in the file in clear');
    const firstLog = await restart();

    // A new program reads the token from the file for its first authenticated request.
    const before = bearers().length;
    const me = await inAccount(session, "const [a] = arguments; return (await a.authApi('/app/me')).data.name;");
    assert.deepEqual(me, { ok: true, value: 'Mira Vale' });
    assert.deepEqual(bearers().slice(before), [`Bearer ${token}`]);

    assert.deepEqual(await inAccount(session, 'const [a] = arguments; await a.clearToken(); return a.token.value;'),
      { ok: true, value: null });
    const secondLog = await restart();

    assert.deepEqual(await inAccount(session, 'const [a] = arguments; return a.loadToken();'), { ok: true, value: null });
    const after = bearers().length;
    await inAccount(session, "const [a] = arguments; await a.authApi('/app/me');");
    assert.deepEqual(bearers().slice(after), [null]);

    for (const log of [firstLog, secondLog, logOf(session)]) {
      assert.ok(!log.includes(token) && !log.includes(password), 'neither secret reaches the log');
    }
  });
});
