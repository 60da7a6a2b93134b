import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { eventually, launch, logOf, storeSetUpWidget, useProgram } from './harness.mjs';

describe('the program in its window', () => {
  // A theme applied and a music source chosen: the widget opens no wizard of its own.
  const program = useProgram(async (desktop) => storeSetUpWidget(desktop));

  test('the window main takes the widget size and has no frame', async () => {
    const ask = async (cmd) => (await program.session.ipc(cmd)).value;
    // Created at its configured size, then fitted by the widget, which has no theme view to show yet.
    await eventually(async () => {
      const { width, height } = await ask('window|inner_size');
      return width === 334 && height === 124;
    });
    assert.equal(await ask('window|is_decorated'), false);
    assert.equal(await ask('window|is_resizable'), false);
    assert.equal(await ask('window|title'), 'quavely');

  });

  test('a command round-trips with its reply and with its rejection', async () => {
    assert.deepEqual(await program.session.ipc('reset_app_data'), { ok: true, value: null });
    assert.deepEqual(await program.session.ipc('save_theme_store', { themeSlug: 'a', themeVariantId: 'b' }), {
      ok: false,
      error: 'invalid args `view` for command `save_theme_store`: command save_theme_store missing required key view',
    });
    assert.deepEqual(await program.session.ipc('Reset_app_data'), { ok: false, error: 'Command Reset_app_data not found' });
    // An error text reaches the page whole, past a NUL byte.
    assert.deepEqual(await program.session.ipc('store|load\u0000x'), {
      ok: false,
      error: 'store|load\u0000x not allowed in window `main`',
    });
  });

  test('operations outside the permission table are refused', async () => {
    for (const cmd of ['window|hide', 'vault|destroy', 'opener|open_path']) {
      assert.deepEqual(await program.session.ipc(cmd), { ok: false, error: `${cmd} not allowed in window \`main\`` });
    }
    assert.deepEqual(await program.session.ipc('opener|open_url', { url: 'file:///etc/passwd' }), {
      ok: false,
      error: 'URL not allowed by the opener: file:///etc/passwd',
    });
  });

  test('a frame inside the page gets no answer', async () => {
    await program.session.execute(`
      window.__replies = [];
      window.addEventListener('message', (e) => {
        if (e.data && e.data.quavelyIpc === 'reply') window.__replies.push(e.data);
      });
      const frame = document.createElement('iframe');
      frame.src = '/';
      frame.onload = () => done(null);
      document.body.appendChild(frame);`);
    await program.session.command('POST', '/frame', { id: 0 });
    const inFrame = await program.session.execute(`
      const replies = [];
      window.addEventListener('message', (e) => { if (e.data && e.data.quavelyIpc === 'reply') replies.push(e.data); });
      const request = { quavelyIpc: 'request', id: 1, message: JSON.stringify({ cmd: 'app|version' }) };
      window.postMessage(request, '*');
      parent.postMessage(request, '*');
      setTimeout(() => done({ handler: typeof (window.webkit && window.webkit.messageHandlers), replies }), 1500);`);
    await program.session.command('POST', '/frame/parent', {});
    assert.deepEqual(inFrame, { handler: 'undefined', replies: [] });
    assert.deepEqual(await program.session.execute('done(window.__replies);'), []);
    await program.session.execute("document.querySelector('iframe').remove(); done(null);");
  });

  test('a frame of a page loads none of the program\'s pages and runs no script of its own', async () => {
    const frames = await program.session.execute(`
      const asked = document.createElement('iframe');
      asked.src = '/';
      const written = document.createElement('iframe');
      written.srcdoc = '<p>written</p><script>parent.__ranInFrame = true<\\/script>';
      let loaded = 0;
      const seen = (frame) => ({ url: frame.contentWindow.location.href, text: frame.contentDocument.body.innerText.trim() });
      for (const frame of [asked, written]) {
        frame.onload = () => {
          if (++loaded < 2) return;
          const got = { asked: seen(asked), written: seen(written), ran: window.__ranInFrame === true };
          asked.remove();
          written.remove();
          done(got);
        };
        document.body.appendChild(frame);
      }`);
    assert.deepEqual(frames, {
      asked: { url: 'about:blank', text: '' },
      written: { url: 'about:srcdoc', text: 'written' },
      ran: false,
    });
  });

  test('a page opens a second window and a store change reaches it', async () => {
    const created = await program.session.ipc('webview|create_webview_window', {
      label: 'settings', url: '/settings/global', title: 'Settings', width: 800, height: 660,
    });
    assert.deepEqual(created, { ok: true, value: null });
    assert.deepEqual((await program.session.ipc('window|get_all_windows')).value, ['main', 'settings']);
    assert.deepEqual(await program.session.ipc('window|inner_size', { label: 'settings' }), {
      ok: true, value: { width: 800, height: 660 },
    });
    const again = await program.session.ipc('webview|create_webview_window', { label: 'settings', url: '/' });
    assert.deepEqual(again, { ok: false, error: 'a window labelled `settings` already exists' });

    const handles = await program.session.command('GET', '/window/handles');
    const main = await program.session.command('GET', '/window');
    const other = handles.find((h) => h !== main);
    assert.ok(other, `a second window handle in ${JSON.stringify(handles)}`);
    await program.session.command('POST', '/window', { handle: other });
    await eventually(async () => (await program.session.execute('done(window.__QUAVELY_LABEL__);')) === 'settings');
    await program.session.record(['store://change']);

    await program.session.command('POST', '/window', { handle: main });
    const rid = (await program.session.ipc('store|load', { path: 'settings.json' })).value;
    assert.deepEqual(await program.session.ipc('store|set', { rid, key: 'language', value: 'fr' }), { ok: true, value: null });

    await program.session.command('POST', '/window', { handle: other });
    const seen = await eventually(async () => {
      const events = await program.session.seen();
      return events.length > 0 && events;
    });
    assert.deepEqual(seen, [{
      name: 'store://change',
      payload: { resourceId: rid, key: 'language', value: 'fr', exists: true },
      target: '',
    }]);
    assert.deepEqual((await program.session.ipc('store|get', { rid, key: 'language' })).value, { exists: true, value: 'fr' });

    await program.session.command('POST', '/window', { handle: main });
    await program.session.record(['window://destroyed']);
    assert.deepEqual(await program.session.ipc('window|close', { label: 'settings' }), { ok: true, value: null });
    const destroyed = await eventually(async () => {
      const events = (await program.session.seen()).filter((e) => e.name === 'window://destroyed');
      return events.length > 0 && events;
    });
    assert.deepEqual(destroyed, [{ name: 'window://destroyed', payload: { label: 'settings' }, target: '' }]);
    assert.deepEqual((await program.session.ipc('window|get_all_windows')).value, ['main']);
  });

  test('a deep link given to a second launch reaches the pages', async () => {
    await program.session.record(['twitch-callback']);
    const link = 'quavely://twitch/callback?status=success';
    const second = await launch(program.desktop, [link]);
    assert.equal(second.code, 0, second.output);
    const seen = await eventually(async () => {
      const events = (await program.session.seen()).filter((e) => e.name === 'twitch-callback');
      return events.length > 0 && events;
    });
    assert.deepEqual(seen, [{ name: 'twitch-callback', payload: link, target: '' }]);
    assert.match(logOf(program.session), /twitch callback: quavely:\/\/twitch\/callback\?status=success/);
  });
});

describe('restarting', () => {
  const program = useProgram();

  test('a page restarts the program, which comes back with its window main', async () => {
    const loads = () => logOf(program.session).split('window main: page loaded').length - 1;
    await eventually(() => loads() === 1);
    // The page does not wait for an answer: the process is replaced right after.
    await program.session.execute("import('/assets/bridge.js').then((b) => b.process.relaunch()); done(null);");
    await eventually(() => loads() === 2, { timeoutMs: 20000 });
  });
});
