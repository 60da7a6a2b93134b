// The settings window and the widget together in the real program: the widget
// shares a track only for an account the streaming page would let share, a
// sign-out turns sharing off, the store opened from the settings sidebar
// turns the widget's bell off, and "Other sources" picked alone changes
// nothing the widget follows, even after a restart.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import {
  clickWhenReady, eventually, readJson, setStandinRules, sleep, standinCalls, startProgram, useProgram,
} from './harness.mjs';
import { playScript, setUpOverlay, track } from './overlay_scene.mjs';

const script = (name) => readFileSync(new URL(`../../scripts/${name}`, import.meta.url), 'utf8');
const UNVERIFIED = { name: 'Mira Vale', email_verified_at: null };
const VERIFIED = { name: 'Mira Vale', email_verified_at: '2030-01-02T03:04:05Z' };
const SPOTIFY = 0;
const NOW_PLAYING = 3;

// Spotify plays `title`, or nothing while it is null; the media sessions list VLC, and nothing else plays.
function rules(title) {
  const spotify = title === null ? '' : `${JSON.stringify({ ...track, name: title, isPlaying: true })}\n`;
  return [
    { program: 'osascript', script: script('spotify_provider.js'), replies: [{ stdout: spotify }] },
    { program: 'osascript', script: playScript, replies: [{}] },
    { program: 'swift', script: script('list_sessions.swift'), replies: [{ stdout: '[{"id":"org.videolan.vlc","name":"VLC"}]\n' }] },
    { program: 'swift', script: script('now_playing.swift'), replies: [{ stdout: '' }] },
    { program: 'osascript', script: script('pause_native_providers.js'), replies: [{}] },
  ];
}

describe('the settings window and the widget', () => {
  let scene;
  const app = useProgram(async (desktop) => {
    scene = await setUpOverlay(desktop);
    // Sharing on, a source picked once before and left stored, the catalogue never looked at.
    writeFileSync(join(desktop.dataDir, 'settings.json'), JSON.stringify({ 'share-listening': true }));
    writeFileSync(join(desktop.dataDir, 'provider.json'),
      JSON.stringify({ provider: 'Spotify', 'selected-source': 'org.videolan.vlc', 'selected-domain': null }));
    setStandinRules(desktop, rules(null));
    scene.service.route('GET', '/api/app/me', { body: { data: UNVERIFIED } });
    scene.service.route('POST', '/api/user/listening', { status: 201, body: {} });
    scene.service.route('POST', '/api/app/logout', { status: 204 });
    scene.service.route('GET', '/api/app/twitch/status', { body: { data: { status: 'auth_revoked', twitch_username: null } } });
    scene.service.route('GET', '/api/theme/catalog-updated-at', { body: { data: { updated_at: '2030-05-09T00:00:00Z' } } });
  });
  after(() => scene?.service.close());

  const session = () => app.session;
  const handles = {};
  const settingsFile = () => readJson(join(app.desktop.dataDir, 'settings.json'));
  const posts = () => scene.service.received('POST', '/api/user/listening');
  const meAsked = () => scene.service.received('GET', '/api/app/me').length;
  const click = (xpath) => clickWhenReady(session(), xpath);
  async function inWindow(handle, fn) {
    await session().command('POST', '/window', { handle });
    return fn();
  }
  const storeControl = () => session().execute(
    "done(document.querySelector('[data-group=\"store\"] [data-control]')?.dataset.control ?? null);");

  test('an unverified account shares nothing though sharing is stored on; a verified one shares', async () => {
    handles.main = await session().command('GET', '/window');
    await eventually(async () => (await storeControl()) !== null, { timeoutMs: 20000 });
    // Signed in, as a sign-in leaves it.
    assert.equal(await session().execute(
      "import('/assets/account.js').then((a) => a.setToken('e2e-token')).then(() => done(null), (e) => done(e.message));"), null);

    setStandinRules(app.desktop, rules('First Song'));
    await eventually(() => meAsked() > 0 || posts().length > 0, { timeoutMs: 30000 });
    // Time for a share that was to go out after the answer.
    await sleep(1500);
    assert.deepEqual(posts(), []);

    scene.service.route('GET', '/api/app/me', { body: { data: VERIFIED } });
    setStandinRules(app.desktop, rules('Second Song'));
    const [post] = await eventually(() => posts().length > 0 && posts(), { timeoutMs: 30000 });
    assert.equal(JSON.parse(post.body).song, 'Second Song');
    assert.equal(post.headers.authorization, 'Bearer e2e-token');
  });

  test('signing out in the settings window turns the stored sharing off', async () => {
    const created = await session().ipc('webview|create_webview_window', {
      label: 'settings', url: '/settings/global', title: 'Settings', width: 800, height: 660,
    });
    assert.deepEqual(created, { ok: true, value: null });
    handles.settings = (await session().command('GET', '/window/handles')).find((h) => h !== handles.main);
    await inWindow(handles.settings, () => click("//*[@data-account]//button[normalize-space()='Log out']"));
    await eventually(() => settingsFile()?.['share-listening'] === false, { timeoutMs: 30000 });
  });

  test('the store opened from the settings sidebar turns the widget\'s bell off', async () => {
    await inWindow(handles.main, async () => assert.equal(await storeControl(), 'new-themes'));
    await inWindow(handles.settings, () => click("//aside//button[normalize-space()='Theme store']"));
    await eventually(() => settingsFile()?.['theme-catalog-last-fetch'] === '2030-05-09T00:00:00Z');
    await inWindow(handles.main, () => eventually(async () => (await storeControl()) === 'store'));
  });

  test('"Other sources" picked alone: the widget polls Spotify still, and after a restart', async () => {
    await inWindow(handles.settings, async () => {
      await session().execute(`
        const router = document.getElementById('app').__vue_app__.config.globalProperties.$router;
        router.push('/settings/provider').then(() => done(null));`);
      await click("//*[@role='radio'][normalize-space()='Other sources'] | //label[normalize-space()='Other sources']");
      await eventually(() => session().execute(
        "done(document.querySelector('[data-menu=\"source\"], [data-empty=\"source\"]') !== null);"));
    });
    await sleep(1000);
    assert.equal(readJson(join(app.desktop.dataDir, 'provider.json')).provider, 'Spotify');

    // The session's end ends the program; it may answer for a window already gone.
    await session().close().catch(() => {});
    const from = standinCalls(app.desktop).length;
    app.session = await startProgram(app.desktop);
    const since = () => standinCalls(app.desktop).slice(from);
    await eventually(() => since().filter((c) => c.rule === SPOTIFY).length >= 2, { timeoutMs: 30000 });
    assert.deepEqual(since().filter((c) => c.rule === NOW_PLAYING), []);
  });
});
