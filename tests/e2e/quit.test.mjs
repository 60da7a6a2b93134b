import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { eventually, installStandin, launch, programPids, readJson, sleep, standinCalls, storeSetUpWidget, useProgram } from './harness.mjs';

const gone = (desktop) => eventually(() => programPids(desktop).length === 0, { timeoutMs: 15000 });

function running(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe('quitting', () => {
  const program = useProgram(async (desktop) => storeSetUpWidget(desktop));

  test('a launch with --quit ends the running instance, and later finds none', async () => {
    const { session, desktop } = program;
    assert.equal(programPids(desktop).length, 1);
    const rid = (await session.ipc('store|load', { path: 'settings.json' })).value;
    assert.deepEqual(await session.ipc('store|set', { rid, key: 'hide-visualizer', value: true }), { ok: true, value: null });
    const asked = await launch(desktop, ['--quit']);
    assert.equal(asked.code, 0, asked.output);
    await gone(desktop);
    assert.equal(readJson(join(desktop.dataDir, 'settings.json'))['hide-visualizer'], true);

    const again = await launch(desktop, ['--quit']);
    assert.equal(again.code, 1, again.output);
    assert.match(again.output, /quavely is not running/);
    assert.equal(programPids(desktop).length, 0);
  });
});

describe('quitting while a player script hangs', () => {
  const program = useProgram(async (desktop) => {
    storeSetUpWidget(desktop);
    installStandin(desktop, ['osascript', 'swift'].map((name) => ({ program: name, template: '__ANY__', replies: [{ hang: true }] })));
  });

  test('the script ends with the program, long before its time limit', async () => {
    const { session, desktop } = program;
    assert.equal((await session.ipc('init_music', { provider: 'Spotify' })).ok, true);
    const calls = await eventually(() => {
      const started = standinCalls(desktop);
      return started.length > 0 && started;
    });
    assert.ok(calls.every((call) => running(call.pid)), JSON.stringify(calls));
    const asked = await launch(desktop, ['--quit']);
    assert.equal(asked.code, 0, asked.output);
    await gone(desktop);
    // Well within the scripts' 10 s limit, which ends with the program.
    await sleep(3000);
    assert.deepEqual(standinCalls(desktop).filter((call) => running(call.pid)).map((call) => call.pid), []);
  });
});
