import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { eventually, launch, programPids, readJson, storeSetUpWidget, useProgram } from './harness.mjs';

const gone = (desktop) => eventually(() => programPids(desktop).length === 0, { timeoutMs: 15000 });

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
