import { publicApi } from './http';
import { endListeningShare } from './sharing';
import { setToken } from './token';
import { fetchUser } from './user';

/**
 * Signs in with the account service: stores the token it returns, then
 * refreshes the user. Resolves to whether a token came back; fails with the
 * request's or the vault's failure.
 * Sharing is turned off first: an account signing in never inherits the one
 * before it, and no token is stored while that is not certain.
 */
export async function signIn(email: string, password: string): Promise<boolean> {
  const reply = await publicApi<{ token?: unknown } | undefined>('/app/signin', {
    method: 'POST',
    body: { email, password },
  });
  const value = reply?.token;
  if (typeof value !== 'string' || value === '') return false;
  await endListeningShare();
  await setToken(value);
  await fetchUser();
  return true;
}

/** Whether a sign-in failure means the service refused the e-mail address and password. */
export function isRefusedCredentials(err: unknown): boolean {
  const code = (err as { statusCode?: unknown } | null)?.statusCode;
  return code === 401 || code === 422;
}
