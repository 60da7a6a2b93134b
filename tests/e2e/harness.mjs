// Runs the real program under a virtual X server and a private session bus,
// driven through WebKitWebDriver.
import { spawn } from 'node:child_process';
import { after, before } from 'node:test';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';

// The launcher, as users start it: it execs the program in libexec/ beside it, or
// hands a later launch's command line to the running one and ends.
export const program = resolve(process.env.QUAVELY_BIN ?? 'build/quavely');
export const programImage = (launcher = program) => join(dirname(launcher), 'libexec', basename(launcher));

// Only a build made for tests takes an update service and key from the environment;
// throws, saying how to make one, for any other build folder.
export function assertTestBuild(launcher = program) {
  const cache = join(dirname(launcher), 'CMakeCache.txt');
  if (!existsSync(cache) || !/^QUAVELY_TEST_OVERRIDES:BOOL=ON$/m.test(readFileSync(cache, 'utf8'))) {
    throw new Error(`${dirname(launcher)} is not a build made for tests: configure it with -DQUAVELY_TEST_OVERRIDES=ON`);
  }
}

function lineFrom(child, stream = 'stdout', timeoutMs = 20000) {
  return new Promise((resolvePromise, reject) => {
    let buffer = '';
    const timer = setTimeout(() => reject(new Error(`no line from ${child.spawnfile}`)), timeoutMs);
    child[stream].on('data', (chunk) => {
      buffer += chunk;
      const end = buffer.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        resolvePromise(buffer.slice(0, end).trim());
      }
    });
  });
}

function freePort() {
  return new Promise((resolvePromise) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePromise(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function eventually(check, { timeoutMs = 10000, everyMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await sleep(everyMs);
  }
}

// A virtual X server, a session bus and a home folder of its own.
export async function startDesktop() {
  const home = mkdtempSync(join(tmpdir(), 'quavely-e2e-'));
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = `:${await lineFrom({ spawnfile: 'Xvfb', stdout: xvfb.stdio[3] })}`;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nosyslog', '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await lineFrom(bus);
  const env = {
    ...process.env,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: address,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    // The instance lock lives here: a program of another test, or the user's own, never holds it.
    XDG_RUNTIME_DIR: join(home, 'run'),
    QUAVELY_LOG: 'info',
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  delete env.WAYLAND_DISPLAY;
  return {
    display, env, home,
    dataDir: join(home, 'data', 'fr.vantorelworks.quavely'),
    async stop() {
      bus.kill();
      xvfb.kill();
      // A web process on its way out may still write its caches here; what it
      // leaves in the temporary folder is no test's failure.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch (error) {
        console.warn(`left ${home}: ${error.message}`);
      }
    },
  };
}

// The WebDriver key under which an element reference comes.
export const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

// The element at `xpath` once it is there: menus and dialogs open after their click.
export function appearing(session, xpath) {
  return eventually(() => session.command('POST', '/element', { using: 'xpath', value: xpath })
    .then((e) => e[elementKey], () => null));
}

// Clicks the element at `xpath`, tried until the click lands: menus and lists settle
// with a short animation, during which the element is not yet interactable.
export async function clickWhenReady(session, xpath) {
  await eventually(async () => {
    const element = await appearing(session, xpath);
    return session.command('POST', `/element/${element}/click`, {}).then(() => true, () => false);
  });
}

// Moves the pointer onto the element at `css` and clicks there: the widget shows
// its buttons only under the pointer, which an element click never brings.
export async function pointAndClick(session, css) {
  const found = await session.command('POST', '/element', { using: 'css selector', value: css });
  await session.command('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: { [elementKey]: found[elementKey] }, x: 0, y: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    }],
  });
}

// Starts a launch of the program outside the driver (a second instance, say)
// and resolves with its exit status and output.
export function launch(desktop, args) {
  return new Promise((resolvePromise) => {
    const child = spawn(program, args, { env: desktop.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (c) => { output += c; });
    child.stderr.on('data', (c) => { output += c; });
    child.on('exit', (code) => resolvePromise({ code, output }));
  });
}

// The processes of the program running on `desktop`, found by its home folder and
// by the program's image; `binary` the launcher of another copy of the program (also
// once an update has replaced its files).
export function programPids(desktop, binary = program) {
  const image = programImage(binary);
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`).replace(/ \(deleted\)$/, '') !== image) continue;
      const environment = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environment.includes(`HOME=${desktop.home}`)) pids.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

class Session {
  constructor(base, id, driver, desktop, binary = program) {
    this.binary = binary;
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.desktop = desktop;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }

  // Runs an async script in the current window; it ends by calling `done(value)`.
  execute(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];\n${body}`;
    return this.command('POST', '/execute/async', { script, args });
  }

  // Calls through the page's own bridge module, as the pages do.
  ipc(cmd, args = {}) {
    return this.execute(`
      import('/assets/bridge.js')
        .then((bridge) => bridge.invoke(arguments[0], arguments[1]))
        .then((value) => done({ ok: true, value: value === undefined ? null : value }),
              (error) => done({ ok: false, error: error.message }));
    `, [cmd, args]);
  }

  // Records the events that reach this page's bridge listeners for `names`.
  async record(names) {
    await this.execute(`
      window.__seen = window.__seen || [];
      import('/assets/bridge.js')
        .then((bridge) => Promise.all(arguments[0].map((name) =>
          bridge.listen(name, (e) => window.__seen.push({ name: e.event, payload: e.payload, target: e.target })))))
        .then(() => done(null), (error) => done(error.message));
    `, [names]);
  }

  seen() {
    return this.execute('done(window.__seen || []);');
  }

  // The current window's picture, as PNG bytes. A page painted without the
  // compositor (every window under a software renderer) completes a snapshot only
  // at its next paint, so a still page is made to repaint, invisibly, meanwhile.
  async screenshot() {
    // A veil over the whole page that switches between two transparent colours:
    // each switch repaints the page, and no pixel changes.
    await this.execute(`
      const veil = document.createElement('div');
      veil.style.cssText = 'position: fixed; inset: 0; pointer-events: none; z-index: 2147483647';
      document.documentElement.append(veil);
      let switches = 0;
      window.__repaint = { veil, timer: setInterval(() => {
        veil.style.backgroundColor = switches++ % 2 ? 'rgba(0, 0, 0, 0)' : 'rgba(255, 255, 255, 0)';
      }, 40) };
      done(null);`);
    try {
      return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
    } finally {
      await this.execute(`clearInterval(window.__repaint.timer);
        window.__repaint.veil.remove();
        done(null);`).catch(() => {});
    }
  }

  // Ends the program too, and waits for it to be gone: it runs as one instance,
  // so the next start must not find this one still on its way out.
  async close() {
    try {
      await this.command('DELETE', '');
    } finally {
      this.driver.kill();
      await eventually(() => programPids(this.desktop, this.binary).length === 0, { timeoutMs: 20000 })
        .catch(() => programPids(this.desktop, this.binary).forEach((pid) => process.kill(pid, 'SIGKILL')));
    }
  }
}

// Starts the program through the driver, in automation mode; `binary` another
// copy of it (an installed release, say).
export async function startProgram(desktop, { binary = program } = {}) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: desktop.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  driver.stdout.on('data', (c) => { log += c; });
  driver.stderr.on('data', (c) => { log += c; });
  const base = `http://127.0.0.1:${port}`;
  const reply = await eventually(async () => {
    try {
      const response = await fetch(`${base}/session`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({
          capabilities: {
            alwaysMatch: {
              'webkitgtk:browserOptions': { binary, args: ['--automation'] },
            },
          },
        }),
      });
      return await response.json();
    } catch {
      return null;
    }
  }, { timeoutMs: 30000, everyMs: 100 });
  if (!reply.value || !reply.value.sessionId) {
    driver.kill();
    throw new Error(`no session: ${JSON.stringify(reply)}\n${log}`);
  }
  const session = new Session(base, reply.value.sessionId, driver, desktop, binary);
  session.log = () => log;
  return session;
}

export function logOf(session) {
  return session.log();
}

// Runs `body` in the page of `session` with the page's own entry module `url`
// (e.g. "/assets/bridge.js") as its first argument and `args` after it; `body`
// returns the answer, which comes back as { ok, value } or { ok: false, error }.
export function inModule(session, url, body, args = []) {
  return session.execute(`
    import(${JSON.stringify(url)})
      .then((module) => (async function () { ${body} }).apply(null, [module, ...arguments[0]]))
      .then((value) => done({ ok: true, value: value === undefined ? null : value }),
            (error) => done({ ok: false, error: String(error && error.message || error) }));
  `, [args]);
}

// The stand-in `osascript` and `swift` first on the program's PATH, answering
// by `rules` (see the stand-in's scenario file).
export function installStandin(desktop, rules) {
  const standin = join(dirname(program), 'quavely-script-standin');
  for (const name of ['osascript', 'swift']) symlinkSync(standin, join(desktop.home, name));
  desktop.env.PATH = `${desktop.home}:${desktop.env.PATH}`;
  desktop.env.QUAVELY_STANDIN_SCENARIO = join(desktop.home, 'scenario.json');
  setStandinRules(desktop, rules);
}

// Takes effect at the stand-in's next call: it reads the file on every call,
// and a rename never shows it half written.
export function setStandinRules(desktop, rules) {
  const path = join(desktop.home, 'scenario.json');
  writeFileSync(`${path}.new`, JSON.stringify({ calls: join(desktop.home, 'calls.jsonl'), rules }));
  renameSync(`${path}.new`, path);
}

// What the stand-in was asked, one object per call, oldest first.
export function standinCalls(desktop) {
  const path = join(desktop.home, 'calls.jsonl');
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// A simulated audio system on which Spotify runs and plays `signal`.
export function simulateSpotify(desktop, signal) {
  desktop.env.QUAVELY_SIMULATED_AUDIO = JSON.stringify({
    applications: [{ bundleIdentifier: 'com.spotify.client', pid: 4242 }],
    signal,
    sampleRate: 48000,
    channels: 2,
    frames: 512,
  });
}

// A widget set up earlier: a theme view stored and a music source chosen, so
// that no first-start wizard window opens.
export function storeSetUpWidget(desktop) {
  mkdirSync(desktop.dataDir, { recursive: true });
  writeFileSync(join(desktop.dataDir, 'theme.json'),
    JSON.stringify({ theme_data: { themeSlug: null, themeVariantId: null, view: '<p>theme</p>' } }));
  writeFileSync(join(desktop.dataDir, 'provider.json'), JSON.stringify({ provider: 'Spotify' }));
}

export function readJson(path) {
  return existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : undefined;
}

// The program for one suite: started before its tests, stopped after them.
// `prepare(desktop)` may change the environment first (PATH, stand-ins in
// desktop.home, which goes away with the desktop).
export function useProgram(prepare = async () => {}) {
  const running = {};
  before(async () => {
    running.desktop = await startDesktop();
    await prepare(running.desktop);
    running.session = await startProgram(running.desktop);
  });
  after(async () => {
    await running.session?.close().catch(() => {});
    await running.desktop?.stop();
  });
  return running;
}
