import { afterEach, describe, expect, it, vi } from 'vitest';

import { installAnalytics, trackEvent } from './analytics';

afterEach(() => {
  delete window.quavelyAnalytics;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('trackEvent', () => {
  it('hands the name and the properties under `props` to the analytics function', () => {
    const send = vi.fn();
    window.quavelyAnalytics = send;
    trackEvent('controls', { action: 'next', provider: 'Spotify' });
    expect(send).toHaveBeenCalledWith('controls', { props: { action: 'next', provider: 'Spotify' } });
  });

  it.each([
    ['is missing', undefined],
    [
      'throws',
      () => {
        throw new Error('quota');
      },
    ],
  ])('does nothing when the analytics function %s', (_name, send) => {
    if (send !== undefined) window.quavelyAnalytics = send;
    expect(() => trackEvent('os', { os: 'macos' })).not.toThrow();
  });
});

describe('installAnalytics', () => {
  it('posts each event to the endpoint without waiting for it', () => {
    // Never answered: trackEvent has returned long before any reply.
    const fetch = vi.fn(() => new Promise<Response>(() => {}));
    vi.stubGlobal('fetch', fetch);
    installAnalytics('https://events.example/api/event', 'quavely.example');

    trackEvent('app_version', { version: '3.5.0' });

    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0] as unknown as [URL, RequestInit];
    expect(String(url)).toBe('https://events.example/api/event');
    expect(init.method).toBe('POST');
    expect(JSON.parse(String(init.body))).toEqual({
      name: 'app_version',
      domain: 'quavely.example',
      url: window.location.href,
      props: { version: '3.5.0' },
    });
  });

  it.each([
    ['empty', '', false],
    ['not a URL', 'events', true],
    ['not http', 'javascript:alert(1)', true],
  ])('installs nothing when the endpoint is %s', (_name, endpoint, logs) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    installAnalytics(endpoint);
    expect(window.quavelyAnalytics).toBeUndefined();
    expect(logged).toHaveBeenCalledTimes(logs ? 1 : 0);
  });
});
