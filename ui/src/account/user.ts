import { computed } from 'vue';

import { authApi } from './http';
import { clearCache, keyedRequest } from './keyedRequest';
import { loadToken, token } from './token';

/** The signed-in user as the account service describes it; the pages read these two fields. */
export interface User {
  name: string;
  /** Absent, null or empty while the e-mail address is not verified. */
  email_verified_at?: string | null;
  [field: string]: unknown;
}

/** Whether the user's e-mail address is verified: a non-empty date is there. */
export function isEmailVerified(user: User | undefined): boolean {
  const verifiedAt = user?.email_verified_at;
  return typeof verifiedAt === 'string' && verifiedAt !== '';
}

export const USER_CACHE_KEY = 'user-me';

// The user request alone is tried up to twice more, half a second apart.
const request = keyedRequest<User | undefined>(
  USER_CACHE_KEY,
  async (signal) => (await authApi<{ data?: User }>('/app/me', { signal, retry: 2, retryDelay: 500 })).data ?? undefined,
  token,
);

const isAuthenticated = computed(() => request.data.value !== undefined && request.error.value === undefined);

/** Reads the token from the vault, then asks for the user (the cache decides whether a request goes out). Never fails. */
export async function fetchUser(): Promise<void> {
  await loadToken();
  await request.ask();
}

const clearUserCache = () => clearCache(USER_CACHE_KEY);

/** The window's user state; in a component, a change of the token asks for the user again. */
export function useUser() {
  request.follow();
  return {
    user: request.data,
    status: request.status,
    error: request.error,
    isAuthenticated,
    fetchUser,
    clearUserCache,
  };
}
