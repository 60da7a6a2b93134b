// The real program over its simulated audio system: Spotify runs and the
// system plays a 1 kHz tone; `open` is a stand-in first on PATH.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { eventually, simulateSpotify, sleep, useProgram } from './harness.mjs';

const pane = 'x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture';

describe('audio capture in the program', () => {
  const app = useProgram(async (desktop) => {
    writeFileSync(join(desktop.home, 'open'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${join(desktop.home, 'args')}'\n`);
    chmodSync(join(desktop.home, 'open'), 0o755);
    desktop.env.PATH = `${desktop.home}:${desktop.env.PATH}`;
    simulateSpotify(desktop, { waveform: 'sine', frequency: 1000, amplitude: 0.5 });
  });

  test('a page that starts the capture for a playing Spotify sees the tone in its band', async () => {
    await app.session.record(['audioSpectrum', 'audioCaptureSilent']);
    assert.deepEqual(await app.session.ipc('start_audio_capture', { provider: 'Spotify' }), { ok: true, value: 'tap' });
    const spectra = await eventually(async () => {
      const seen = (await app.session.seen()).filter((e) => e.name === 'audioSpectrum');
      return seen.length >= 20 && seen;
    });
    for (const { payload } of spectra) {
      assert.equal(payload.length, 24);
      assert.ok(payload.every((v) => Number.isInteger(v) && v >= 0 && v <= 255), JSON.stringify(payload));
    }
    // 1 kHz is bin 42.7 of 2048 at 48 kHz: band 13, bins 35 to 43.
    const last = spectra.at(-1).payload;
    assert.equal(last.indexOf(Math.max(...last)), 12, JSON.stringify(last));
    assert.ok(last[12] > 200, JSON.stringify(last));
    const silent = (await app.session.seen()).filter((e) => e.name === 'audioCaptureSilent');
    assert.deepEqual(silent.map((e) => e.payload), [false]);

    assert.deepEqual(await app.session.ipc('stop_audio_capture'), { ok: true, value: null });
    const stopped = (await app.session.seen()).length;
    await sleep(300);
    assert.equal((await app.session.seen()).length, stopped);
  });

  test('a player that is not running is idle, and nothing is sent', async () => {
    const before = (await app.session.seen()).length;
    assert.deepEqual(await app.session.ipc('start_audio_capture', { provider: 'Apple' }), { ok: true, value: 'idle' });
    await sleep(300);
    assert.equal((await app.session.seen()).length, before);
  });

  test('the audio-capture settings open through `open`', async () => {
    assert.deepEqual(await app.session.ipc('open_audio_capture_settings'), { ok: true, value: null });
    assert.ok(existsSync(join(app.desktop.home, 'args')));
    assert.equal(readFileSync(join(app.desktop.home, 'args'), 'utf8'), `${pane}\n`);
  });
});
