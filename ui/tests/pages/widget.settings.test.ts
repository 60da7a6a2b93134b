// The settings window and the widget together: the music source the provider
// page shows is the one the widget polls and captures, now and after a
// restart, and the store opened from the settings sidebar turns the widget's
// new-themes bell off.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import type { AvailableSource } from '../../src/bridge';
import { PROVIDER, SETTINGS, showingView, track, waitForStart, type Overlay } from './overlayScene';
import { settled } from './settingsScene';

const CHROME = 'com.google.Chrome';
const SAFARI = 'com.apple.Safari';
const VLC = 'org.videolan.vlc';
const SESSIONS: AvailableSource[] = [
  { id: CHROME, name: 'Google Chrome' },
  { id: SAFARI, name: 'Safari' },
  { id: VLC, name: 'VLC media player' },
];
const DOMAINS: Record<string, AvailableSource[]> = { [CHROME]: [{ id: 'youtube.com', name: 'YouTube' }], [SAFARI]: [] };

interface Windows {
  o: Overlay;
  settings: Page;
}

/** The widget with `provider.json` as given, and the settings window on `route`. */
async function widgetAndSettings(options: Parameters<typeof showingView>[0], route: string): Promise<Windows> {
  const o = await showingView({
    ...options,
    setup: (core) => {
      core
        .reply('list_available_sessions', { value: SESSIONS })
        .reply('list_browser_domains', (args) => DOMAINS[String(args.browser)] ?? [])
        .reply('request_accessibility_permission', { value: true });
    },
  });
  o.app.account.route('GET', '/api/app/me', { status: 401, body: {} });
  const settings = await o.app.openPage('settings', route);
  await settings.setViewportSize({ width: 800, height: 660 });
  return { o, settings };
}

const argOf = (calls: { args: Record<string, unknown> }[]) => calls.map((c) => String(c.args.provider));
/** The selectors the polling was started with, by any window, in order. */
const polled = (o: Overlay) => argOf(o.app.calls({ cmd: 'init_music' }));
/** The selectors the widget started audio capture with, in order. */
const captured = (o: Overlay) => argOf(o.app.calls({ cmd: 'start_audio_capture', label: 'main' }));
const stored = (o: Overlay) => Object.fromEntries(o.core.store(PROVIDER).data);

async function pick(page: Page, menu: 'source' | 'domain', option: string): Promise<void> {
  await page.locator(`[data-menu="${menu}"]`).click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

/** A track event for the widget, answered once the capture it decides on has been asked for. */
async function playing(o: Overlay, title: string): Promise<void> {
  await o.app.emit('listenMusic', track({ title }));
  await settled(o.page);
}

/** Loads the widget again, as the next start of the program does, and waits for its start to end. */
async function restartWidget(o: Overlay): Promise<string[]> {
  const before = o.app.calls({ cmd: 'init_music', label: 'main' }).length;
  await o.page.reload();
  await o.page.locator('[data-theme-view]').waitFor({ state: 'attached' });
  await waitForStart(o);
  await expect.poll(() => o.app.calls({ cmd: 'init_music', label: 'main' }).length).toBeGreaterThan(before);
  return argOf(o.app.calls({ cmd: 'init_music', label: 'main' }).slice(before));
}

describe('the music source page and the widget', () => {
  it('another browser picked: its old domain is gone from the store at once and the widget follows the browser, now and after a restart', async () => {
    const { o, settings } = await widgetAndSettings(
      { provider: { provider: 'Other', 'selected-source': CHROME, 'selected-domain': 'youtube.com' } },
      '/settings/provider',
    );
    await expect.poll(() => polled(o)).toEqual([`exact:${CHROME}:youtube.com`]);
    await playing(o, 'A');
    await expect.poll(() => captured(o)).toEqual([`exact:${CHROME}:youtube.com`]);
    await settings.locator('[data-menu="domain"]').waitFor();

    await pick(settings, 'source', 'Safari');
    // Safari lists no domain: none can ever be picked for it, so none may be kept.
    await settings.locator('[data-empty="domain"]').waitFor();
    await expect.poll(() => stored(o)).toEqual({ provider: 'Other', 'selected-source': SAFARI, 'selected-domain': null });
    await expect.poll(() => polled(o).at(-1)).toBe(`exact:${SAFARI}`);
    await playing(o, 'B');
    await expect.poll(() => captured(o).at(-1)).toBe(`exact:${SAFARI}`);

    expect(await restartWidget(o)).toEqual([`exact:${SAFARI}`]);
  });

  it('"Other sources" picked alone: the widget goes on with the provider before, capture and polling, and so after a restart', async () => {
    const { o, settings } = await widgetAndSettings(
      { provider: { provider: 'Spotify', 'selected-source': VLC, 'selected-domain': null } },
      '/settings/provider',
    );
    await expect.poll(() => polled(o)).toEqual(['Spotify']);
    await playing(o, 'A');
    await expect.poll(() => captured(o)).toEqual(['Spotify']);

    await settings.locator('[data-slot="item"]', { hasText: 'Other sources' }).click();
    await expect.poll(() => settings.locator('[data-menu="source"]').textContent()).toContain('Select a source...');
    await settled(settings);
    await playing(o, 'B');
    await playing(o, 'C');
    expect(captured(o)).toEqual(['Spotify']);
    expect(polled(o)).toEqual(['Spotify']);
    expect(stored(o).provider).toBe('Spotify');

    expect(await restartWidget(o)).toEqual(['Spotify']);
  });

  it('a first pick over a stored empty provider is stored, and the widget follows it, now and after a restart', async () => {
    const { o, settings } = await widgetAndSettings({ provider: { provider: '' } }, '/settings/provider');
    await settings.locator('[role="radiogroup"]').waitFor();
    expect(await settings.locator('[role="radio"][aria-checked="true"]').count()).toBe(0);

    await settings.locator('[data-slot="item"]', { hasText: 'Apple Music' }).click();
    await expect.poll(() => stored(o).provider).toBe('Apple');
    await expect.poll(() => polled(o).at(-1)).toBe('Apple');

    expect(await restartWidget(o)).toEqual(['Apple']);
  });
});

describe("the widget's new-themes bell", () => {
  const CATALOG = { 'GET /api/theme/catalog-updated-at': { body: { data: { updated_at: '2030-05-09T00:00:00Z' } } } };
  const storeButton = (o: Overlay) =>
    o.page.evaluate(() => document.querySelector<HTMLElement>('[data-group="store"] [data-control]')?.dataset.control);

  it('goes off once the store is opened from the settings sidebar', async () => {
    const { o, settings } = await widgetAndSettings({ seenCatalog: false, account: CATALOG }, '/settings/global');
    await expect.poll(() => storeButton(o)).toBe('new-themes');

    await settings.locator('aside').getByRole('button', { name: 'Theme store' }).click();
    await expect.poll(() => o.core.windows.has('store')).toBe(true);
    await expect.poll(() => o.core.store(SETTINGS).data.get('theme-catalog-last-fetch')).toBe('2030-05-09T00:00:00Z');
    await expect.poll(() => storeButton(o)).toBe('store');
    // Acknowledged once, by the window that opened the store.
    expect(o.app.account.received('GET', '/api/theme/catalog-updated-at')).toHaveLength(1);
  });
});
