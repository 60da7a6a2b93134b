import { describe, expect, it } from 'vitest';

import { seedStores, storeWrites } from '../../tests/support/stores';
import { withFakeShell } from '../../tests/support/withFakeShell';
import { endListeningShare, mayShareListening } from './sharing';
import type { User } from './user';

const fake = withFakeShell();

describe('mayShareListening', () => {
  it.each<[string, User | undefined, boolean]>([
    ['nobody signed in', undefined, false],
    ['a verification date', { name: 'Mira', email_verified_at: '2030-01-02T03:04:05Z' }, true],
    ['a null date', { name: 'Mira', email_verified_at: null }, false],
    ['the empty text', { name: 'Mira', email_verified_at: '' }, false],
    ['no date at all', { name: 'Mira' }, false],
    ['a date that is no text', { name: 'Mira', email_verified_at: 20300102 as unknown as string }, false],
  ])('%s: %s', (_name, user, allowed) => {
    expect(mayShareListening(user)).toBe(allowed);
  });
});

describe('endListeningShare', () => {
  it.each<[string, unknown, string[], unknown]>([
    ['on', true, ['store|set share-listening', 'store|save'], false],
    ['off', false, [], false],
    ['never set', undefined, [], undefined],
  ])('with sharing %s writes only to turn it off', async (_name, stored, writes, after) => {
    seedStores(fake().core, { settings: stored === undefined ? {} : { 'share-listening': stored } });
    await endListeningShare();
    expect(storeWrites(fake().core)).toEqual(writes);
    expect(fake().core.store('settings.json').data.get('share-listening')).toBe(after);
  });
});
