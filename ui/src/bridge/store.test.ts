import { describe, expect, it } from 'vitest';

import { Store } from './store';
import { barrier, withFakeShell } from '../../tests/support/withFakeShell';

const fake = withFakeShell();

// The bridge keeps one store per path for the whole page, and every test has
// a new shell, so each test opens files of its own.
let files = 0;
function freshPath(): string {
  return `test-${++files}.json`;
}

describe('Store.load', () => {
  it('opens each path once per page and shares its resource id', async () => {
    const path = freshPath();
    const [a, b] = await Promise.all([Store.load(path), Store.load(path)]);
    const c = await Store.load(path);

    expect(fake().core.callsTo('store|load')).toEqual([{ path }]);
    expect(a).toBe(b);
    expect(c).toBe(a);
    expect(a.rid).toBe(fake().core.store(path).rid);
  });

  it('gives different files different resources', async () => {
    const [a, b] = await Promise.all([Store.load(freshPath()), Store.load(freshPath())]);
    expect(a.rid).not.toBe(b.rid);
  });

  it('asks again after a failed load', async () => {
    const path = freshPath();
    fake().core.replyOnce('store|load', { error: 'cannot read store file: permission denied' });
    await expect(Store.load(path)).rejects.toThrow(new Error('cannot read store file: permission denied'));
    await expect(Store.load(path)).resolves.toBeInstanceOf(Store);
    expect(fake().core.callsTo('store|load')).toHaveLength(2);
  });

  it('finds an existing store without creating one', async () => {
    const path = freshPath();
    await expect(Store.getExisting(path)).resolves.toBeNull();
    fake().core.store(path);
    const found = await Store.getExisting(path);
    expect(found?.rid).toBe(fake().core.store(path).rid);
    await expect(Store.load(path)).resolves.toBe(found);
  });
});

describe('Store values', () => {
  it.each([
    ['an absent key', undefined, undefined],
    ['a stored null', null, null],
    ['a stored false', false, false],
    ['a stored object', { theme: 'dark', size: [1, 2] }, { theme: 'dark', size: [1, 2] }],
  ])('get gives %s back as stored', async (_name, stored, expected) => {
    const path = freshPath();
    if (stored !== undefined) fake().core.storeSet(path, 'k', stored);
    const store = await Store.load(path);
    expect(await store.get('k')).toEqual(expected);
    expect(await store.has('k')).toBe(stored !== undefined);
  });

  it('writes, lists and removes keys through the shell', async () => {
    const path = freshPath();
    const store = await Store.load(path);
    await store.set('a', 1);
    await store.set('b', { x: null });

    expect([...fake().core.store(path).data]).toEqual([
      ['a', 1],
      ['b', { x: null }],
    ]);
    expect(await store.keys()).toEqual(['a', 'b']);
    expect(await store.values()).toEqual([1, { x: null }]);
    expect(await store.entries()).toEqual([
      ['a', 1],
      ['b', { x: null }],
    ]);
    expect(await store.length()).toBe(2);
    expect(await store.delete('a')).toBe(true);
    expect(await store.delete('a')).toBe(false);
    await store.clear();
    expect(await store.length()).toBe(0);
  });

  it('refuses to store undefined without asking the shell', async () => {
    const store = await Store.load(freshPath());
    await expect(store.set('k', undefined)).rejects.toThrow('cannot store undefined under `k`');
    expect(fake().core.callsTo('store|set')).toEqual([]);
  });

  it('rejects with the shell text for a resource the shell does not know', async () => {
    const store = await Store.load(freshPath());
    fake().core.reply('store|get', { error: 'no store with resource id 99' });
    await expect(store.get('k')).rejects.toThrow(new Error('no store with resource id 99'));
  });
});

describe('Store change notifications', () => {
  it('onKeyChange keeps only its own store and key, and gives undefined once removed', async () => {
    const path = freshPath();
    const otherPath = freshPath();
    const store = await Store.load(path);
    const other = await Store.load(otherPath);
    const seen: unknown[] = [];
    const stop = await store.onKeyChange<string>('theme', (value) => seen.push(value));

    await other.set('theme', 'not this store');
    await store.set('size', 'not this key');
    await store.set('theme', 'dark');
    fake().core.storeSet(path, 'theme', null);
    await store.delete('theme');
    await store.delete('theme');
    await store.set('theme', 'light');
    await store.clear();

    expect(seen).toEqual(['dark', null, undefined, 'light', undefined]);
    stop();
  });

  it('onChange reports every key of its own store', async () => {
    const store = await Store.load(freshPath());
    const other = await Store.load(freshPath());
    const seen: [string, unknown][] = [];
    const stop = await store.onChange((key, value) => seen.push([key, value]));

    await store.set('a', 1);
    await other.set('a', 2);
    await store.set('b', 2);
    await store.clear();

    expect(seen).toEqual([
      ['a', 1],
      ['b', 2],
      ['a', undefined],
      ['b', undefined],
    ]);
    stop();
  });

  it('two watchers of one store share one registration with the shell', async () => {
    const store = await Store.load(freshPath());
    const stops = [await store.onKeyChange('a', () => {}), await store.onChange(() => {})];
    expect(fake().core.callsTo('event|listen')).toEqual([{ event: 'store://change' }]);
    stops.forEach((stop) => stop());
    await barrier();
    expect(fake().core.listenCount('main', 'store://change')).toBe(0);
  });
});
