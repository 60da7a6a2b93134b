import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApp, defineComponent, h, ref } from 'vue';

import { barrier, withFakeShell } from '../../tests/support/withFakeShell';
import { authApi } from './http';
import { loadToken } from './token';
import { isTwitchLinked, useTwitch, useTwitchCallback } from './twitch';

vi.mock('./http', () => ({ authApi: vi.fn() }));
vi.mock('./token', async () => {
  const { ref: vueRef } = await import('vue');
  return { token: vueRef(), loadToken: vi.fn() };
});

const fake = withFakeShell();
const api = vi.mocked(authApi);
const stored = vi.mocked(loadToken);
const twitch = useTwitch();

function answer(routes: Record<string, unknown>): void {
  api.mockImplementation((async (path: string) => {
    const reply = routes[path];
    if (reply instanceof Error) throw reply;
    return reply;
  }) as never);
}

const failure = (statusCode?: number) => Object.assign(new Error('[GET] "/app/twitch/status": failed'), { statusCode });

beforeEach(() => {
  vi.clearAllMocks();
  stored.mockResolvedValue('tok');
  twitch.clearTwitchStatusCache();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  api.mockReset();
});

describe('fetchTwitchStatus', () => {
  it.each([
    ['connected', false, { data: { status: 'connected', twitch_username: 'mira' } }],
    ['auth_revoked', true, { data: { status: 'auth_revoked', twitch_username: 'mira' } }],
    ['a failure', true, failure(401)],
    ['a failure without a reply', true, failure()],
  ])('after %s, isNotLinked is %s', async (_name, notLinked, reply) => {
    answer({ '/app/twitch/status': reply });
    await twitch.fetchTwitchStatus();
    expect(twitch.isNotLinked.value).toBe(notLinked);
    expect(twitch.fetchStatus.value).toBe(reply instanceof Error ? 'error' : 'success');
  });

  it('reads the token and sends a fresh request every time', async () => {
    answer({ '/app/twitch/status': { data: { status: 'pending', twitch_username: 'mira' } } });
    await twitch.fetchTwitchStatus();
    await twitch.fetchTwitchStatus();
    expect(api.mock.calls.map(([path]) => path)).toEqual(['/app/twitch/status', '/app/twitch/status']);
    expect(stored).toHaveBeenCalledTimes(2);
  });
});

describe('connectBot and disconnectBot', () => {
  it.each([
    ['connectBot', '/app/twitch/connect', 'connected'],
    ['disconnectBot', '/app/twitch/disconnect', 'disconnected'],
  ] as const)('%s posts, then sets the status locally', async (operation, path, status) => {
    answer({ '/app/twitch/status': { data: { status: 'pending', twitch_username: 'mira' } }, [path]: undefined });
    await twitch.fetchTwitchStatus();
    const flag = operation === 'connectBot' ? twitch.connectLoading : twitch.disconnectLoading;
    const running = twitch[operation]();
    expect(flag.value).toBe(true);
    await running;
    expect(flag.value).toBe(false);
    expect(api).toHaveBeenLastCalledWith(path, { method: 'POST' });
    expect(twitch.twitchAccount.value).toEqual({ status, twitch_username: 'mira' });
    expect(api).toHaveBeenCalledTimes(2);
  });

  it('sends nothing without a token and leaves the status as it was', async () => {
    answer({ '/app/twitch/status': { data: { status: 'pending', twitch_username: 'mira' } } });
    await twitch.fetchTwitchStatus();
    stored.mockResolvedValue(undefined);
    await twitch.connectBot();
    expect(console.warn).toHaveBeenCalledWith('[twitch] connectBot: no token available');
    expect(api).toHaveBeenCalledTimes(1);
    expect(twitch.twitchAccount.value?.status).toBe('pending');
    expect(twitch.connectLoading.value).toBe(false);
  });

  it('logs a failure by its message and passes it on', async () => {
    const refused = failure(500);
    answer({ '/app/twitch/disconnect': refused });
    await expect(twitch.disconnectBot()).rejects.toBe(refused);
    expect(console.error).toHaveBeenCalledWith('[twitch] disconnectBot failed:', refused.message);
    expect(twitch.disconnectLoading.value).toBe(false);
  });
});

describe('the authorisation URL', () => {
  it('opens an https address in the system browser', async () => {
    answer({ '/app/twitch/auth-url': { url: 'https://id.twitch.tv/oauth2/authorize?state=s' } });
    await twitch.openTwitchAuth();
    expect(fake().core.callsTo('opener|open_url')).toEqual([{ url: 'https://id.twitch.tv/oauth2/authorize?state=s' }]);
  });

  it.each([
    ['http', { url: 'http://id.twitch.tv/oauth2/authorize' }],
    ['a script', { url: 'javascript:alert(1)' }],
    ['a file', { url: 'file:///etc/passwd' }],
    ['not a URL', { url: 'id.twitch.tv' }],
    ['missing', {}],
  ])('refuses an address that is %s and opens nothing', async (_name, reply) => {
    answer({ '/app/twitch/auth-url': reply });
    await expect(twitch.openTwitchAuth()).rejects.toThrow('the Twitch authorisation address is not an https URL');
    expect(fake().core.callsTo('opener|open_url')).toEqual([]);
  });

  it('fails without a token, asking nothing', async () => {
    stored.mockResolvedValue(undefined);
    await expect(twitch.getTwitchAuthUrl()).rejects.toThrow('No authentication token available');
    expect(api).not.toHaveBeenCalled();
  });
});

describe('the Twitch callback', () => {
  it.each([
    ['quavely://twitch/callback?status=success', true],
    ['quavely://twitch/callback?status=error', false],
    ['quavely://twitch/callback', false],
    ['not a url', false],
    [42, false],
  ])('%j reports a link: %s', (payload, linked) => {
    expect(isTwitchLinked(payload)).toBe(linked);
  });

  it('listens while the component is mounted and calls the matching handler', async () => {
    const onSuccess = vi.fn();
    const onFailure = vi.fn();
    const shown = ref(true);
    const Probe = defineComponent({
      setup() {
        useTwitchCallback(onSuccess, onFailure);
        return () => null;
      },
    });
    const app = createApp({ render: () => (shown.value ? h(Probe) : null) });
    app.mount(document.createElement('div'));
    await barrier();
    expect(fake().core.listenCount('main', 'twitch-callback')).toBe(1);

    fake().core.emit('twitch-callback', 'quavely://twitch/callback?status=success');
    fake().core.emit('twitch-callback', 'quavely://twitch/callback?status=denied');
    expect([onSuccess.mock.calls.length, onFailure.mock.calls.length]).toEqual([1, 1]);

    shown.value = false;
    await barrier();
    await barrier();
    expect(fake().core.listenCount('main', 'twitch-callback')).toBe(0);
    app.unmount();
  });
});
