import { describe, expect, it } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import { seedStores } from '../../tests/support/stores';
import { playbackTarget, readPlaybackTarget, readSourceSelector, sourceSelector } from './targets';

const fake = withFakeShell();

// provider, selected-source, selected-domain → source selector, playback target
const CASES: [string, string | null | undefined, string | null | undefined, string, string][] = [
  ['Spotify', 'com.google.Chrome', 'youtube.com', 'Spotify', 'Spotify'],
  ['Apple', undefined, undefined, 'Apple', 'Apple'],
  ['Other', undefined, undefined, 'Other', 'Other'],
  ['Other', 'com.apple.Music', undefined, 'exact:com.apple.Music', 'com.apple.Music'],
  ['Other', 'com.apple.Music', null, 'exact:com.apple.Music', 'com.apple.Music'],
  ['Other', 'com.google.Chrome', 'youtube.com', 'exact:com.google.Chrome:youtube.com', 'com.google.Chrome'],
  ['Other', '', 'youtube.com', 'Other', 'Other'],
  ['', undefined, undefined, '', ''],
];

describe('source selector and playback target', () => {
  it.each(CASES)('%j with source %j and domain %j: selector %j, target %j', (provider, source, domain, selector, target) => {
    expect(sourceSelector(provider, source, domain)).toBe(selector);
    expect(playbackTarget(provider, source)).toBe(target);
  });

  it.each(CASES)('are read from provider.json: %j, %j, %j', async (provider, source, domain, selector, target) => {
    const stored = Object.fromEntries(
      Object.entries({ provider, 'selected-source': source, 'selected-domain': domain }).filter(([, v]) => v !== undefined),
    );
    seedStores(fake().core, { provider: stored });
    expect(await readSourceSelector()).toBe(selector);
    expect(await readPlaybackTarget()).toBe(target);
  });

  it('take "Spotify" when no provider is stored', async () => {
    seedStores(fake().core);
    expect(await readSourceSelector()).toBe('Spotify');
    expect(await readPlaybackTarget()).toBe('Spotify');
  });
});
