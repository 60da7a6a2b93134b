// The music source chosen in the settings window, followed by the polling in
// the real program: the stand-in `swift` lists the media sessions and reports
// what plays, the stand-in `osascript` lists and checks a browser's tabs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
  clickWhenReady, eventually, installStandin, readJson, setStandinRules, standinCalls, storeSetUpWidget, useProgram,
} from './harness.mjs';

const script = (name) => readFileSync(new URL(`../../scripts/${name}`, import.meta.url), 'utf8');

const sessions = [
  { id: 'org.videolan.vlc', name: 'VLC' }, { id: 'com.google.Chrome', name: 'Google Chrome' }, { id: 'com.apple.Safari', name: 'Safari' },
];
const playing = (bundleId, name) => `${JSON.stringify({
  name, artist: 'The Band', artwork: '', isPlaying: true, bundleId, duration: 200, position: 10,
})}\n`;

// What the stand-ins answer while `bundleId` plays `name`; rule 0 is the domain check.
function rules(bundleId, name) {
  return [
    { program: 'osascript', template: script('check_domain.js'), replies: [{ stdout: 'true\n' }] },
    { program: 'osascript', template: script('list_domains.js'), replies: [{ stdout: '["youtube.com"]\n' }] },
    { program: 'swift', script: script('list_sessions.swift'), replies: [{ stdout: `${JSON.stringify(sessions)}\n` }] },
    { program: 'swift', script: script('now_playing.swift'), replies: [{ stdout: playing(bundleId, name) }] },
    { program: 'osascript', script: script('pause_native_providers.js'), replies: [{}] },
    { program: 'osascript', script: script('spotify_provider.js'), replies: [{ stdout: '' }] },
  ];
}

describe('the music source', () => {
  const app = useProgram(async (desktop) => {
    storeSetUpWidget(desktop);
    installStandin(desktop, rules('org.videolan.vlc', 'Low Tide'));
  });
  const session = () => app.session;
  const titles = async () => (await session().seen())
    .filter((e) => e.name === 'listenMusic').map((e) => e.payload.title);

  const click = (xpath) => clickWhenReady(session(), xpath);
  // Opens the menu named `menu` and picks the item shown as `label`.
  async function pick(menu, label) {
    await click(`//*[@data-menu='${menu}']`);
    await click(`//*[@role='option'][normalize-space()='${label}']`);
  }

  test('"Other sources" and a listed application: the track comes from that application alone', async () => {
    const created = await session().ipc('webview|create_webview_window', {
      label: 'settings', url: '/settings/provider', title: 'Settings', width: 800, height: 660,
    });
    assert.deepEqual(created, { ok: true, value: null });
    const main = await session().command('GET', '/window');
    const handles = await session().command('GET', '/window/handles');
    await session().command('POST', '/window', { handle: handles.find((h) => h !== main) });
    await session().record(['listenMusic']);

    await click("//*[@role='radio'][normalize-space()='Other sources'] | //label[normalize-space()='Other sources']");
    await pick('source', 'VLC');

    await eventually(() => readJson(join(app.desktop.dataDir, 'provider.json'))?.['selected-source'] === 'org.videolan.vlc');
    await eventually(async () => (await titles()).includes('Low Tide'), { timeoutMs: 15000 });
    assert.equal(readJson(join(app.desktop.dataDir, 'provider.json')).provider, 'Other');

    // Another application playing now is not the chosen one: the polling is on
    // `exact:org.videolan.vlc`, not on any session.
    setStandinRules(app.desktop, rules('io.mpv.MPV', 'Somewhere Else'));
    const nowPlaying = () => standinCalls(app.desktop).filter((c) => c.rule === 3).length;
    const before = nowPlaying();
    await eventually(() => nowPlaying() >= before + 2, { timeoutMs: 15000 });
    assert.equal((await titles()).includes('Somewhere Else'), false);
  });

  test('a browser and a domain: each cycle checks that domain\'s tabs', async () => {
    setStandinRules(app.desktop, rules('com.google.Chrome', 'Tab Song'));
    await pick('source', 'Google Chrome');
    await pick('domain', 'YouTube');

    await eventually(() => readJson(join(app.desktop.dataDir, 'provider.json'))?.['selected-domain'] === 'youtube.com');
    await eventually(async () => (await titles()).includes('Tab Song'), { timeoutMs: 15000 });
    const listing = standinCalls(app.desktop).find((c) => c.rule === 1);
    assert.deepEqual(listing.captures, { __APP_NAME__: 'Google Chrome' });
    // The browser is followed whole from its pick; the domain's own cycles check its tabs.
    const check = await eventually(() => standinCalls(app.desktop).find((c) => c.rule === 0), { timeoutMs: 15000 });
    assert.deepEqual(check.captures, { __APP_NAME__: 'Google Chrome', __DOMAIN__: 'youtube.com', __TITLE__: 'Tab Song' });
  });

  test('another browser: the domain kept for the first is dropped at once, and the new one is followed whole', async () => {
    setStandinRules(app.desktop, rules('com.apple.Safari', 'Safari Song'));
    await pick('source', 'Safari');
    await eventually(() => {
      const stored = readJson(join(app.desktop.dataDir, 'provider.json'));
      return stored?.['selected-source'] === 'com.apple.Safari' && stored['selected-domain'] === null;
    });
    await eventually(async () => (await titles()).includes('Safari Song'), { timeoutMs: 15000 });
    // No domain to check the tabs against: the cycles go on without any.
    const checks = () => standinCalls(app.desktop).filter((c) => c.rule === 0).length;
    const nowPlaying = () => standinCalls(app.desktop).filter((c) => c.rule === 3).length;
    const [before, cycles] = [checks(), nowPlaying()];
    await eventually(() => nowPlaying() >= cycles + 2, { timeoutMs: 15000 });
    assert.equal(checks(), before);
  });
});
