// A first start in the real program: the wizard opens, its music step stores
// a source that the polling follows, its appearance step applies a theme that
// the widget takes and fits, its check closes the wizard alone, and the next
// start opens no wizard.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { AccountService } from '../support/account_service.mjs';
import {
  clickWhenReady, eventually, installStandin, logOf, program, readJson, sleep, startDesktop, startProgram,
} from './harness.mjs';
import { themeView } from './overlay_scene.mjs';

const artifacts = join(dirname(program), 'artifacts');
const script = (name) => readFileSync(new URL(`../../scripts/${name}`, import.meta.url), 'utf8');

const sessions = [{ id: 'org.videolan.vlc', name: 'VLC' }];
const vlcTrack = `${JSON.stringify({
  name: 'Low Tide', artist: 'The Band', artwork: '', isPlaying: true, bundleId: 'org.videolan.vlc', duration: 200, position: 10,
})}\n`;
const rules = [
  { program: 'swift', script: script('list_sessions.swift'), replies: [{ stdout: `${JSON.stringify(sessions)}\n` }] },
  { program: 'swift', script: script('now_playing.swift'), replies: [{ stdout: vlcTrack }] },
  { program: 'osascript', script: script('pause_native_providers.js'), replies: [{}] },
  { program: 'osascript', script: script('spotify_provider.js'), replies: [{ stdout: '' }] },
];

// The theme the wizard applies: its first variant, in a frame of its own size.
const quavelyView = themeView.replace('width: 360px; height: 140px;', 'width: 320px; height: 110px;');
const variants = (slug, view) => [1, 2].map((n) => ({
  id: `${slug}-${n}`, slug: `v${n}`, name: `Variant ${n}`, view, css_variables: '--container-background: #1c1917;',
}));
const THEMES = [
  { id: 't1', slug: 'classical', name: 'Classical', is_new: false, variants: variants('classical', themeView) },
  { id: 't2', slug: 'quavely', name: 'Quavely', is_new: false, variants: variants('quavely', quavelyView) },
];

describe('the wizard at a first start', () => {
  let desktop;
  let service;
  let session;
  const handles = {};

  before(async () => {
    desktop = await startDesktop();
    service = await AccountService.start();
    service.route('GET', '/api/app/me', { status: 401, body: {} });
    service.route('GET', '/api/theme', { body: { data: THEMES } });
    service.route('GET', '/api/theme/quavely', { body: { data: THEMES[1] } });
    desktop.env.QUAVELY_API_HOST = service.url;
    installStandin(desktop, rules);
    // Nothing stored: no settings, no source, no theme.
    session = await startProgram(desktop);
  });
  after(async () => {
    await session?.close().catch(() => {});
    await service?.close();
    await desktop?.stop();
  });

  const click = (xpath) => clickWhenReady(session, xpath);
  async function inWindow(handle, fn) {
    await session.command('POST', '/window', { handle });
    return fn();
  }
  const path = () => session.execute('done(location.pathname);');
  const text = (css) => session.execute(`done(document.querySelector(${JSON.stringify(css)})?.textContent?.trim() ?? null);`);
  async function screenshot(name) {
    // The steps' content enters over a second.
    await sleep(1500);
    const png = await session.screenshot();
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, name), png);
  }
  async function next(step) {
    await click("//button[@data-next]");
    await eventually(async () => (await path()) === `/wizard/step-${step}`);
    await eventually(() => session.execute(`done(document.querySelector('[data-wizard-nav]')?.dataset.step === '${step}');`));
  }

  test('the wizard window opens at the welcome step', async () => {
    handles.main = await session.command('GET', '/window');
    handles.wizard = await eventually(async () => (await session.command('GET', '/window/handles')).find((h) => h !== handles.main),
      { timeoutMs: 20000 });
    await inWindow(handles.main, () => session.record(['listenMusic']));
    assert.deepEqual((await session.ipc('window|inner_size', { label: 'wizard' })).value, { width: 800, height: 660 });
    assert.equal((await session.ipc('window|title', { label: 'wizard' })).value, 'Wizard');
    await inWindow(handles.wizard, async () => {
      await eventually(async () => (await path()) === '/wizard/step-1');
      await eventually(async () => (await text('h1')) === 'Welcome to quavely wizard!');
      await screenshot('wizard-e2e-step-1.png');
    });
  });

  test('the music step stores a source, and the polling follows it', async () => {
    await inWindow(handles.wizard, async () => {
      await next(2);
      await next(3);
      await click("//*[@role='radio'][normalize-space()='Other sources'] | //label[normalize-space()='Other sources']");
      await click("//*[@data-menu='source']");
      await click("//*[@role='option'][normalize-space()='VLC']");
    });
    // The source first, then "Other" with it: the provider's own write is saved a moment later.
    await eventually(() => readJson(join(desktop.dataDir, 'provider.json'))?.['selected-source'] === 'org.videolan.vlc');
    await eventually(() => readJson(join(desktop.dataDir, 'provider.json')).provider === 'Other');
    await inWindow(handles.main, async () => {
      await eventually(async () => (await session.seen()).some((e) => e.name === 'listenMusic' && e.payload.title === 'Low Tide'),
        { timeoutMs: 15000 });
    });
  });

  test('the appearance step applies a theme: the widget shows it at its size', async () => {
    await inWindow(handles.wizard, async () => {
      await next(4);
      await click("//button[@data-tile][normalize-space()='Quavely']");
      await eventually(async () => session.execute(
        "done(document.querySelector('[data-swatch][aria-pressed=\"true\"]')?.getAttribute('aria-label') ?? null);")
        .then((lit) => lit === 'Variant 1'));
      await screenshot('wizard-e2e-step-4.png');
    });
    await eventually(() => readJson(join(desktop.dataDir, 'theme.json'))?.theme_data?.themeVariantId === 'quavely-1');
    assert.equal(readJson(join(desktop.dataDir, 'theme.json')).theme_data.themeSlug, 'quavely');
    await inWindow(handles.main, async () => {
      await eventually(async () => {
        const size = (await session.ipc('window|inner_size')).value;
        return size.width === 320 && size.height === 110;
      }, { timeoutMs: 15000 });
      await eventually(async () => (await text('#song')) === 'Low Tide', { timeoutMs: 10000 });
    });
  });

  test('the check on the final step closes the wizard alone', async () => {
    await inWindow(handles.wizard, async () => {
      // Off macOS the permission page is not among the steps: the final step follows the appearance.
      await next(5);
      assert.equal(await text('[data-heading]'), 'Step 4 · Done!');
      await screenshot('wizard-e2e-final.png');
      await click("//button[@data-finish]");
    });
    await eventually(async () => (await session.command('GET', '/window/handles')).length === 1);
    assert.deepEqual(await session.command('GET', '/window/handles'), [handles.main]);
    await inWindow(handles.main, async () => {
      assert.equal(await text('#song'), 'Low Tide');
    });
  });

  test('the next start opens no wizard', async () => {
    // The driver may refuse to end a session whose window went; the program is ended all the same.
    await session.close().catch(() => {});
    session = await startProgram(desktop);
    await eventually(async () => (await session.execute("done(document.getElementById('song')?.textContent ?? null);")) !== null,
      { timeoutMs: 20000 });
    // Time for the widget to read its theme and decide.
    await sleep(3000);
    assert.equal((await session.command('GET', '/window/handles')).length, 1);
    assert.equal(logOf(session).includes('window wizard: page loaded'), false);
  });
});
