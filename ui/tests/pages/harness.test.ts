import { mkdir, mkdtemp, rm, symlink, writeFile } from 'node:fs/promises';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';

import { inBridge, recordEvents, startApp } from './support/app';
import { startStaticServer, type StaticServer } from './support/staticServer';

interface Got {
  status: number;
  type: string | undefined;
  body: string;
}

// node:http sends the path exactly as written, dots and all, as a hostile client would.
function get(origin: string, path: string): Promise<Got> {
  const { hostname, port } = new URL(origin);
  return new Promise((resolve, reject) => {
    const req = request({ hostname, port, path, method: 'GET' }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () =>
        resolve({ status: res.statusCode ?? 0, type: res.headers['content-type'], body: Buffer.concat(chunks).toString() }),
      );
    });
    req.on('error', reject);
    req.end();
  });
}

describe('the static server', () => {
  describe('on the built pages', () => {
    let server: StaticServer;
    beforeAll(async () => {
      server = await startStaticServer(inject('quavelyUiDist'));
    });
    afterAll(() => server.close());

    it.each([
      ['/', 'root shell'],
      ['/index.html', 'root shell'],
      ['/settings/global', 'root shell'],
      ['/settings/global/', 'root shell'],
      ['/../etc/passwd', 'root shell'],
      ['/assets/../../../etc/passwd', 'root shell'],
      ['/%2e%2e/%2e%2e/etc/passwd', 'root shell'],
      ['/assets/bridge.js', 'bridge'],
      ['/assets/bridge.js?v=2#top', 'bridge'],
      ['/assets/BRIDGE.js', 'root shell'],
    ])('answers %s with the %s', async (path, expected) => {
      const got = await get(server.origin, path);
      expect(got.status).toBe(200);
      if (expected === 'root shell') {
        expect(got.type).toBe('text/html; charset=utf-8');
        expect(got.body).toContain('<div id="app">');
      } else {
        expect(got.type).toBe('text/javascript; charset=utf-8');
        expect(got.body).toMatch(/^import|export/);
      }
    });
  });

  describe('lookup order', () => {
    let root: string;
    let server: StaticServer;
    beforeAll(async () => {
      root = await mkdtemp(join(tmpdir(), 'quavely-static-'));
      const dist = join(root, 'dist');
      const files: Record<string, string> = {
        'index.html': 'root',
        guide: 'guide bare',
        'guide.html': 'guide.html',
        'docs.html': 'docs.html',
        'docs/index.html': 'docs/index.html',
        'about/index.html': 'about/index.html',
        'a.CSS': 'css',
        'font.woff2': 'font',
        'data.bin': 'bin',
      };
      for (const [name, text] of Object.entries(files)) {
        await mkdir(join(dist, name, '..'), { recursive: true });
        await writeFile(join(dist, name), text);
      }
      await writeFile(join(root, 'secret.txt'), 'secret');
      await symlink(join(root, 'secret.txt'), join(dist, 'link.txt'));
      await symlink(root, join(dist, 'up'));
      server = await startStaticServer(dist);
    });
    afterAll(async () => {
      await server.close();
      await rm(root, { recursive: true, force: true });
    });

    it.each([
      ['/guide', 'guide bare', 'application/octet-stream'],
      ['/guide.html', 'guide.html', 'text/html; charset=utf-8'],
      ['/docs', 'docs.html', 'text/html; charset=utf-8'],
      ['/docs/', 'docs/index.html', 'text/html; charset=utf-8'],
      ['/docs/index', 'docs/index.html', 'text/html; charset=utf-8'],
      ['/about', 'about/index.html', 'text/html; charset=utf-8'],
      ['/about/', 'about/index.html', 'text/html; charset=utf-8'],
      ['/about?x=/guide', 'about/index.html', 'text/html; charset=utf-8'],
      ['/a.CSS', 'css', 'text/css; charset=utf-8'],
      ['/font.woff2', 'font', 'font/woff2'],
      ['/data.bin', 'bin', 'application/octet-stream'],
      ['/nothing', 'root', 'text/html; charset=utf-8'],
      ['/../secret.txt', 'root', 'text/html; charset=utf-8'],
      ['/link.txt', 'root', 'text/html; charset=utf-8'],
      ['/up/secret.txt', 'root', 'text/html; charset=utf-8'],
    ])('answers %s with %s', async (path, body, type) => {
      expect(await get(server.origin, path)).toEqual({ status: 200, type, body });
    });
  });
});

describe('pages', () => {
  it.each([
    ['/', '#container-app', 'Waiting for music & theme'],
    ['/no/such/route', '.not-found', 'Page not found'],
  ])('%s shows %s', async (route, selector, text) => {
    const app = await startApp({ route });
    const shown = app.page().locator(selector);
    await shown.waitFor();
    expect(await shown.textContent()).toContain(text);
    expect(app.core.pageErrors).toEqual([]);
  });

  it("gets the fake account service as its service host, as the program's shell fills it in", async () => {
    const app = await startApp();
    const config = await app.page().evaluate(() => JSON.parse(document.getElementById('app-config')!.textContent!));
    expect(config.apiHost).toBe(app.account.url);
  });

  it.each([
    [undefined, 'macos'],
    ['linux', 'linux'],
  ])('the platform set to %s reads as %s', async (platform, expected) => {
    const app = await startApp({ platform });
    expect(await inBridge(app.page(), (b) => b.os.platform())).toBe(expected);
  });
});

describe('stores', () => {
  it('shares a store file between pages, and a change reaches every listening page', async () => {
    const app = await startApp({ stores: { 'harness.json': { theme: 'dark' } } });
    const settings = await app.openPage('settings', '/settings/global');
    const seenBySettings = await inBridge(settings, async (b) => {
      const store = await b.Store.load('harness.json');
      const seen: unknown[] = [];
      (window as unknown as { seen: unknown[] }).seen = seen;
      await store.onKeyChange('volume', (v) => seen.push(v));
      return store.get('theme');
    });
    expect(seenBySettings).toBe('dark');
    const main = await recordEvents(app.page(), 'store://change');

    await inBridge(app.page(), async (b) => (await b.Store.load('harness.json')).set('volume', 0.5));

    await expect
      .poll(() => settings.evaluate(() => (window as unknown as { seen: unknown[] }).seen))
      .toEqual([0.5]);
    // The pages keep stores of their own; only this file's changes are the test's.
    const rid = app.core.store('harness.json').rid;
    const ours = async () => (await main()).filter((e) => (e.payload as { resourceId: number }).resourceId === rid);
    await expect.poll(ours).toEqual([
      { event: 'store://change', payload: { resourceId: rid, key: 'volume', value: 0.5, exists: true }, target: '' },
    ]);
    expect(app.core.store('harness.json').data.get('volume')).toBe(0.5);
    expect(app.calls({ cmd: 'store|set' }).filter((c) => c.args.rid === rid)).toEqual([
      { cmd: 'store|set', args: { rid, key: 'volume', value: 0.5 }, label: 'main' },
    ]);
  });
});

describe('windows', () => {
  it('opens a created window as a page of its own, refuses its label twice, and tells others when it closes', async () => {
    const app = await startApp();
    const destroyed = await recordEvents(app.page(), 'window://destroyed');

    await inBridge(app.page(), (b) => b.createWindow('settings', { url: '/settings/global', width: 420, height: 300 }));
    const settings = app.page('settings');
    expect(await settings.evaluate(() => [window.__QUAVELY_LABEL__, location.pathname])).toEqual([
      'settings',
      '/settings/global',
    ]);
    expect(settings.viewportSize()).toEqual({ width: 420, height: 300 });
    expect(await inBridge(settings, (b) => b.getCurrentWindow().label)).toBe('settings');

    const again = await inBridge(app.page(), (b) =>
      b.createWindow('settings', { url: '/' }).then(
        () => 'created',
        (e: Error) => e.message,
      ),
    );
    expect(again).toBe('a window labelled `settings` already exists');

    await inBridge(app.page(), (b) => new b.AppWindow('settings').close());
    expect(settings.isClosed()).toBe(true);
    expect(await destroyed()).toEqual([{ event: 'window://destroyed', payload: { label: 'settings' }, target: '' }]);
    expect(await inBridge(app.page(), async (b) => (await b.AppWindow.getAll()).map((w) => w.label))).toEqual(['main']);
    expect(app.calls({ cmd: /^window\|/, window: 'settings', label: 'main' })).toEqual([
      { cmd: 'window|close', args: { label: 'settings' }, label: 'main' },
    ]);
  });

  it.each(['https://example.com/', '//example.com/', '/\\example.com/', 'settings'])(
    'refuses %s as a window url',
    async (url) => {
      const app = await startApp();
      const error = await inBridge(
        app.page(),
        (b, u) => b.createWindow('evil', { url: u }).then(() => 'created', (e: Error) => e.message),
        url,
      );
      expect(error).toBe(`a window's url must be a route: ${url}`);
      expect(app.core.openLabels()).toEqual(['main']);
      expect(app.core.windows.has('evil')).toBe(false);
    },
  );
});

describe('commands and events', () => {
  it.each([
    ['a scripted error', { error: 'provider "spotify" is not running\nsecond line' }, 'provider "spotify" is not running\nsecond line'],
    [
      'a reply function that throws',
      () => {
        throw new Error('no session');
      },
      'no session',
    ],
    ['no script', undefined, "no reply scripted for `init_music` in this test (script one with core.reply('init_music', ...))"],
  ])('a program command answered by %s rejects with its exact text', async (_name, script, text) => {
    const app = await startApp({ setup: (core) => void (script !== undefined && core.reply('init_music', script)) });
    const error = await inBridge(app.page(), (b) =>
      b.invoke('init_music', { provider: 'harness' }).then(
        () => 'resolved',
        (e: Error) => e.message,
      ),
    );
    expect(error).toBe(text);
    // The page may start music itself; this test's call is the one for "harness".
    expect(app.calls({ cmd: 'init_music' }).filter((c) => c.args.provider === 'harness')).toEqual([
      { cmd: 'init_music', args: { provider: 'harness' }, label: 'main' },
    ]);
  });

  it('delivers a core event to every page that listens, and emitTo to its target only', async () => {
    const app = await startApp();
    await app.openPage('settings');
    const main = await recordEvents(app.page(), 'listenMusic');
    const settings = await recordEvents(app.page('settings'), 'listenMusic');

    await app.emit('listenMusic', { title: 'Song', playing: true });
    await app.emitTo('settings', 'listenMusic', { title: 'Other' });

    expect(await main()).toEqual([{ event: 'listenMusic', payload: { title: 'Song', playing: true }, target: '' }]);
    expect(await settings()).toEqual([
      { event: 'listenMusic', payload: { title: 'Song', playing: true }, target: '' },
      { event: 'listenMusic', payload: { title: 'Other' }, target: 'settings' },
    ]);
  });

  it('drops the events of a page that is reloading, as the shell does, and delivers the next ones', async () => {
    const app = await startApp();
    await recordEvents(app.page(), 'harness-ping');
    const reloading = app.page().reload();
    let done = false;
    void reloading.finally(() => (done = true));
    // Sent all through the navigation: some land in the page going away.
    let sent = 0;
    while (!done) {
      await app.emit('harness-ping', sent++);
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
    await reloading;
    await app.core.flush();
    const seen = await recordEvents(app.page(), 'harness-ping');
    await app.emit('harness-ping', 'after');
    expect(await seen()).toEqual([{ event: 'harness-ping', payload: 'after', target: '' }]);
  });

  it('starts a reloaded page with no registrations of its own', async () => {
    const app = await startApp();
    await recordEvents(app.page(), 'harness-ping');
    expect(app.core.listenCount('main', 'harness-ping')).toBe(1);
    await app.page().reload();
    expect(app.core.listenCount('main', 'harness-ping')).toBe(0);
    const seen = await recordEvents(app.page(), 'harness-ping');
    await app.emit('harness-ping', 1);
    expect(await seen()).toEqual([{ event: 'harness-ping', payload: 1, target: '' }]);
  });
});

describe("the program's relay", () => {
  it.each([
    ['an operation the table does not list', 'window|hide', {}, 'window|hide not allowed in window `main`'],
    ['an unknown command', 'no_such_command', {}, 'Command no_such_command not found'],
    [
      'a command without its argument',
      'init_music',
      {},
      'invalid args `provider` for command `init_music`: command init_music missing required key provider',
    ],
  ])("brings the page the refusal of %s in the program's words", async (_name, cmd, args, error) => {
    const app = await startApp();
    const got = await inBridge(
      app.page(),
      (b, [c, a]) => b.invoke(c, a).then(() => 'resolved', (e: Error) => e.message),
      [cmd, args] as [string, Record<string, unknown>],
    );
    expect(got).toBe(error);
  });

  it.each([
    ['a NUL', 'gone\u0000after'],
    ['the form of a JSON string', '"quoted"'],
  ])('brings an error text with %s whole', async (_name, error) => {
    const app = await startApp({ setup: (core) => void core.reply('init_music', { error }) });
    const got = await inBridge(app.page(), (b) =>
      b.invoke('init_music', { provider: 'harness' }).then(() => 'resolved', (e: Error) => e.message),
    );
    expect(got).toBe(error);
  });

  it('leaves the page no handle on the message handler', async () => {
    const app = await startApp();
    expect(await app.page().evaluate(() => 'webkit' in window)).toBe(false);
    expect(await inBridge(app.page(), (b) => b.app.getName())).toBe('quavely');
  });
});

describe('the account service', () => {
  it('answers a scripted route to a page, records the request, and 404s the rest', async () => {
    const app = await startApp();
    app.account.route('POST', '/v1/auth/login', { status: 201, body: { token: 'abc' } });

    const got = await app.page().evaluate(async (base) => {
      const login = await fetch(`${base}/v1/auth/login?from=widget`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: 'Bearer old' },
        body: JSON.stringify({ email: 'a@b.c' }),
      });
      const missing = await fetch(`${base}/v1/themes`);
      return { status: login.status, body: await login.json(), missing: missing.status };
    }, app.account.url);

    expect(got).toEqual({ status: 201, body: { token: 'abc' }, missing: 404 });
    const [login] = app.account.received('POST', '/v1/auth/login');
    expect(login).toMatchObject({ query: '?from=widget', body: '{"email":"a@b.c"}' });
    expect(login!.headers).toMatchObject({ authorization: 'Bearer old', origin: app.origin });
    expect(app.account.received('OPTIONS', '/v1/auth/login')).toHaveLength(1);
  });
});

describe('fake timers', () => {
  it('hold the pages at the given time until the test moves the clock', async () => {
    const app = await startApp({ clock: { time: '2030-01-02T03:04:05Z' } });
    const page = app.page();
    expect(await page.evaluate(() => new Date().toISOString())).toBe('2030-01-02T03:04:05.000Z');
    await page.evaluate(() => {
      setTimeout(() => ((window as unknown as { fired: boolean }).fired = true), 5000);
    });
    await app.clock!.runFor(4999);
    expect(await page.evaluate(() => (window as unknown as { fired?: boolean }).fired)).toBeUndefined();
    await app.clock!.runFor(1);
    expect(await page.evaluate(() => (window as unknown as { fired?: boolean }).fired)).toBe(true);
  });
});

describe('polling', () => {
  it('waits out a change that a loaded machine brings seconds late', async () => {
    const due = Date.now() + 3_000;
    await expect.poll(() => Date.now() >= due).toBe(true);
  });
});
