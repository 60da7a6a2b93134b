import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { eventually, startDesktop, startProgram } from './harness.mjs';

describe('the UI language', () => {
  let desktop;
  let session;

  before(async () => {
    desktop = await startDesktop();
    session = await startProgram(desktop);
  });
  after(async () => {
    await session?.close().catch(() => {});
    await desktop?.stop();
  });

  test('"fr" stored in a second window switches the window main to French', async () => {
    const main = await session.command('GET', '/window');
    assert.equal(await session.execute('done(document.documentElement.lang);'), 'en');
    const created = await session.ipc('webview|create_webview_window', {
      label: 'settings', url: '/settings/global', title: 'Settings', width: 800, height: 660,
    });
    assert.deepEqual(created, { ok: true, value: null });
    const handles = await session.command('GET', '/window/handles');
    await session.command('POST', '/window', { handle: handles.find((h) => h !== main) });
    await eventually(async () => (await session.execute('done(document.readyState);')) === 'complete');

    const saved = await session.execute(`
      import('/assets/bridge.js')
        .then(async ({ Store }) => {
          const settings = await Store.load('settings.json');
          await settings.set('language', 'fr');
          await settings.save();
        })
        .then(() => done('saved'), (error) => done(error.message));`);
    assert.equal(saved, 'saved');

    await session.command('POST', '/window', { handle: main });
    await eventually(async () => (await session.execute('done(document.documentElement.lang);')) === 'fr');
    assert.equal((await session.ipc('window|title', { label: 'settings' })).value, 'Réglages');
    assert.equal((await session.ipc('window|title')).value, 'quavely');
  });
});
