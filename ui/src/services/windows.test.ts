import { afterEach, describe, expect, it, vi } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import { switchUiLanguage } from '../i18n';
import {
  closeCurrentWindow,
  openSettingsWindow,
  openStoreWindow,
  openUpdaterWindow,
  openWizardWindow,
} from './windows';

const fake = withFakeShell({ windows: ['main'] });

afterEach(async () => {
  vi.restoreAllMocks();
  await switchUiLanguage('en');
});

const FRAMELESS = { decorations: false, resizable: false, shadow: false, transparent: true };

describe('window openers', () => {
  it.each([
    ['openSettingsWindow', openSettingsWindow, { label: 'settings', url: '/settings/global', width: 800, height: 660, title: 'Settings', alwaysOnTop: false }],
    ['openWizardWindow', openWizardWindow, { label: 'wizard', url: '/wizard/step-1', width: 800, height: 660, title: 'Wizard', alwaysOnTop: false }],
    ['openStoreWindow', openStoreWindow, { label: 'store', url: '/store', width: 1024, height: 768, title: 'Store', alwaysOnTop: false }],
    ['openUpdaterWindow', () => openUpdaterWindow('update'), { label: 'updater', url: '/updater?mode=update', width: 440, height: 220, title: 'Update', alwaysOnTop: true }],
  ])('%s creates its window, then centres it', async (_name, open, expected) => {
    await open();
    const core = fake().core;
    expect(core.callsTo('webview|create_webview_window')).toEqual([{ ...FRAMELESS, ...expected }]);
    expect(core.callsTo('window|center')).toEqual([{ label: expected.label }]);
  });

  it.each([
    ['one after the other', async () => {
      await openSettingsWindow();
      await openSettingsWindow();
    }],
    ['both at once', async () => {
      await Promise.all([openSettingsWindow(), openSettingsWindow()]);
    }],
  ])('pressed twice (%s) creates one window and only focuses it the second time', async (_name, pressTwice) => {
    const core = fake().core;
    await pressTwice();
    expect(core.callsTo('webview|create_webview_window')).toHaveLength(1);
    expect(core.callsTo('window|center')).toHaveLength(1);
    expect(core.callsTo('window|set_focus')).toEqual([{ label: 'settings' }]);
    expect(core.windows.get('settings')?.focused).toBe(true);
  });

  it('titles the window in the current language', async () => {
    await switchUiLanguage('fr');
    await openStoreWindow();
    expect(fake().core.windows.get('store')?.title).toBe('Boutique');
  });

  it('keeps the updater mode inside its query', async () => {
    await openUpdaterWindow('update&mode=x/../../settings#y');
    const [args] = fake().core.callsTo('webview|create_webview_window');
    const url = new URL(String(args.url), 'quavely-ui://localhost');
    expect(url.pathname).toBe('/updater');
    expect(url.searchParams.getAll('mode')).toEqual(['update&mode=x/../../settings#y']);
  });

  it('logs a creation error and does not retry', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake().core.reply('webview|create_webview_window', { error: 'no display' });
    await expect(openWizardWindow()).resolves.toBeUndefined();
    expect(logged).toHaveBeenCalledWith('failed to create window', new Error('no display'));
    expect(fake().core.callsTo('webview|create_webview_window')).toHaveLength(1);
    expect(fake().core.callsTo('window|center')).toEqual([]);
  });
});

describe('closeCurrentWindow', () => {
  it('closes the window the page runs in', async () => {
    fake().core.addWindow('store', '/store');
    window.__QUAVELY_LABEL__ = 'store';
    await closeCurrentWindow();
    expect(fake().core.callsTo('window|close')).toEqual([{ label: 'store' }]);
    expect(fake().core.windows.has('store')).toBe(false);
  });
});
