import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import { coverDataUrl, useListeningShare, type ListenedTrack } from './useListeningShare';
import { seedStores } from '../../tests/support/stores';

const { authApi, loadToken, accountMayShareNow } = vi.hoisted(() => ({
  authApi: vi.fn(),
  loadToken: vi.fn(),
  accountMayShareNow: vi.fn(),
}));
vi.mock('../account/http', () => ({ authApi }));
vi.mock('../account/token', () => ({ loadToken }));
vi.mock('../account/sharing', () => ({ accountMayShareNow }));

const fake = withFakeShell();

const play = (title: string, fields: Partial<ListenedTrack> = {}): ListenedTrack => ({
  title,
  artist: 'Nova Lyre',
  thumbnail: '',
  is_playing: true,
  ...fields,
});

/**
 * Runs the fake timers on by `ms`, then some 20 ms more in single steps, so a
 * share that fired finishes its store reads: here the page's messages to the
 * shell go through the faked timers too.
 */
async function wait(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  for (let i = 0; i < 20; i++) await vi.advanceTimersByTimeAsync(1);
}

const posted = () => authApi.mock.calls.map(([, options]) => (options as { body: { song: string } }).body.song);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  authApi.mockReset().mockResolvedValue(undefined);
  loadToken.mockReset().mockResolvedValue('token-1');
  accountMayShareNow.mockReset().mockResolvedValue(true);
  seedStores(fake().core, { settings: { 'share-listening': true } });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('listening share', () => {
  it('posts a track 10 s after it starts, once, with its whole artist text', async () => {
    const share = useListeningShare();
    const a = play('A', { artist: 'Nova Lyre \u2014 Label', thumbnail: 'data:image/png;base64,AAAA' });
    share.take(a);
    await wait(9_900);
    expect(authApi).not.toHaveBeenCalled();
    share.take(a);
    await wait(100);
    expect(authApi).toHaveBeenCalledTimes(1);
    share.take(a);
    await wait(30_000);
    expect(authApi.mock.calls).toEqual([
      [
        '/user/listening',
        { method: 'POST', body: { song: 'A', artist: 'Nova Lyre \u2014 Label', cover: 'data:image/png;base64,AAAA' } },
      ],
    ]);
  });

  it.each([
    ['A, then B, then A, 10 s each', [['A', true], ['B', true], ['A', true]], ['A', 'B', 'A']],
    ['B started 5 s into A', [['A', true, 5_000], ['B', true]], ['B']],
    ['A paused after 5 s and resumed', [['A', true, 5_000], ['A', false, 1_000], ['A', true]], []],
    ['A paused, then B paused', [['A', false], ['B', false]], []],
  ])('%s', async (_name, steps, shared) => {
    const share = useListeningShare();
    for (const [title, isPlaying, after = 10_000] of steps as [string, boolean, number?][]) {
      share.take(play(title, { is_playing: isPlaying }));
      await wait(after);
    }
    await wait(20_000);
    expect(posted()).toEqual(shared);
  });

  it.each([
    ['sharing turned off during the 10 s', () => fake().core.store('settings.json').data.set('share-listening', false)],
    ['signed out', () => loadToken.mockResolvedValue(undefined)],
    ['the account may not share now', () => accountMayShareNow.mockResolvedValue(false)],
  ])('posts nothing when %s', async (_name, change) => {
    const share = useListeningShare();
    share.take(play('A'));
    await wait(5_000);
    change();
    await wait(5_000);
    expect(authApi).not.toHaveBeenCalled();
  });

  // A cover is up to a megabyte, and a share waits 10 s for each track: held
  // while sharing is off, every track of the evening would leave one behind.
  it.each([
    ['turned on after the first event: the next event brings the cover', 1, 'data:image/png;base64,AAAA'],
    ['turned on after the last event: the post goes without one', 4, ''],
  ])('a share waiting while sharing is off keeps no cover: %s', async (_name, onAfter, cover) => {
    seedStores(fake().core, { settings: { 'share-listening': false } });
    const share = useListeningShare();
    const following = share.follow();
    await wait(0);
    const release = await following;
    // The events of one track, 2.5 s apart, as the polling sends them.
    for (let event = 1; event <= 4; event++) {
      share.take(play('A', { thumbnail: 'data:image/png;base64,AAAA' }));
      if (event === onAfter) {
        // As the settings window turns it on.
        fake().core.storeSet('settings.json', 'share-listening', true);
        await wait(0);
      }
      await vi.advanceTimersByTimeAsync(2_400);
    }
    release();
    await wait(2_000);
    expect(authApi.mock.calls).toEqual([
      ['/user/listening', { method: 'POST', body: { song: 'A', artist: 'Nova Lyre', cover } }],
    ]);
  });

  it('logs a failed post without retrying it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    authApi.mockRejectedValue(new Error('503 Service Unavailable'));
    useListeningShare().take(play('A'));
    await wait(10_000);
    await wait(60_000);
    expect(authApi).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith('Failed to share current listening:', '503 Service Unavailable');
  });

  it('drops a pending share on cancel', async () => {
    const share = useListeningShare();
    share.take(play('A'));
    share.cancel();
    await wait(20_000);
    expect(authApi).not.toHaveBeenCalled();
  });
});

describe('coverDataUrl', () => {
  it.each([
    ['a data URL', 'data:image/jpg;base64,/9j/'],
    ['the empty text', ''],
    ['a file path', '/tmp/cover.jpg'],
  ])('keeps %s as it is, without downloading', async (_name, thumbnail) => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    expect(await coverDataUrl(thumbnail)).toBe(thumbnail);
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each(['https://img.example/a.png', 'HTTP://img.example/a.png'])(
    'downloads %s with a plain request into a data URL of the downloaded type',
    async (url) => {
      const fetch = vi.fn(async () => new Response(new Uint8Array([1, 2, 250]), { headers: { 'Content-Type': 'image/png' } }));
      vi.stubGlobal('fetch', fetch);
      expect(await coverDataUrl(url)).toBe('data:image/png;base64,AQL6');
      expect(fetch).toHaveBeenCalledWith(url, { credentials: 'omit' });
    },
  );

  it('fails on a download the host refused', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('gone', { status: 404 })));
    await expect(coverDataUrl('https://img.example/a.png')).rejects.toThrow('HTTP 404');
  });
});
