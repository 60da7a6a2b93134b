// The global settings' controls and the audio-capture permission notice:
// what each shows from the stored values, what each move writes, and which
// appear on which platform.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';

import fr from '../../src/locales/fr.json';
import { deferred } from '../support/deferred';
import { controlLabels, SETTINGS, settled, showContent, type Shown } from './settingsScene';

const switchNamed = (page: Page, label: string) => page.getByRole('switch', { name: label, exact: true });
const checked = async (page: Page, label: string) => (await switchNamed(page, label).getAttribute('aria-checked')) === 'true';

const ALERT_TITLE = 'The visualizer cannot hear your music';
const NOTE_LINK = 'allow it in System Settings';

/** What the permission notice shows: "alert", "note" or "nothing". */
async function notice(page: Page): Promise<string> {
  if ((await page.getByText(ALERT_TITLE).count()) > 0) return 'alert';
  if ((await page.getByRole('button', { name: NOTE_LINK }).count()) > 0) return 'note';
  return 'nothing';
}

async function application(options: Parameters<typeof showContent>[1] = {}): Promise<Shown> {
  const shown = await showContent('SettingsApplication', options);
  // Every control is shown once the last value it reads has been answered; launch
  // at login is read on macOS alone, once the platform is known.
  const last = (options.platform ?? 'macos') === 'macos' ? 'start-at-login' : 'hide-visualizer';
  await expect.poll(() => shown.callsSince().some((c) => c.cmd === 'store|get' && c.args.key === last)).toBe(true);
  await settled(shown.page);
  return shown;
}

describe('SettingsApplication', () => {
  it.each([
    ['macos', ['Language', 'Always on top', 'Hide progress bar', 'Hide progress times', 'Hide visualizer', 'Start at login']],
    ['linux', ['Language', 'Always on top', 'Hide progress bar', 'Hide progress times', 'Hide visualizer']],
  ])('on %s shows its controls in order, each off with no flag set, and writes nothing', async (platform, labels) => {
    const shown = await application({ platform });
    await expect.poll(() => controlLabels(shown.page)).toEqual(labels);
    for (const label of labels.slice(1)) expect(await checked(shown.page, label), label).toBe(false);
    expect(await shown.page.getByRole('combobox').innerText()).toBe('English');
    expect(shown.writes()).toEqual([]);
    const readsLaunchKey = shown.callsSince().some((c) => c.cmd === 'store|get' && c.args.key === 'start-at-login');
    expect(readsLaunchKey).toBe(platform === 'macos');
  });

  const launch = (key: string, on: boolean) => (key === 'start-at-login' ? [on ? 'autostart|enable' : 'autostart|disable'] : []);

  it.each([
    ['Always on top', 'always-on-top', undefined],
    ['Hide progress bar', 'hide-progress-bar', false],
    ['Hide progress times', 'hide-progress-time', true],
    ['Hide visualizer', 'hide-visualizer', true],
    ['Start at login', 'start-at-login', false],
    ['Start at login', 'start-at-login', true],
  ])('"%s" (%s stored as %s) starts from the stored value and stores each move, set then save', async (label, key, stored) => {
    const shown = await application({ settings: { [key]: stored } });
    const { page } = shown;
    const before = Boolean(stored);
    expect(await checked(page, label)).toBe(before);

    await switchNamed(page, label).click();
    const first = [`set ${key}=${!before}`, 'save', ...launch(key, !before)];
    await expect.poll(() => shown.writes()).toEqual(first);
    expect(await checked(page, label)).toBe(!before);
    expect(shown.app.core.store(SETTINGS).data.get(key)).toBe(!before);

    await switchNamed(page, label).click();
    await expect.poll(() => shown.writes()).toEqual([...first, `set ${key}=${before}`, 'save', ...launch(key, before)]);
    expect(await checked(page, label)).toBe(before);
  });

  it('turns launch at login on only once the choice is stored', async () => {
    const saved = deferred();
    const shown = await application({
      setup: (core) => {
        core.reply('store|save', async () => {
          await saved.promise;
          return null;
        });
      },
    });
    await switchNamed(shown.page, 'Start at login').click();
    await expect.poll(() => shown.writes()).toEqual(['set start-at-login=true', 'save']);
    // The save is still held, and launch at login untouched.
    await settled(shown.page);
    expect(shown.app.core.autostart).toBe(false);
    saved.resolve();
    await expect.poll(() => shown.writes()).toEqual(['set start-at-login=true', 'save', 'autostart|enable']);
    expect(shown.app.core.autostart).toBe(true);
  });

  it('keeps "Hide progress times" while the progress bar is hidden: a theme may show its times apart from the bar', async () => {
    const shown = await application({ settings: { 'hide-progress-bar': true, 'hide-progress-time': true } });
    const { page } = shown;
    expect(await controlLabels(page)).toContain('Hide progress times');
    expect(await checked(page, 'Hide progress times')).toBe(true);

    await switchNamed(page, 'Hide progress times').click();
    await expect.poll(() => shown.writes()).toEqual(['set hide-progress-time=false', 'save']);
    await switchNamed(page, 'Hide progress bar').click();
    await switchNamed(page, 'Hide progress bar').click();
    await expect.poll(() => shown.writes()).toEqual([
      'set hide-progress-time=false',
      'save',
      'set hide-progress-bar=false',
      'save',
      'set hide-progress-bar=true',
      'save',
    ]);
    // Each switch keeps to its own key, and the times' stays in view.
    expect(await checked(page, 'Hide progress times')).toBe(false);
    expect(Object.fromEntries(shown.app.core.store(SETTINGS).data)).toMatchObject({ 'hide-progress-bar': true, 'hide-progress-time': false });
  });

  describe('the language select', () => {
    it.each([
      { stored: 'de', shows: 'English', pick: 'English', written: 'en' },
      { stored: 'fr', shows: 'Français', pick: 'English', written: 'en' },
      { stored: undefined, shows: 'English', pick: 'Français', written: 'fr' },
    ])('with $stored stored shows $shows, writes nothing, and writes "$written" once $pick is picked', async ({ stored, shows, pick, written }) => {
      const shown = await application({ settings: { language: stored } });
      const { page } = shown;
      const select = page.getByRole('combobox');
      expect(await select.innerText()).toBe(shows);
      await settled(page);
      expect(shown.writes()).toEqual([]);
      expect(shown.app.core.store(SETTINGS).data.get('language')).toBe(stored);

      await select.click();
      await page.getByRole('option', { name: pick, exact: true }).click();
      await expect.poll(() => shown.writes()).toEqual([`set language="${written}"`, 'save']);
      expect(await select.innerText()).toBe(pick);
    });

    it('switches the page to the language picked', async () => {
      const shown = await application();
      await shown.page.getByRole('combobox').click();
      await shown.page.getByRole('option', { name: 'Français' }).click();
      await switchNamed(shown.page, fr['Hide visualizer']).waitFor();
      expect(await controlLabels(shown.page)).toEqual(
        ['Language', 'Always on top', 'Hide progress bar', 'Hide progress times', 'Hide visualizer', 'Start at login'].map(
          (key) => fr[key as keyof typeof fr],
        ),
      );
    });
  });

  it('on macOS swaps the permission warning for the short note as soon as the visualizer is hidden', async () => {
    const shown = await application({ settings: { 'audio-capture-denied': true } });
    const { page } = shown;
    await expect.poll(() => notice(page)).toBe('alert');
    await switchNamed(page, 'Hide visualizer').click();
    await expect.poll(() => notice(page)).toBe('note');
    await switchNamed(page, 'Hide visualizer').click();
    await expect.poll(() => notice(page)).toBe('alert');
  });

  it('on linux shows no permission notice even when capture was denied', async () => {
    const shown = await application({ platform: 'linux', settings: { 'audio-capture-denied': true } });
    await expect.poll(() => controlLabels(shown.page)).toContain('Hide visualizer');
    expect(await notice(shown.page)).toBe('nothing');
  });
});

describe('SettingsVisualizerPermission', () => {
  it.each([
    ['macos', undefined, false, 'nothing'],
    ['macos', false, true, 'nothing'],
    ['macos', true, false, 'alert'],
    ['macos', true, true, 'note'],
    ['linux', true, false, 'nothing'],
    ['linux', true, true, 'nothing'],
  ])('on %s with denied %s and hidden %s shows %s', async (platform, denied, hidden, expected) => {
    const shown = await showContent('SettingsVisualizerPermission', {
      platform,
      settings: { 'audio-capture-denied': denied },
      props: { hidden },
    });
    // What it reads last: the denial on macOS, the platform elsewhere.
    const last = platform === 'macos' ? 'store|get' : 'os|platform';
    await expect.poll(() => shown.callsSince().some((c) => c.cmd === last)).toBe(true);
    await settled(shown.page);
    expect(await notice(shown.page)).toBe(expected);
  });

  it('follows changes of the stored denial while shown', async () => {
    const shown = await showContent('SettingsVisualizerPermission', { props: { hidden: false } });
    const { app, page } = shown;
    await expect.poll(() => shown.callsSince().some((c) => c.cmd === 'store|get')).toBe(true);
    await settled(page);
    expect(await notice(page)).toBe('nothing');

    app.core.storeSet(SETTINGS, 'audio-capture-denied', true);
    await expect.poll(() => notice(page)).toBe('alert');
    app.core.storeSet(SETTINGS, 'audio-capture-denied', false);
    await expect.poll(() => notice(page)).toBe('nothing');
  });

  it.each([
    ['"Open System Settings" in the warning', false, 'Open System Settings'],
    ['the link in the note', true, NOTE_LINK],
  ])('%s opens the privacy pane', async (_name, hidden, button) => {
    const shown = await showContent('SettingsVisualizerPermission', {
      settings: { 'audio-capture-denied': true },
      props: { hidden },
      setup: (core) => void core.reply('open_audio_capture_settings', { value: null }),
    });
    await shown.page.getByRole('button', { name: button }).click();
    await expect.poll(() => shown.callsSince().filter((c) => c.cmd === 'open_audio_capture_settings')).toHaveLength(1);
  });

  it('only logs a failure to open the privacy pane', async () => {
    const shown = await showContent('SettingsVisualizerPermission', {
      settings: { 'audio-capture-denied': true },
      props: { hidden: false },
      setup: (core) => void core.reply('open_audio_capture_settings', { error: 'open exited with status 1' }),
    });
    await shown.page.getByRole('button', { name: 'Open System Settings' }).click();
    await expect
      .poll(() => shown.console.filter((line) => line.startsWith('Failed to open the audio capture settings:')))
      .toHaveLength(1);
    expect(shown.console.find((line) => line.startsWith('Failed to open'))).toContain('open exited with status 1');
    expect(await notice(shown.page)).toBe('alert');
    expect(await shown.page.locator('[data-slot="title"]').allInnerTexts()).toEqual([ALERT_TITLE]);
  });
});
