import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { withFakeShell } from '../../tests/support/withFakeShell';
import { authApi, publicApi, refusedToken } from './http';
import { ensureToken } from './token';

vi.mock('./token', () => ({ ensureToken: vi.fn() }));

withFakeShell();
const held = vi.mocked(ensureToken);

/** The failure of one request to the service, answered `status` (or not at all when null). */
async function failureOf(client: typeof authApi, status: number | null): Promise<unknown> {
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => {
      if (status === null) throw new TypeError('Failed to fetch');
      return new Response('{}', { status, headers: { 'content-type': 'application/json' } });
    }),
  );
  return client('/app/me', { retry: 0 }).then(
    () => expect.unreachable('the request should fail'),
    (err: unknown) => err,
  );
}

beforeEach(() => held.mockReset());
afterEach(() => vi.unstubAllGlobals());

describe('refusedToken', () => {
  it.each([
    ['a 401 to a request that carried the token', authApi, 'tok-A', 401, 'tok-A'],
    ['a 401 to a request that went out without one', authApi, undefined, 401, undefined],
    ['a 401 from the public client', publicApi, 'tok-A', 401, undefined],
    ['a 403', authApi, 'tok-A', 403, undefined],
    ['a 500', authApi, 'tok-A', 500, undefined],
    ['no reply at all', authApi, 'tok-A', null, undefined],
  ])('for %s is %s', async (_name, client, token, status, expected) => {
    held.mockResolvedValue(token);
    expect(refusedToken(await failureOf(client, status))).toBe(expected);
  });

  it('names the token the refused request carried, not the one held when the answer came', async () => {
    held.mockResolvedValueOnce('tok-old').mockResolvedValue('tok-new');
    const first = await failureOf(authApi, 401);
    const second = await failureOf(authApi, 401);
    expect([refusedToken(first), refusedToken(second)]).toEqual(['tok-old', 'tok-new']);
  });

  it.each([undefined, null, new Error('x'), { statusCode: 401 }, { statusCode: 401, response: {} }])(
    'is undefined for %j',
    (value) => expect(refusedToken(value)).toBeUndefined(),
  );
});
