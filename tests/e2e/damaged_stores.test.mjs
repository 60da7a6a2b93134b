// A store file cut short (a crash, a full disk, a sync tool) is moved aside with
// every byte of it, and the program starts as it would without that file: the
// wizard when the theme is gone; the track of the default source ("Spotify") when
// the source is, and with the default settings when the settings are.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { eventually, useProgram } from './harness.mjs';
import { setUpOverlay, track } from './overlay_scene.mjs';

const cases = [
  { file: 'provider.json', cut: () => Buffer.from('{"provider'), shows: 'the track' },
  { file: 'settings.json', cut: () => Buffer.from('{"always-on-top":true,"start-at-lo'), shows: 'the track' },
  { file: 'theme.json', cut: (written) => written.subarray(0, 55), shows: 'the wizard' },
];

const windows = (session) => session.command('GET', '/window/handles');
const song = (session) => session.execute("done(document.getElementById('song')?.textContent ?? null);");

for (const { file, cut, shows } of cases) {
  describe(`a cut ${file}`, () => {
    let scene;
    let damaged;
    const app = useProgram(async (desktop) => {
      scene = await setUpOverlay(desktop);
      const path = join(desktop.dataDir, file);
      damaged = cut(readFileSync(path));
      writeFileSync(path, damaged);
    });
    after(() => scene?.service.close());

    test(`is moved aside whole, and ${shows} shows`, async () => {
      if (shows === 'the wizard') {
        await eventually(async () => (await windows(app.session)).length === 2, { timeoutMs: 20000 });
      } else {
        await eventually(async () => (await song(app.session)) === track.name, { timeoutMs: 20000 });
      }
      const aside = readdirSync(app.desktop.dataDir).filter((name) => name.startsWith(`${file}.damaged-`));
      assert.equal(aside.length, 1, `moved aside: ${aside}`);
      assert.deepEqual(readFileSync(join(app.desktop.dataDir, aside[0])), damaged);
    });
  });
}
