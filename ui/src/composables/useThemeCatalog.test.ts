import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import { seedStores, storeWrites } from '../../tests/support/stores';
import { useThemeCatalog } from './useThemeCatalog';

const { authApi } = vi.hoisted(() => ({ authApi: vi.fn() }));
vi.mock('../account/http', () => ({ authApi }));

const fake = withFakeShell();

const NOW = Date.parse('2030-05-10T12:00:00.000Z');
const HOUR = 3_600_000;
const iso = (ms: number) => new Date(ms).toISOString();
const settings = () => Object.fromEntries(fake().core.store('settings.json').data);

beforeEach(() => {
  authApi.mockReset();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('checkForNewThemes', () => {
  it('rings at once, without asking, while the catalogue was never seen', async () => {
    seedStores(fake().core);
    const catalog = useThemeCatalog(() => NOW);
    await catalog.checkForNewThemes();
    expect(catalog.hasNewThemes.value).toBe(true);
    expect(authApi).not.toHaveBeenCalled();
    expect(storeWrites(fake().core)).toEqual([]);
  });

  it.each([
    ['23 hours', 23, false],
    ['25 hours', 25, true],
    ['never', undefined, true],
  ])('asks only when the last check is a day old: checked %s ago', async (_name, hoursAgo, asks) => {
    seedStores(fake().core, {
      settings: {
        'theme-catalog-last-fetch': '2030-05-01T00:00:00Z',
        ...(hoursAgo === undefined ? {} : { 'theme-catalog-checked-at': iso(NOW - hoursAgo * HOUR) }),
      },
    });
    authApi.mockResolvedValue({ data: { updated_at: '2030-05-01T00:00:00Z' } });
    await useThemeCatalog(() => NOW).checkForNewThemes();
    expect(authApi.mock.calls).toEqual(asks ? [['/theme/catalog-updated-at']] : []);
  });

  it.each([
    ['later', '2030-05-02T00:00:00Z', true],
    ['the same', '2030-05-01T00:00:00Z', false],
    ['earlier', '2030-04-01T00:00:00Z', false],
    ['absent', undefined, false],
  ])('with an update time %s than the one seen, the bell is %s', async (_name, updatedAt, rings) => {
    seedStores(fake().core, { settings: { 'theme-catalog-last-fetch': '2030-05-01T00:00:00Z' } });
    authApi.mockResolvedValue({ data: updatedAt === undefined ? {} : { updated_at: updatedAt } });
    const catalog = useThemeCatalog(() => NOW);
    catalog.hasNewThemes.value = !rings;
    await catalog.checkForNewThemes();
    expect(catalog.hasNewThemes.value).toBe(rings);
    expect(settings()['theme-catalog-checked-at']).toBe('2030-05-10T12:00:00.000Z');
    expect(storeWrites(fake().core)).toEqual([
      'store|set theme-catalog-checked-at',
      'store|save',
      ...(rings ? ['store|delete theme-catalog-last-fetch', 'store|save'] : []),
    ]);
  });

  it('changes nothing when the request fails', async () => {
    seedStores(fake().core, { settings: { 'theme-catalog-last-fetch': '2030-05-01T00:00:00Z' } });
    authApi.mockRejectedValue(new Error('offline'));
    const catalog = useThemeCatalog(() => NOW);
    await catalog.checkForNewThemes();
    expect(catalog.hasNewThemes.value).toBe(false);
    expect(storeWrites(fake().core)).toEqual([]);
  });
});

describe('acknowledgeThemeCatalog', () => {
  it('remembers the update time and turns the bell off while none is remembered', async () => {
    seedStores(fake().core);
    authApi.mockResolvedValue({ data: { updated_at: '2030-05-09T08:00:00Z' } });
    const catalog = useThemeCatalog(() => NOW);
    await catalog.checkForNewThemes();
    await catalog.acknowledgeThemeCatalog();
    expect(catalog.hasNewThemes.value).toBe(false);
    expect(settings()['theme-catalog-last-fetch']).toBe('2030-05-09T08:00:00Z');
    expect(storeWrites(fake().core)).toEqual(['store|set theme-catalog-last-fetch', 'store|save']);
  });

  it('asks nothing and keeps the bell while an update time is remembered', async () => {
    seedStores(fake().core, { settings: { 'theme-catalog-last-fetch': '2030-05-01T00:00:00Z' } });
    const catalog = useThemeCatalog(() => NOW);
    catalog.hasNewThemes.value = true;
    await catalog.acknowledgeThemeCatalog();
    expect(authApi).not.toHaveBeenCalled();
    expect(catalog.hasNewThemes.value).toBe(true);
  });

  it('changes nothing when the request fails', async () => {
    seedStores(fake().core);
    authApi.mockRejectedValue(new Error('offline'));
    const catalog = useThemeCatalog(() => NOW);
    catalog.hasNewThemes.value = true;
    await catalog.acknowledgeThemeCatalog();
    expect(catalog.hasNewThemes.value).toBe(true);
    expect(storeWrites(fake().core)).toEqual([]);
  });

  it('belongs to its caller: another instance keeps its own bell', async () => {
    seedStores(fake().core);
    authApi.mockResolvedValue({ data: { updated_at: '2030-05-09T08:00:00Z' } });
    const overlay = useThemeCatalog(() => NOW);
    const sidebar = useThemeCatalog(() => NOW);
    await overlay.checkForNewThemes();
    await sidebar.acknowledgeThemeCatalog();
    expect([overlay.hasNewThemes.value, sidebar.hasNewThemes.value]).toEqual([true, false]);
  });
});
