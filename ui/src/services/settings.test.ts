import { describe, expect, it, vi } from 'vitest';

import { barrier, withFakeShell } from '../../tests/support/withFakeShell';
import * as settings from './settings';
import { seedStores, storeWrites } from '../../tests/support/stores';

const fake = withFakeShell();

const FLAGS: [string, () => Promise<boolean>][] = [
  ['always-on-top', settings.getAlwaysOnTop],
  ['hide-progress-bar', settings.getHideProgressBar],
  ['hide-progress-time', settings.getHideProgressTime],
  ['hide-visualizer', settings.getHideVisualizer],
  ['start-at-login', settings.getStartAtLogin],
  ['share-listening', settings.getShareListening],
  ['audio-capture-denied', settings.getAudioCaptureDenied],
];

describe('settings getters', () => {
  it('read every flag as false and the language as "en" when nothing is stored', async () => {
    seedStores(fake().core);
    expect(await Promise.all(FLAGS.map(([, get]) => get()))).toEqual(FLAGS.map(() => false));
    expect(await settings.getLanguage()).toBe('en');
    expect(await settings.getThemeCatalogLastFetch()).toBeUndefined();
  });

  it.each([
    [true, true],
    [false, false],
    [null, false],
    [1, true],
    [0, false],
    ['', false],
    ['yes', true],
  ])('read a stored %j as %j', async (stored, expected) => {
    seedStores(fake().core, { settings: Object.fromEntries(FLAGS.map(([key]) => [key, stored])) });
    expect(await Promise.all(FLAGS.map(([, get]) => get()))).toEqual(FLAGS.map(() => expected));
  });

  it.each([
    ['fr', 'fr'],
    ['en', 'en'],
    ['de', 'en'],
    ['FR', 'en'],
    [null, 'en'],
    [1, 'en'],
  ])('read the language %j as %j', async (stored, expected) => {
    seedStores(fake().core, { settings: { language: stored } });
    expect(await settings.getLanguage()).toBe(expected);
  });

  it('give the catalog times back as stored', async () => {
    seedStores(fake().core, {
      settings: { 'theme-catalog-last-fetch': '2025-05-01T10:00:00Z', 'theme-catalog-checked-at': '2025-05-02T08:30:00Z' },
    });
    expect(await settings.getThemeCatalogLastFetch()).toBe('2025-05-01T10:00:00Z');
    expect(await settings.getThemeCatalogCheckedAt()).toBe('2025-05-02T08:30:00Z');
  });
});

describe('settings setters', () => {
  it.each([
    ['always-on-top', () => settings.setAlwaysOnTop(true), true],
    ['hide-progress-bar', () => settings.setHideProgressBar(true), true],
    ['hide-progress-time', () => settings.setHideProgressTime(false), false],
    ['hide-visualizer', () => settings.setHideVisualizer(true), true],
    ['start-at-login', () => settings.setStartAtLogin(false), false],
    ['share-listening', () => settings.setShareListening(true), true],
    ['audio-capture-denied', () => settings.setAudioCaptureDenied(true), true],
    ['language', () => settings.setLanguage('fr'), 'fr'],
    ['theme-catalog-last-fetch', () => settings.setThemeCatalogLastFetch('2025-05-01T10:00:00Z'), '2025-05-01T10:00:00Z'],
    ['theme-catalog-checked-at', () => settings.setThemeCatalogCheckedAt('2025-05-02T08:30:00Z'), '2025-05-02T08:30:00Z'],
  ])('%s: set, then save', async (key, write, value) => {
    seedStores(fake().core);
    await write();
    expect(storeWrites(fake().core)).toEqual([`store|set ${key}`, 'store|save']);
    expect(fake().core.store(settings.SETTINGS_FILE).data.get(key)).toEqual(value);
  });

  it('delete the last catalog fetch, then save', async () => {
    seedStores(fake().core, { settings: { 'theme-catalog-last-fetch': '2025-05-01T10:00:00Z' } });
    await settings.deleteThemeCatalogLastFetch();
    expect(storeWrites(fake().core)).toEqual(['store|delete theme-catalog-last-fetch', 'store|save']);
    expect(fake().core.store(settings.SETTINGS_FILE).data.has('theme-catalog-last-fetch')).toBe(false);
  });

  it('pass a failed save on to the caller', async () => {
    seedStores(fake().core);
    fake().core.reply('store|save', { error: 'cannot write settings.json: disk full' });
    await expect(settings.setHideVisualizer(true)).rejects.toThrow('cannot write settings.json: disk full');
  });
});

describe('watchAudioCaptureDenied', () => {
  it('calls back with the key as a boolean, a removal as false, and nothing for other keys', async () => {
    seedStores(fake().core);
    const seen = vi.fn();
    const unlisten = await settings.watchAudioCaptureDenied(seen);
    const core = fake().core;

    core.storeSet(settings.SETTINGS_FILE, 'audio-capture-denied', true);
    core.storeSet(settings.SETTINGS_FILE, 'hide-visualizer', true);
    core.storeSet('provider.json', 'audio-capture-denied', true);
    await settings.setAudioCaptureDenied(false);
    core.storeSet(settings.SETTINGS_FILE, 'audio-capture-denied', 1);
    await (await settings.getSettingsStore()).delete('audio-capture-denied');
    await barrier();
    expect(seen.mock.calls).toEqual([[true], [false], [true], [false]]);

    unlisten();
    core.storeSet(settings.SETTINGS_FILE, 'audio-capture-denied', true);
    await barrier();
    expect(seen).toHaveBeenCalledTimes(4);
  });
});
