import { afterEach, describe, expect, it, vi } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import * as provider from './provider';
import { deferred } from '../../tests/support/deferred';
import { seedStores, storeWrites } from '../../tests/support/stores';

const fake = withFakeShell();

afterEach(() => {
  vi.restoreAllMocks();
});

describe('tryFromString', () => {
  it.each([
    ['Spotify', 'Spotify'],
    ['Apple', 'Apple'],
    ['Other', 'Other'],
    ['spotify', undefined],
    ['Apple Music', undefined],
    ['', undefined],
    [null, undefined],
  ])('%j gives %j', (value, expected) => {
    expect(provider.tryFromString(value)).toBe(expected);
  });
});

describe('provider.json', () => {
  it.each([
    ['absent', {}, 'Spotify'],
    ['null', { provider: null }, 'Spotify'],
    ['the empty text', { provider: '' }, ''],
    ['"Apple"', { provider: 'Apple' }, 'Apple'],
    ['an unknown text', { provider: 'Deezer' }, 'Deezer'],
  ])('reads a provider that is %s as %j', async (_name, stored, expected) => {
    seedStores(fake().core, { provider: stored });
    expect(await provider.getProvider()).toBe(expected);
  });

  it('sets the provider without saving: the automatic save writes it', async () => {
    seedStores(fake().core);
    await provider.setProvider('Other');
    expect(storeWrites(fake().core)).toEqual(['store|set provider']);
    expect(await provider.getProvider()).toBe('Other');
  });

  it.each([
    ['selected-source', () => provider.setSelectedSource('com.apple.Safari'), provider.getSelectedSource, 'com.apple.Safari'],
    ['selected-domain', () => provider.setSelectedDomain('youtube.com'), provider.getSelectedDomain, 'youtube.com'],
    ['selected-domain', () => provider.setSelectedDomain(null), provider.getSelectedDomain, null],
  ])('sets %s, then saves', async (key, write, read, value) => {
    seedStores(fake().core);
    await write();
    expect(storeWrites(fake().core)).toEqual([`store|set ${key}`, 'store|save']);
    expect(await read()).toEqual(value);
  });

  it('gives the selections back raw, undefined when absent', async () => {
    seedStores(fake().core, { provider: { 'selected-source': 'com.google.Chrome' } });
    expect(await provider.getSelectedSource()).toBe('com.google.Chrome');
    expect(await provider.getSelectedDomain()).toBeUndefined();
  });
});

describe('now-playing polling', () => {
  it.each([
    ['no source', undefined, 'Spotify'],
    ['a provider', 'Apple', 'Apple'],
    ['an exact session', 'exact:com.google.Chrome:youtube.com', 'exact:com.google.Chrome:youtube.com'],
  ])('starts with %s', async (_name, source, sent) => {
    fake().core.reply('init_music', { value: 'Task started.' });
    await provider.startMusicPolling(source);
    expect(fake().core.callsTo('init_music')).toEqual([{ provider: sent }]);
  });

  it('stops with stop_music', async () => {
    fake().core.reply('stop_music', { value: 'Task stopped.' });
    await provider.stopMusicPolling();
    expect(fake().core.callsTo('stop_music')).toEqual([{}]);
  });

  it.each([
    ['start', 'init_music', () => provider.startMusicPolling(), 'Error initializing music:'],
    ['stop', 'stop_music', () => provider.stopMusicPolling(), 'Error stopping music:'],
  ])('logs a failed %s and swallows it', async (_name, cmd, call, message) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake().core.reply(cmd, { error: 'task slot poisoned' });
    await expect(call()).resolves.toBeUndefined();
    expect(logged).toHaveBeenCalledWith(message, new Error('task slot poisoned'));
  });
});

describe('following a session', () => {
  it.each([
    ['answer', { value: null }],
    ['fail', { error: 'System Events is not allowed' }],
  ])('stops, pauses the native players and starts on the session when they %s', async (_name, pause) => {
    const { core } = fake();
    core.reply('stop_music', { value: 'Task stopped.' }).reply('pause_native_providers', pause).reply('init_music', { value: 'Task started.' });
    await provider.followSession('exact:org.videolan.vlc');
    expect(core.calls.map((c) => c.cmd)).toEqual(['stop_music', 'pause_native_providers', 'init_music']);
    expect(core.callsTo('init_music')).toEqual([{ provider: 'exact:org.videolan.vlc' }]);
  });

  it('queues restarts one after another, past a failed one', async () => {
    const queue = provider.pollingQueue();
    const held = deferred();
    const ran: string[] = [];
    const first = queue(async () => {
      await held.promise;
      ran.push('first');
      throw new Error('store unavailable');
    });
    const second = queue(async () => void ran.push('second'));
    await Promise.resolve();
    expect(ran).toEqual([]);
    held.resolve();
    await expect(first).rejects.toThrow('store unavailable');
    await second;
    expect(ran).toEqual(['first', 'second']);
  });
});
