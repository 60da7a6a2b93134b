// `make run` without a display, as a new user first meets it: its picture shows
// what the pages drew, the wizard over the widget at a first start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { drawnPixels, readPng } from '../support/png.mjs';

const root = resolve(import.meta.dirname, '../..');

test('tools/run.sh without a display writes a picture of the drawn pages', { timeout: 240_000 }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'quavely-run-'));
  const out = join(home, 'run');
  const env = { ...process.env, HOME: home, QUAVELY_RUN_OUT: out, XDG_RUNTIME_DIR: join(home, 'xdg') };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'QUAVELY_LOG']) delete env[name];
  const run = spawn(join(root, 'tools/run.sh'), [], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let said = '';
  let logged = '';
  run.stdout.on('data', (c) => { said += c; });
  run.stderr.on('data', (c) => { logged += c; });
  const ended = new Promise((r) => run.on('exit', (code) => r(code)));
  try {
    const outcome = await Promise.race([
      ended.then((code) => `ended with ${code}`),
      new Promise((r) => {
        const timer = setInterval(() => {
          if (said.includes('screenshot written')) { clearInterval(timer); r('shot'); }
        }, 100);
        ended.then(() => clearInterval(timer));
      }),
    ]);
    assert.equal(outcome, 'shot', `${said}\n${logged}`);
    const picture = readPng(join(out, 'screen.png'));
    assert.deepEqual([picture.width, picture.height], [1280, 1024]);
    // The wizard's 800 x 660 panel, centred, is drawn (its dark surface is not the bare black).
    const middle = { x: 640 - 300, y: 512 - 250, width: 600, height: 500 };
    assert.ok(drawnPixels(picture, middle) > 0.9 * middle.width * middle.height, 'the wizard is drawn');
    // Only the program's own lines: none from the bus or the services it starts.
    assert.doesNotMatch(`${said}${logged}`, /dbus-daemon|a11y|at-?spi/i);
    assert.match(logged, /window wizard: rendered/);
  } finally {
    try { process.kill(-run.pid, 'SIGTERM'); } catch { /* already gone */ }
    await ended;
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
  assert.ok(!existsSync(home));
});
