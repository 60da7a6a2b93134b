import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { eventually, useProgram } from './harness.mjs';

describe('the UI language', () => {
  const program = useProgram();

  test('"fr" stored in a second window switches the window main to French', async () => {
    const main = await program.session.command('GET', '/window');
    assert.equal(await program.session.execute('done(document.documentElement.lang);'), 'en');
    const created = await program.session.ipc('webview|create_webview_window', {
      label: 'settings', url: '/settings/global', title: 'Settings', width: 800, height: 660,
    });
    assert.deepEqual(created, { ok: true, value: null });
    const handles = await program.session.command('GET', '/window/handles');
    await program.session.command('POST', '/window', { handle: handles.find((h) => h !== main) });
    // Mounted: the page's language set-up, which runs before the mount, listens by now.
    await eventually(async () => await program.session.execute(
      "done(document.querySelector('#app') !== null && document.querySelector('#app').children.length > 0);"));

    const saved = await program.session.execute(`
      import('/assets/bridge.js')
        .then(async ({ Store }) => {
          const settings = await Store.load('settings.json');
          await settings.set('language', 'fr');
          await settings.save();
        })
        .then(() => done('saved'), (error) => done(error.message));`);
    assert.equal(saved, 'saved');

    await program.session.command('POST', '/window', { handle: main });
    await eventually(async () => (await program.session.execute('done(document.documentElement.lang);')) === 'fr');
    // Each window retitles itself when it hears the change, so this may trail the switch in main.
    await eventually(async () => (await program.session.ipc('window|title', { label: 'settings' })).value === 'Réglages');
    assert.equal((await program.session.ipc('window|title')).value, 'quavely');
  });
});
