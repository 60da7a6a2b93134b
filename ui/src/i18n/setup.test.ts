import { afterEach, describe, expect, it, vi } from 'vitest';

import { barrier, withFakeShell } from '../../tests/support/withFakeShell';
import { getCurrentLanguage } from '../services/language';
import { SETTINGS_FILE } from '../services/settings';
import { seedStores } from '../../tests/support/stores';
import { currentUiLanguage, switchUiLanguage } from '.';
import { setUpLanguage } from './setup';

const WINDOWS = ['main', 'settings', 'wizard', 'store', 'updater'];

/** A fake shell per test for a page in the window `label`. */
function pageIn(label: string) {
  const fake = withFakeShell({ label, windows: WINDOWS });
  // Registered after the shell's own hook, so it runs first: the page goes
  // away (its subscription with it) while the shell still answers.
  afterEach(async () => {
    window.dispatchEvent(new Event('pagehide'));
    vi.restoreAllMocks();
    await switchUiLanguage('en');
  });
  async function storeLanguage(value: unknown): Promise<void> {
    fake().core.storeSet(SETTINGS_FILE, 'language', value);
    await barrier();
    // The switch loads a table, then retitles: let both finish.
    await new Promise((resolve) => setTimeout(resolve, 0));
    await barrier();
  }
  return { fake, storeLanguage };
}

describe('in the window main', () => {
  const { fake, storeLanguage } = pageIn('main');

  it.each([
    [undefined, 'en'],
    ['fr', 'fr'],
    ['de', 'en'],
  ])('restores a stored %j as %j, without retitling', async (stored, expected) => {
    seedStores(fake().core, { settings: stored === undefined ? {} : { language: stored } });
    await setUpLanguage();
    expect(currentUiLanguage()).toBe(expected);
    expect(getCurrentLanguage()).toBe(expected);
    expect(fake().core.callsTo('window|set_title')).toEqual([]);
  });

  it('switches to a stored "fr" at once, but keeps the title', async () => {
    seedStores(fake().core);
    await setUpLanguage();
    await storeLanguage('fr');
    expect(currentUiLanguage()).toBe('fr');
    expect(getCurrentLanguage()).toBe('fr');
    expect(fake().core.callsTo('window|set_title')).toEqual([]);
  });

  it('stops following the store once the page unloads', async () => {
    seedStores(fake().core);
    await setUpLanguage();
    window.dispatchEvent(new Event('pagehide'));
    await storeLanguage('fr');
    expect(currentUiLanguage()).toBe('en');
  });

  it.each([
    ['store|get', '[i18n] failed to restore persisted language'],
    ['event|listen', '[i18n] failed to watch persisted language'],
  ])('logs a failed %s and carries on', async (cmd, message) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    seedStores(fake().core);
    fake().core.replyOnce(cmd, { error: 'store service gone' });
    await expect(setUpLanguage()).resolves.toBeUndefined();
    expect(logged).toHaveBeenCalledWith(message, new Error('store service gone'));
  });
});

describe.each([
  ['settings', 'Réglages'],
  ['wizard', 'Assistant'],
  ['store', 'Boutique'],
  ['updater', 'Mise à jour'],
])('in the window %s', (label, title) => {
  const { fake, storeLanguage } = pageIn(label);

  it(`switches to a stored "fr" and retitles the window "${title}"`, async () => {
    seedStores(fake().core);
    await setUpLanguage();
    await storeLanguage('fr');
    expect(currentUiLanguage()).toBe('fr');
    expect(fake().core.callsTo('window|set_title')).toEqual([{ label, title }]);
    expect(fake().core.windows.get(label)?.title).toBe(title);
  });

  it.each(['de', null, 'en'])('ignores a stored %j, which is no new UI language', async (value) => {
    seedStores(fake().core);
    await setUpLanguage();
    await storeLanguage(value);
    expect(currentUiLanguage()).toBe('en');
    expect(fake().core.callsTo('window|set_title')).toEqual([]);
  });
});
